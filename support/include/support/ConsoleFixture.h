// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "console/frmMain.h"
#include "support/ConsoleControls.h"
#include "support/FakeSerialLibrary.h"
#include "support/FakeSettingsStore.h"
#include "support/FrameText.h"
#include "support/Frames.h"
#include "support/RecordingMessageBoxes.h"
#include "support/VirtualClock.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

// Pending-request codes the tests set and expect, as the module's register
// map numbers them.
namespace Pending {
inline constexpr std::int32_t kAutoFind = -1;
inline constexpr std::int32_t kAllTemperatures = 6;
inline constexpr std::int32_t kRandomId = 8;
inline constexpr std::int32_t kStationAddress = 9;
inline constexpr std::int32_t kAllOffsets = 35;
} // namespace Pending

// A main window on the fake serial library, virtual time, an in-memory
// settings store and recorded message boxes.
class ConsoleFixture : public ::testing::Test {
protected:
    static constexpr int kPort = 3;
    // The wall clock at virtual time 0: 2026-12-13 08:00:00 UTC.
    static constexpr std::int64_t kEpochMs = 1'797'148'800'000;

    FakeSerialLibrary lib;
    VirtualClock clock;
    FakeSettingsStore settings;
    RecordingMessageBoxes boxes;
    const PortMap* portMap = nullptr;
    // Why a device will not open; each one left empty asks the system.
    std::function<int(const QString&)> accessError;
    std::function<QString(const QString&)> deviceGroup;
    std::function<std::optional<PortAccess::LockHolder>(const QString&)> lockHolder;
    std::function<void()> rescanPorts;
    std::unique_ptr<frmMain> window;
    // The window's controls, found again whenever the window is made.
    ConsoleControls ui;

    ConsoleServices services() {
        return ConsoleServices{
            lib,
            clock,
            settings,
            boxes,
            [this](QObject* parent) { return std::make_unique<VirtualTimer>(clock, parent); },
            portMap,
            PortAccess::Facts{accessError, deviceGroup, lockHolder},
            rescanPorts,
            [this] { return kEpochMs + static_cast<std::int64_t>(clock.elapsedMs()); }};
    }

    void create() {
        window = std::make_unique<frmMain>(services());
        ui = ConsoleControls(*window);
    }

    void load() {
        create();
        window->Load();
    }

    // Loads with port kPort the only one, opens it and forgets the calls so far.
    void openPort() {
        lib.openable = {kPort};
        load();
        ui.cmdOpenPort->click();
        ASSERT_TRUE(window->oComm().PortOpen());
        ui.Slaveaddr->setText(QStringLiteral("1"));
        lib.clearCalls();
        lib.clearWritten();
    }

    QString lastFrameSent() const {
        return lib.written().empty() ? QString() : FrameText(lib.written().back().second);
    }

    QString monitor() const { return ui.txtMonitor->toPlainText(); }

    // Frame text with its CRC appended.
    static ByteArray framed(const QString& text) { return FrameWithCrc(text.toStdString()); }
};
