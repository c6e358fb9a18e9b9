// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The line misbehaving under the serial port object, on virtual time.
#include "serial/cComm.h"

#include "support/FakeSerialLibrary.h"
#include "support/VirtualClock.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class LineFault : public testing::Test {
protected:
    void SetUp() override {
        library.openable = {1};
        comm.InitObject(timer);
        QObject::connect(&comm, &cComm::OnComm, [this] { ++events; });
        ASSERT_EQ(comm.OpenComm(1, 9600, 0, 0), cComm::Opened);
    }

    VirtualClock clock{0xFFFFFFFFu - 1000u}; // every case crosses the counter's wrap
    VirtualTimer timer{clock};
    FakeSerialLibrary library;
    cComm comm{library, clock};
    int events = 0;
};

TEST_F(LineFault, ALineThatNeverGoesSilentStaysBoundedAndRaisesNothing) {
    // A chattering device: one byte every 50 ms for an hour of virtual time.
    for (int i = 0; i < 72000; ++i) {
        library.deliver(1, {static_cast<std::uint8_t>(i)});
        clock.advance(50ms);
    }
    EXPECT_EQ(events, 0);
    EXPECT_EQ(comm.DataLen(), 20480);
    EXPECT_EQ(comm.droppedBytes(), 72000u - 20480u);

    // Once it stops, the noise comes out as one frame and the next reply is clean.
    clock.advance(200ms);
    EXPECT_EQ(events, 1);
    comm.GetData();
    library.deliver(1, {0x01, 0x03, 0x02, 0x00, 0xFD, 0x79, 0xC5});
    clock.advance(200ms);
    EXPECT_EQ(events, 2);
    EXPECT_EQ(comm.GetData(), (ByteArray{0x01, 0x03, 0x02, 0x00, 0xFD, 0x79, 0xC5}));
}

struct DribbleCase {
    const char* name;
    std::chrono::milliseconds gap;
    int frames;
};

void PrintTo(const DribbleCase& c, std::ostream* os) {
    *os << c.name;
}

class Dribble : public LineFault, public testing::WithParamInterface<DribbleCase> {};

TEST_P(Dribble, BytesOneAtATimeMakeOneFrameOrSeveral) {
    for (int i = 0; i < 5; ++i) {
        library.deliver(1, {static_cast<std::uint8_t>(i)});
        clock.advance(GetParam().gap);
    }
    clock.advance(500ms);
    EXPECT_EQ(events, GetParam().frames);
    EXPECT_EQ(comm.GetData(), (ByteArray{0, 1, 2, 3, 4}));
}

INSTANTIATE_TEST_SUITE_P(Gaps, Dribble,
                         testing::Values(DribbleCase{"every_50ms_one_frame", 50ms, 1},
                                         DribbleCase{"every_100ms_one_frame", 100ms, 1},
                                         // Polls 50 ms apart see at most 100 ms of quiet
                                         // between reads 150 ms apart: not yet a gap.
                                         DribbleCase{"every_150ms_one_frame", 150ms, 1},
                                         DribbleCase{"every_200ms_five_frames", 200ms, 5},
                                         DribbleCase{"every_300ms_five_frames", 300ms, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
