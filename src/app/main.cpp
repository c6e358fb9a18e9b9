// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/DemoModule.h"
#include "app/ProgramLanguage.h"
#include "app/ProgramLook.h"
#include "app/StartUp.h"
#include "app/StopSignals.h"
#include "console/AutoFindCommand.h"
#include "console/ConsoleServices.h"
#include "console/QtMessageBoxes.h"
#include "console/frmMain.h"
#include "platform/MemorySettingsStore.h"
#include "platform/PortMap.h"
#include "platform/QtEventPump.h"
#include "platform/QtSettingsStore.h"
#include "platform/QtTimer.h"
#include "platform/RoutedSerialLibrary.h"
#include "platform/SteadyTickCounter.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QPushButton>

#include <cstdio>
#include <memory>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    UseProgramLook();
    UseProgramLanguage();

    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral(
        "A console for the four-channel temperature transmitter module over Modbus RTU."));
    options.addHelpOption();
    const QCommandLineOption demo(
        QStringLiteral("demo"),
        QStringLiteral("Start a virtual module of its own and open the console on it; "
                       "the user's settings are read but never written."));
    options.addOption(demo);
    options.process(app);

    QtSettingsStore userSettings;
    // The demo keeps whatever it would store in memory.
    std::unique_ptr<MemorySettingsStore> demoSettings;
    std::unique_ptr<DemoModule> module;
    QtMessageBoxes messages;
    int demoPort = 0;
    if (options.isSet(demo)) {
        module = std::make_unique<DemoModule>();
        if (!module->start()) {
            std::fprintf(stderr, "tmconsole: %s\n", qPrintable(module->error()));
            messages.information(QStringLiteral("警告"), module->error());
            return 1;
        }
        demoSettings = std::make_unique<MemorySettingsStore>(userSettings);
        demoPort = MapDemoPort(*demoSettings, module->link());
    }
    SettingsStore& settings =
        demoSettings ? static_cast<SettingsStore&>(*demoSettings) : userSettings;
    RoutedSerialLibrary library(PortMap::fromSystem(settings));
    SteadyTickCounter ticks;
    QtEventPump pump;
    const auto makeTimer = [](QObject* parent) -> std::unique_ptr<Timer> {
        return std::make_unique<QtTimer>(parent);
    };

    // The main window exists only once the splash hands over to it; the
    // auto-find command goes before it, since it holds the window.
    std::unique_ptr<frmMain> window;
    std::unique_ptr<AutoFindCommand> autoFind;

    SplashServices splash;
    splash.makeTimer = makeTimer;
    splash.showMainWindow = [&] {
        window = std::make_unique<frmMain>(ConsoleServices{
            library, ticks, settings, messages, makeTimer, &library.portMap(), {}, [&] {
                // [Ports] as it is now: entries added while the console runs count.
                settings.reload();
                library.setPortMap(PortMap::fromSystem(settings));
            }});
        messages.setParentWidget(window.get());
        autoFind = std::make_unique<AutoFindCommand>(*window, pump);
        window->Load();
        window->show();
        if (module) {
            window->AppendMonitor(
                QStringLiteral("虚拟模块: COM%1 (%2), 站地址 %3, 9600 8N1; 关闭窗口时停止")
                    .arg(demoPort)
                    .arg(module->link())
                    .arg(DemoModule::kStation));
            window->findChild<QPushButton*>(QStringLiteral("cmdOpenPort"))->click();
            std::printf("tmconsole: virtual module on COM%d (%s)\n", demoPort,
                        qPrintable(module->link()));
            std::fflush(stdout);
        }
    };
    Main(std::move(splash));
    OnStopSignals([&window] {
        if (window) {
            window->close();
        }
        QApplication::quit();
    });
    return QApplication::exec();
}
