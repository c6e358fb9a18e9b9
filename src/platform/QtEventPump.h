// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/EventPump.h"

#include <QCoreApplication>

class QtEventPump : public EventPump {
public:
    void pumpOnce() override { QCoreApplication::processEvents(); }
};
