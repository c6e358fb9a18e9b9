#include "app/ProgramLanguage.h"
#include "app/ProgramLook.h"
#include "app/StartUp.h"
#include "console/AutoFindCommand.h"
#include "console/ConsoleServices.h"
#include "console/QtMessageBoxes.h"
#include "console/frmMain.h"
#include "platform/PortMap.h"
#include "platform/QtEventPump.h"
#include "platform/QtSettingsStore.h"
#include "platform/QtTimer.h"
#include "platform/RoutedSerialLibrary.h"
#include "platform/SteadyTickCounter.h"

#include <QApplication>

#include <memory>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    UseProgramLook();
    UseProgramLanguage();

    QtSettingsStore settings;
    RoutedSerialLibrary library(PortMap::fromSystem(settings));
    SteadyTickCounter ticks;
    QtMessageBoxes messages;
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
                library.setPortMap(PortMap::fromSystem(settings));
            }});
        messages.setParentWidget(window.get());
        autoFind = std::make_unique<AutoFindCommand>(*window, pump);
        window->Load();
        window->show();
    };
    Main(std::move(splash));
    return QApplication::exec();
}
