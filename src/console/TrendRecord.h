// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "console/TrendSample.h"

#include <QFile>
#include <QString>

// The record file: one CSV line per sample as it comes, flushed at once, so
// that a crash or a pulled plug loses at most the sample being written. An
// existing file is appended to when it starts with the same header, and
// refused, untouched, when it does not: its columns would not be these; a
// new or empty one gets the header first.
class TrendRecord {
public:
    // Returns an error text, empty on success; a record already open is closed first.
    QString open(const QString& path);
    void close();
    bool isOpen() const { return file_.isOpen(); }
    QString path() const { return file_.fileName(); }

    // Returns an error text, empty on success; after an error the record is closed.
    QString append(const TrendSample& sample);

private:
    QString write(const QString& line);

    QFile file_;
};
