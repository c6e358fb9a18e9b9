#pragma once

#include <QString>

// The monitor lines that an auto-find scan writes, as the tests expect them.
namespace scanlines {

inline QString start(int port, int rate) {
    return QStringLiteral("开始检测: COM-%1, 波特率 = %2").arg(port).arg(rate);
}

inline QString end(int port, int rate, bool ok) {
    return QStringLiteral("完成检测: COM-%1, 波特率 = %2, %3")
        .arg(port)
        .arg(rate)
        .arg(ok ? QStringLiteral("通讯正常") : QStringLiteral("通讯超时"));
}

inline const QString kDone = QStringLiteral("检测完成!");

} // namespace scanlines
