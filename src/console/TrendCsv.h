// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "console/TrendSample.h"

#include <QString>

class TrendStore;

// The trend's samples as CSV: "time,ch1,ch2,ch3,ch4", local time in ISO 8601
// with milliseconds and the UTC offset, as tmctl writes it, degrees with one
// decimal and a point whatever the locale (the comma separates cells), an
// empty cell for a channel without a value. 2026-12-13 16:20:01.250 in
// Berlin with 253, error, -15, no read:
// "2026-12-13T16:20:01.250+01:00,25.3,,-1.5,".
namespace TrendCsv {

QString Header();
QString Line(const TrendSample& sample);

// Writes the header and every sample, replacing the file only once all is
// written. Returns an error text, empty on success.
QString Export(const TrendStore& store, const QString& path);

} // namespace TrendCsv
