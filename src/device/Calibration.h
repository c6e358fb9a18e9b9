// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>
#include <vector>

namespace device {

// One channel's readings over a round of calibration samples, in tenths.
struct CalibrationRound {
    std::vector<int> tenths;
    bool inError = false; // a sample reported the channel in error

    // Rounded to the tenth, half away from zero. Needs a reading.
    int Mean() const;
    int Spread() const;
    int Low() const;
    int High() const;
};

enum class CalibrationRefusal { None, InError, NoReading, NotSettled, OffRange };

// What calibrating one channel to `referenceTenths` comes to: the new offset (old +
// reference - mean, to the tenth), or why no offset may be written. A channel is
// settled when its samples spread over no more than `maxSpreadTenths`; the new offset
// must lie in the module's range.
struct CalibrationPlan {
    CalibrationRefusal refusal = CalibrationRefusal::None;
    int newOffset = 0;
    int offReference = 0; // reference - mean, for the message of a channel too far off
};
CalibrationPlan PlanCalibration(const CalibrationRound& round, int offsetBefore,
                                int referenceTenths, int maxSpreadTenths);

// Whether a channel's reading followed its offset change: the mean after lies within
// the spread a settled channel may have (at least a tenth) of the mean before plus the
// change.
bool FollowedOffset(int meanBefore, int change, int meanAfter, int maxSpreadTenths);

// The calibration record that tmctl calibrate and the console's 校准 both append to:
// one row per channel, time with its UTC offset.
inline constexpr const char* kCalibrationRecordHeader =
    "time,port,station,id,channel,reference,samples,mean_before,spread_before,offset_before,"
    "offset_after,mean_after,result";

struct CalibrationRow {
    std::string time; // IsoLocalTime
    std::string port;
    int station = 0;
    int id = 0;
    int channel = 0; // 1..4
    int referenceTenths = 0;
    int samples = 0;
    int meanBefore = 0;
    int spreadBefore = 0;
    int offsetBefore = 0;
    int offsetAfter = 0;
    int meanAfter = 0;
    std::string result; // ok, restored, in error after
};
std::string CalibrationRecordLine(const CalibrationRow& row);

// Why a record file with `header` may not be appended to, or nothing: a file that
// does not exist, is empty or starts with the header is fine, any other is someone
// else's and is left alone.
std::string RecordRefusal(const std::string& path, const std::string& header);

// Tenths as degrees with one decimal: -15 -> "-1.5".
std::string TenthsText(int tenths);

} // namespace device
