#pragma once

#include "platform/EventPump.h"

#include <QCoreApplication>

class QtEventPump : public EventPump {
public:
    void pumpOnce() override { QCoreApplication::processEvents(); }
};
