// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "console/frmMain.h"
#include "modbus/FrameCodec.h"
#include "platform/PortMap.h"
#include "platform/QtSerialLibrary.h"
#include "platform/QtTimer.h"
#include "platform/SteadyTickCounter.h"
#include "support/ConsoleControls.h"
#include "support/FakeSettingsStore.h"
#include "support/FrameText.h"
#include "support/RecordingMessageBoxes.h"

#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

// The real serial library, counting what the console has read from the line.
class CountingSerialLibrary : public QtSerialLibrary {
public:
    using QtSerialLibrary::QtSerialLibrary;

    std::uint64_t bytesRead = 0;

    int sio_read(int port, std::uint8_t* buf, int len) override {
        const int n = QtSerialLibrary::sio_read(port, buf, len);
        bytesRead += n > 0 ? static_cast<std::uint64_t>(n) : 0U;
        return n;
    }
};

// The console as it runs on a bench: the real serial layer with port kPort
// mapped to a device path, real timers and the steady tick counter, in real
// time. Message boxes are recorded instead of shown.
class LiveConsole : public ::testing::Test {
protected:
    static constexpr int kPort = 7;

    SteadyTickCounter ticks;
    FakeSettingsStore settings;
    RecordingMessageBoxes boxes;
    std::unique_ptr<CountingSerialLibrary> library;
    std::unique_ptr<frmMain> window;
    ConsoleControls ui;
    std::unique_ptr<QSignalSpy> frames; // the port object's OnComm, one per burst

    void SetUp() override { QLocale::setDefault(QLocale::c()); }

    void TearDown() override {
        if (window) {
            window->close();
        }
    }

    // Loads the window on `device` and opens it at 9600 8N1, station 1.
    void startConsole(const QString& device) {
        library = std::make_unique<CountingSerialLibrary>(PortMap({{kPort, device}}));
        window = std::make_unique<frmMain>(
            ConsoleServices{*library, ticks, settings, boxes,
                            [](QObject* parent) { return std::make_unique<QtTimer>(parent); }});
        ui = ConsoleControls(*window);
        window->Load();
        ASSERT_EQ(ui.ComboPort->currentText(), QStringLiteral("COM7"));
        ui.Combt->setCurrentText(QStringLiteral("9600"));
        ui.Slaveaddr->setText(QStringLiteral("1"));
        ui.cmdOpenPort->click();
        ASSERT_TRUE(window->oComm().PortOpen());
        frames = std::make_unique<QSignalSpy>(&window->oComm(), &cComm::OnComm);
    }

    int repliesLogged() const {
        return static_cast<int>(ui.txtMonitor->toPlainText().count(QStringLiteral("接收: ")));
    }

    // Waits until the console has read `total` bytes since it started and has
    // judged them all: taken out of the port object (which empties it) with
    // the reply timer run out. False when they never came.
    bool awaitJudged(std::uint64_t total,
                     std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        return QTest::qWaitFor(
            [&] {
                return library->bytesRead >= total && window->oComm().DataLen() == 0 &&
                       !window->Timer1().isEnabled();
            },
            static_cast<int>(timeout.count()));
    }

    // The last monitor entry of a received reply, or an empty text.
    QString lastReplyLogged() const {
        const QString text = ui.txtMonitor->toPlainText();
        const qsizetype at = text.lastIndexOf(QStringLiteral("接收: \n"));
        if (at < 0) {
            return {};
        }
        const QString rest = text.mid(at + 5);
        return rest.section(QLatin1Char('\n'), 0, 0);
    }

    QStringList temperatures() const {
        return {ui.CH1->text(), ui.CH2->text(), ui.CH3->text(), ui.CH4->text()};
    }
};
