// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// The monitor lines that an auto-find scan writes, as the tests expect them.
namespace scanlines {

inline QString start(int port, int rate, const QString& framing) {
    return QStringLiteral("开始检测: COM-%1, 波特率 = %2, %3").arg(port).arg(rate).arg(framing);
}

inline QString end(int port, int rate, const QString& framing, bool ok) {
    return QStringLiteral("完成检测: COM-%1, 波特率 = %2, %3, %4")
        .arg(port)
        .arg(rate)
        .arg(framing, ok ? QStringLiteral("通讯正常") : QStringLiteral("通讯超时"));
}

inline const QString kDone = QStringLiteral("检测完成!");

inline QString found(int port, int rate, const QString& framing) {
    return QStringLiteral("找到模块: COM%1, %2, %3").arg(port).arg(rate).arg(framing);
}

// The scan's rates; the port object has no code for 56000, whose attempt ends at
// once and whose other framings are not tried.
inline const std::vector<int> kScanRates = {300,   600,   1200,  2400,  4800,  9600,
                                            19200, 38400, 56000, 57600, 115200};
inline const std::vector<std::vector<QString>> kPasses = {{"8E1", "8O1", "8N1"},
                                                          {"8E2", "8O2", "8N2"}};

inline const QString kTriedRates =
    QStringLiteral("300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200");
inline const QString kTriedFramings = QStringLiteral("8E1, 8O1, 8N1, 8E2, 8O2, 8N2");

inline QString notFound(const QString& ports) {
    return QStringLiteral("未找到模块: 已查找 %1, 波特率 %2, 每个波特率 %3")
        .arg(ports, kTriedRates, kTriedFramings);
}

// The start and end lines of every attempt on a port where nothing answers, in the
// scan's order, up to the attempt at `rate` and `framing` (not included) or the port's
// end.
inline QStringList silentAttempts(int port, int untilRate = 0, const QString& untilFraming = {}) {
    QStringList lines;
    for (const auto& pass : kPasses) {
        for (const int rate : kScanRates) {
            for (const QString& framing : pass) {
                if (rate == untilRate && framing == untilFraming) {
                    return lines;
                }
                lines << start(port, rate, framing) << end(port, rate, framing, false);
                if (rate == 56000) {
                    break;
                }
            }
        }
    }
    return lines;
}

} // namespace scanlines
