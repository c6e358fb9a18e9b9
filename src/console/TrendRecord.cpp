// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/TrendRecord.h"

#include "console/TrendCsv.h"

namespace {

// Whether the file may take the record's lines: missing, empty, or starting
// with the record's header (a CR LF written elsewhere taken as a line break).
bool TakesRecord(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0) {
        return true;
    }
    return QString::fromUtf8(file.readLine()).trimmed() == TrendCsv::Header();
}

} // namespace

QString TrendRecord::open(const QString& path) {
    close();
    if (!TakesRecord(path)) {
        return QStringLiteral("文件的表头不是 %1，未写入该文件").arg(TrendCsv::Header());
    }
    file_.setFileName(path);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        const QString error = file_.errorString();
        file_.setFileName(QString());
        return error;
    }
    if (file_.size() == 0) {
        return write(TrendCsv::Header());
    }
    return {};
}

void TrendRecord::close() {
    if (file_.isOpen()) {
        file_.close();
    }
}

QString TrendRecord::append(const TrendSample& sample) {
    if (!file_.isOpen()) {
        return {};
    }
    return write(TrendCsv::Line(sample));
}

QString TrendRecord::write(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    if (file_.write(bytes) != bytes.size() || !file_.flush()) {
        const QString error = file_.errorString();
        close();
        return error;
    }
    return {};
}
