#include "AutoFindCommand.h"
#include "ConsoleServices.h"
#include "PortMap.h"
#include "QtEventPump.h"
#include "QtMessageBoxes.h"
#include "QtSerialLibrary.h"
#include "QtSettingsStore.h"
#include "QtTimer.h"
#include "SongTi.h"
#include "StartUp.h"
#include "SteadyTickCounter.h"
#include "frmMain.h"

#include <QApplication>
#include <QStyleFactory>

#include <memory>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // The windows are laid out for captions that sit on their frame's top line,
    // as the classic style draws them; other styles put them above the line,
    // over the first row of controls.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
    installSongTiSubstitutes();
    QApplication::setFont(SongTi(9));

    QtSettingsStore settings;
    QtSerialLibrary library(PortMap::fromSystem(settings));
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
        window = std::make_unique<frmMain>(
            ConsoleServices{library, ticks, settings, messages, makeTimer, &library.portMap()});
        messages.setParentWidget(window.get());
        autoFind = std::make_unique<AutoFindCommand>(*window, pump);
        window->Load();
        window->show();
    };
    Main(std::move(splash));
    return QApplication::exec();
}
