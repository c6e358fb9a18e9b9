#include "console/TrendRecord.h"

#include "console/TrendCsv.h"

QString TrendRecord::open(const QString& path) {
    close();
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
