// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "console/ConsoleServices.h"
#include "console/frmMain.h"
#include "platform/QtSerialLibrary.h"
#include "platform/SteadyTickCounter.h"
#include "support/ConsoleControls.h"
#include "support/FakeSettingsStore.h"
#include "support/RecordingMessageBoxes.h"

#include <QApplication>

#include <memory>

class QObject;
class Timer;

// The timers the program itself runs on.
std::unique_ptr<Timer> MakeQtTimer(QObject* parent);

// Sets the offscreen platform unless one is named. The platform is chosen when
// the application is made, so this runs before its constructor.
void OffscreenByDefault();

// An application as the program makes it, with its style and font (they decide
// what a repaint costs); offscreen unless a platform is named.
class ProgramApplication : public QApplication {
public:
    ProgramApplication(int& argc, char** argv);
};

// What a main window on the real serial layer and real time is handed. The
// settings are held in memory, so that nothing of the user's is read or
// changed, and boxes are recorded, since a modal box would stop the clock on a
// human.
struct RealTimeServices {
    SteadyTickCounter ticks;
    FakeSettingsStore settings;
    RecordingMessageBoxes boxes;

    ConsoleServices For(SerialLibrary& library, const PortMap* portMap);
};

// The main window as a user has it on the bench: the real serial layer with
// `link` as port kPort, loaded and shown, then opened at `baud` for station
// `address`, as the user would choose them and press 打开.
struct LiveWindow {
    static constexpr int kPort = 1;

    LiveWindow(const QString& link, int baud, int address);
    bool opened() { return window.oComm().PortOpen(); }

    QtSerialLibrary library;
    RealTimeServices services;
    frmMain window;
    ConsoleControls ui;
};
