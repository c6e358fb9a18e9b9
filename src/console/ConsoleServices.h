// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "console/MessageBoxes.h"
#include "console/PortAccess.h"
#include "platform/PortMap.h"
#include "platform/SerialLibrary.h"
#include "platform/SettingsStore.h"
#include "platform/TickCounter.h"
#include "platform/Timer.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

// What the main window is handed instead of creating it: the serial library,
// the tick counter, the settings store, the message boxes and a timer factory.
// Production passes the real ones, tests fakes and virtual time.
struct ConsoleServices {
    SerialLibrary& library;
    TickCounter& ticks;
    SettingsStore& settings;
    MessageBoxes& messages;
    std::function<std::unique_ptr<Timer>(QObject* parent)> makeTimer;
    // Device behind each port number, for the port list's tool tip, the
    // permission check and the reason of a failed open; none on Windows.
    const PortMap* portMap = nullptr;
    // Why a device will not open: the user's rights, its group, its lock's
    // holder. Each one left empty is asked of the system (tests stand in for a
    // user without the permission, or a port another program holds).
    PortAccess::Facts portFacts = {};
    // Makes the port map again from the system's devices and the settings,
    // before the port list is filled anew; empty where the map does not change.
    std::function<void()> rescanPorts = {};
    // Wall-clock milliseconds since the epoch for the trend's time stamps;
    // when empty, the system's clock.
    std::function<std::int64_t()> wallClockMs = {};
};
