#pragma once

#include "console/MessageBoxes.h"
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
    // Device behind each port number, for the port list's tool tip and the
    // permission check at load; none on Windows.
    const PortMap* portMap = nullptr;
    // errno of a read-write access() to a device, 0 when allowed; when empty the
    // real access() is asked (tests stand in for a user without the permission).
    std::function<int(const QString& device)> deviceAccessError = {};
    // Makes the port map again from the system's devices and the settings,
    // before the port list is filled anew; empty where the map does not change.
    std::function<void()> rescanPorts = {};
    // Wall-clock milliseconds since the epoch for the trend's time stamps;
    // when empty, the system's clock.
    std::function<std::int64_t()> wallClockMs = {};
};
