#include "BenchConsole.h"

#include "app/SongTi.h"
#include "platform/QtTimer.h"

#include <QApplication>
#include <QStyleFactory>

QString MemorySettings::value(const QString& section, const QString& name,
                              const QString& fallback) const {
    return sections_.value(section).value(name, fallback);
}

void MemorySettings::setValue(const QString& section, const QString& name, const QString& value) {
    sections_[section][name] = value;
}

QStringList MemorySettings::names(const QString& section) const {
    return sections_.value(section).keys();
}

std::unique_ptr<Timer> MakeQtTimer(QObject* parent) {
    return std::make_unique<QtTimer>(parent);
}

void UseProgramLook() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
    installSongTiSubstitutes();
    QApplication::setFont(SongTi(9));
}

namespace {
int& offscreenByDefault(int& argc) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return argc;
}
} // namespace

// The platform is chosen when the application is made, so the variable must be
// set before QApplication's constructor runs.
BenchApplication::BenchApplication(int& argc, char** argv)
    : QApplication(offscreenByDefault(argc), argv) {
    UseProgramLook();
}

ConsoleServices RealTimeServices::For(SerialLibrary& library, const PortMap* portMap) {
    return ConsoleServices{library, ticks, settings, boxes, &MakeQtTimer, portMap};
}
