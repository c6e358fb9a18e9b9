// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Cost of one monitor append after a thousand, a hundred thousand and a
// million appends: an append must not grow with the log, or a day's logging
// would freeze the window, nor grow once the monitor is full and drops its
// oldest line at every append.
#include "console/ConsoleServices.h"
#include "console/MessageBoxes.h"
#include "console/frmMain.h"
#include "platform/SerialLibrary.h"
#include "platform/SettingsStore.h"
#include "support/VirtualClock.h"

#include <QApplication>
#include <QPlainTextEdit>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The monitor needs no port, settings or boxes: stand-ins that do nothing.
class NoSerialLibrary : public SerialLibrary {
public:
    int sio_open(int) override { return -1; }
    int sio_close(int) override { return -1; }
    int sio_ioctl(int, int, int) override { return -1; }
    int sio_flowctrl(int, int) override { return -1; }
    int sio_DTR(int, int) override { return -1; }
    int sio_RTS(int, int) override { return -1; }
    int sio_getbaud(int) override { return -1; }
    int sio_SetWriteTimeouts(int, int) override { return -1; }
    int sio_GetWriteTimeouts(int, std::int32_t&) override { return -1; }
    int sio_write(int, const std::uint8_t*, int) override { return -1; }
    int sio_read(int, std::uint8_t*, int) override { return 0; }
};

class NoSettings : public SettingsStore {
public:
    QString value(const QString&, const QString&, const QString& fallback) const override {
        return fallback;
    }
    void setValue(const QString&, const QString&, const QString&) override {}
    QStringList names(const QString&) const override { return {}; }
};

class NoBoxes : public MessageBoxes {
public:
    void information(const QString&, const QString&) override {}
    void plain(const QString&, const QString&) override {}
    bool confirm(const QString&, const QString&) override { return false; }
};

constexpr long kBatch = 1000;

// A fresh, visible window; the monitor needs nothing else of it.
struct Window {
    NoSerialLibrary library;
    VirtualClock clock;
    NoSettings settings;
    NoBoxes boxes;
    frmMain window{ConsoleServices{library, clock, settings, boxes, [this](QObject* parent) {
                                       return std::make_unique<VirtualTimer>(clock, parent);
                                   }}};

    Window() {
        window.show();
        QApplication::processEvents();
    }

    // Nanoseconds per append over one batch, with the window's events
    // processed after it as the event loop would between replies.
    double batch() {
        const QString line = QStringLiteral("01 03 02 00 FD 79 C5");
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < kBatch; ++i) {
            window.AppendMonitor(line);
        }
        QApplication::processEvents();
        const auto elapsed = std::chrono::steady_clock::now() - start;
        return std::chrono::duration<double, std::nano>(elapsed).count() / kBatch;
    }
};

// Medians, because other processes share the machine: a busy moment then
// shows up in one batch and not in the figure.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // 1,000 appends: one batch into a fresh window, eleven times over.
    std::vector<double> shortLog;
    for (int run = 0; run < 11; ++run) {
        Window fresh;
        shortLog.push_back(fresh.batch());
    }
    // 1,000,000 appends: a thousand batches into one window, which is full
    // from the 100,000th on.
    std::vector<double> longLog;
    Window growing;
    for (long appended = 0; appended < 1000000; appended += kBatch) {
        longLog.push_back(growing.batch());
    }
    // The last hundred batches before each mark.
    const auto before = [&](long appends) {
        const auto end = longLog.begin() + appends / kBatch;
        return Median(std::vector<double>(end - 100, end));
    };

    const double small = Median(shortLog);
    const double atCap = before(1000000);
    std::printf("monitor_append_at_1000_appends: %.0f ns/append\n", small);
    std::printf("monitor_append_at_100000_appends: %.0f ns/append\n", before(100000));
    std::printf("monitor_append_at_1000000_appends: %.0f ns/append\n", atCap);
    std::printf(
        "monitor_lines_kept_after_1000000_appends: %d lines\n",
        growing.window.findChild<QPlainTextEdit*>(QStringLiteral("txtMonitor"))->blockCount() - 1);
    std::printf("monitor_append_ratio_1000000_to_1000: %.2f x\n", atCap / small);
    return 0;
}
