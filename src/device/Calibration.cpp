// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "device/Calibration.h"

#include "device/CsvText.h"
#include "device/Files.h"
#include "device/Quantities.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

namespace device {

int CalibrationRound::Mean() const {
    const double sum = std::accumulate(tenths.begin(), tenths.end(), 0.0);
    return static_cast<int>(std::lround(sum / static_cast<double>(tenths.size())));
}

int CalibrationRound::Spread() const {
    return High() - Low();
}

int CalibrationRound::Low() const {
    return *std::min_element(tenths.begin(), tenths.end());
}

int CalibrationRound::High() const {
    return *std::max_element(tenths.begin(), tenths.end());
}

CalibrationPlan PlanCalibration(const CalibrationRound& round, int offsetBefore,
                                int referenceTenths, int maxSpreadTenths) {
    CalibrationPlan plan;
    if (round.inError) {
        plan.refusal = CalibrationRefusal::InError;
        return plan;
    }
    if (round.tenths.empty()) {
        plan.refusal = CalibrationRefusal::NoReading;
        return plan;
    }
    if (round.Spread() > maxSpreadTenths) {
        plan.refusal = CalibrationRefusal::NotSettled;
        return plan;
    }
    plan.offReference = referenceTenths - round.Mean();
    plan.newOffset = offsetBefore + plan.offReference;
    const QuantityInfo& offset = Info(Quantity::Offset);
    if (plan.newOffset < offset.min || plan.newOffset > offset.max) {
        plan.refusal = CalibrationRefusal::OffRange;
    }
    return plan;
}

bool FollowedOffset(int meanBefore, int change, int meanAfter, int maxSpreadTenths) {
    return std::abs(meanAfter - (meanBefore + change)) <= std::max(maxSpreadTenths, 1);
}

std::string TenthsText(int tenths) {
    const int magnitude = std::abs(tenths);
    return (tenths < 0 ? "-" : "") + std::to_string(magnitude / 10) + "." +
           std::to_string(magnitude % 10);
}

std::string CalibrationRecordLine(const CalibrationRow& row) {
    return row.time + "," + CsvText(row.port) + "," + std::to_string(row.station) + "," +
           std::to_string(row.id) + "," + std::to_string(row.channel) + "," +
           TenthsText(row.referenceTenths) + "," + std::to_string(row.samples) + "," +
           TenthsText(row.meanBefore) + "," + TenthsText(row.spreadBefore) + "," +
           TenthsText(row.offsetBefore) + "," + TenthsText(row.offsetAfter) + "," +
           TenthsText(row.meanAfter) + "," + row.result;
}

std::string RecordRefusal(const std::string& path, const std::string& header) {
    // The header and its line end are all that is read: a record of years is not.
    const FileText start = ReadFileStart(path, header.size() + 1);
    if (start.fault == FileFault::Missing) {
        return {};
    }
    if (!start) {
        return start.message;
    }
    if (start.text.empty() || start.text == header || start.text == header + "\n") {
        return {};
    }
    return path + " is not a record of this kind (its first line is not " + header + ")";
}

} // namespace device
