// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Lets a handler run pending window events once from inside itself.
class EventPump {
public:
    virtual ~EventPump() = default;
    virtual void pumpOnce() = 0;
};
