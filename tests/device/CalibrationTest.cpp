// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "device/Calibration.h"

#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace device {
namespace {

TEST(Calibration, PlansEachChannelOrSaysWhyNot) {
    const struct {
        const char* name;
        CalibrationRound round;
        int offsetBefore;
        CalibrationPlan plan;
    } cases[] = {
        // 36.0, 36.1, 36.1 average to 36.07: the new offset is 0.3 + 37.0 - 36.1.
        {"Settled", {{360, 361, 361}}, 3, {CalibrationRefusal::None, 12, 9}},
        {"SpreadAtTheLimit", {{360, 363}}, 0, {CalibrationRefusal::None, 8, 8}},
        {"SpreadAboveTheLimit", {{360, 364}}, 0, {CalibrationRefusal::NotSettled, 0, 0}},
        {"InError", {{360}, true}, 0, {CalibrationRefusal::InError, 0, 0}},
        {"NoReading", {{}}, 0, {CalibrationRefusal::NoReading, 0, 0}},
        // 12.7 is the module's largest offset; 12.8 is out of its range.
        {"HighestOffset", {{243}}, 0, {CalibrationRefusal::None, 127, 127}},
        {"PastTheHighest", {{242}}, 0, {CalibrationRefusal::OffRange, 128, 128}},
        {"LowestOffset", {{498}}, 0, {CalibrationRefusal::None, -128, -128}},
        {"PastTheLowest", {{499}}, 0, {CalibrationRefusal::OffRange, -129, -129}},
        {"OldOffsetCounts", {{360}}, -120, {CalibrationRefusal::None, -110, 10}},
    };
    for (const auto& c : cases) {
        const CalibrationPlan plan = PlanCalibration(c.round, c.offsetBefore, 370, 3);
        EXPECT_EQ(plan.refusal, c.plan.refusal) << c.name;
        if (c.plan.refusal == CalibrationRefusal::None ||
            c.plan.refusal == CalibrationRefusal::OffRange) {
            EXPECT_EQ(plan.newOffset, c.plan.newOffset) << c.name;
            EXPECT_EQ(plan.offReference, c.plan.offReference) << c.name;
        }
    }
}

TEST(Calibration, MeanRoundsHalfAwayFromZero) {
    EXPECT_EQ((CalibrationRound{{360, 361}}).Mean(), 361);
    EXPECT_EQ((CalibrationRound{{-360, -361}}).Mean(), -361);
    EXPECT_EQ((CalibrationRound{{1, 2, 2, 2}}).Spread(), 1);
}

TEST(Calibration, AFollowedOffsetLandsWithinTheSpread) {
    EXPECT_TRUE(FollowedOffset(360, 10, 370, 3));
    EXPECT_TRUE(FollowedOffset(360, 10, 373, 3));
    EXPECT_FALSE(FollowedOffset(360, 10, 374, 3));
    EXPECT_FALSE(FollowedOffset(360, 10, 360, 3)) << "a module that ignored the write";
    EXPECT_TRUE(FollowedOffset(360, 10, 371, 0)) << "a tenth at least, the display's step";
}

TEST(Calibration, RecordLineQuotesOnlyWhatNeedsIt) {
    CalibrationRow row{"2027-01-15T09:00:00.000+01:00",
                       "/dev/ttyUSB0",
                       3,
                       4660,
                       2,
                       370,
                       10,
                       361,
                       2,
                       -5,
                       4,
                       370,
                       "ok"};
    EXPECT_EQ(CalibrationRecordLine(row),
              "2027-01-15T09:00:00.000+01:00,/dev/ttyUSB0,3,4660,2,37.0,10,36.1,0.2,-0.5,0.4,"
              "37.0,ok");
    row.port = "/tmp/a,b";
    EXPECT_NE(CalibrationRecordLine(row).find(",\"/tmp/a,b\",3,"), std::string::npos);
    row.port = "=tcp";
    EXPECT_NE(CalibrationRecordLine(row).find(",\"'=tcp\",3,"), std::string::npos);
}

TEST(Calibration, ARecordIsAppendedOnlyToItsOwnKind) {
    ScratchDir dir;
    const std::string header = kCalibrationRecordHeader;
    std::ofstream(dir.path("empty.csv")).flush();
    std::ofstream(dir.path("ours.csv")) << header << "\n1,2\n";
    std::ofstream(dir.path("other.csv")) << "time,ch1,ch2,ch3,ch4\n";
    EXPECT_EQ(RecordRefusal(dir.path("new.csv"), header), "");
    EXPECT_EQ(RecordRefusal(dir.path("empty.csv"), header), "");
    EXPECT_EQ(RecordRefusal(dir.path("ours.csv"), header), "");
    EXPECT_NE(RecordRefusal(dir.path("other.csv"), header).find("is not a record of this kind"),
              std::string::npos);
    // Read back without a writer, a FIFO would hold the job before its first sample.
    ASSERT_EQ(mkfifo(dir.path("fifo").c_str(), 0600), 0);
    EXPECT_EQ(RecordRefusal(dir.path("fifo"), header),
              dir.path("fifo") + ": is a FIFO, not a regular file; refused");
}

} // namespace
} // namespace device
