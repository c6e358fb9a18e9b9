#pragma once

#include "console/ConsoleServices.h"
#include "console/MessageBoxes.h"
#include "platform/SettingsStore.h"
#include "platform/SteadyTickCounter.h"

#include <QApplication>
#include <QMap>
#include <QString>

#include <memory>

class QObject;
class Timer;

// Settings held in memory: a benchmark must neither read nor change the
// user's own store.
class MemorySettings : public SettingsStore {
public:
    QString value(const QString& section, const QString& name,
                  const QString& fallback) const override;
    void setValue(const QString& section, const QString& name, const QString& value) override;
    QStringList names(const QString& section) const override;

private:
    QMap<QString, QMap<QString, QString>> sections_;
};

// Boxes that nobody answers: a modal box would stop the clock on a human.
class SilentBoxes : public MessageBoxes {
public:
    void information(const QString&, const QString&) override {}
    void plain(const QString&, const QString&) override {}
};

// The timers the program itself runs on.
std::unique_ptr<Timer> MakeQtTimer(QObject* parent);

// The look that the program sets before its first window: the style and the
// font decide what a repaint costs.
void UseProgramLook();

// The benchmarks' application: offscreen unless a platform is named, with the
// program's own look.
class BenchApplication : public QApplication {
public:
    BenchApplication(int& argc, char** argv);
};

// What a main window on the real serial layer and real time is handed, with
// the settings and the boxes above.
struct RealTimeServices {
    SteadyTickCounter ticks;
    MemorySettings settings;
    SilentBoxes boxes;

    ConsoleServices For(SerialLibrary& library, const PortMap* portMap);
};
