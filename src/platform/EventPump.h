#pragma once

// Lets a handler run pending window events once from inside itself.
class EventPump {
public:
    virtual ~EventPump() = default;
    virtual void pumpOnce() = 0;
};
