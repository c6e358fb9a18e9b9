// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/RealTimeConsole.h"

#include "app/ProgramLook.h"
#include "platform/PortMap.h"
#include "platform/QtTimer.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

std::unique_ptr<Timer> MakeQtTimer(QObject* parent) {
    return std::make_unique<QtTimer>(parent);
}

void OffscreenByDefault() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

namespace {
int& OffscreenArgc(int& argc) {
    OffscreenByDefault();
    return argc;
}
} // namespace

ProgramApplication::ProgramApplication(int& argc, char** argv)
    : QApplication(OffscreenArgc(argc), argv) {
    UseProgramLook();
}

ConsoleServices RealTimeServices::For(SerialLibrary& library, const PortMap* portMap) {
    return ConsoleServices{library, ticks, settings, boxes, &MakeQtTimer, portMap};
}

LiveWindow::LiveWindow(const QString& link, int baud, int address)
    : library(PortMap({{kPort, link}})), window(services.For(library, &library.portMap())),
      ui(window) {
    window.Load();
    window.show();
    ui.Combt->setCurrentText(QString::number(baud));
    ui.Slaveaddr->setText(QString::number(address));
    ui.cmdOpenPort->click();
}
