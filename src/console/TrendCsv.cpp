// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/TrendCsv.h"

#include "console/TrendStore.h"
#include "device/LocalTime.h"

#include <QSaveFile>

#include <chrono>

namespace TrendCsv {

QString Header() {
    return QStringLiteral("time,ch1,ch2,ch3,ch4");
}

QString Line(const TrendSample& sample) {
    QString line = QString::fromStdString(device::IsoLocalTime(
        std::chrono::system_clock::time_point{std::chrono::milliseconds{sample.timeMs}}));
    for (std::size_t channel = 0; channel < TrendSample::kChannels; ++channel) {
        line.append(QLatin1Char(','));
        if (const auto tenths = sample.value(channel)) {
            line.append(QString::number(*tenths / 10.0, 'f', 1));
        }
    }
    return line;
}

QString Export(const TrendStore& store, const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        return file.errorString();
    }
    QByteArray text = Header().toUtf8();
    text.append('\n');
    for (const TrendSample& sample : store.samples()) {
        text.append(Line(sample).toUtf8());
        text.append('\n');
    }
    file.write(text);
    if (!file.commit()) {
        return file.errorString();
    }
    return {};
}

} // namespace TrendCsv
