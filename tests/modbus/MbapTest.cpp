// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "modbus/Mbap.h"

#include "modbus/FrameCodec.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

namespace {

// Read of register 0x28 at station 1, as RTU and as transaction 7 of Modbus TCP.
const ByteArray kRtuRead = bytes({0x01, 0x03, 0x00, 0x28, 0x00, 0x01, 0x04, 0x02});
const ByteArray kTcpRead =
    bytes({0x00, 0x07, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x28, 0x00, 0x01});

TEST(Mbap, RtuFrameBecomesTheAduOfItsTransaction) {
    EXPECT_EQ(RtuToMbap(kRtuRead, 7), kTcpRead);
}

TEST(Mbap, AduBecomesTheRtuFrameWithAFreshCrc) {
    EXPECT_EQ(MbapToRtu(kTcpRead), kRtuRead);
    EXPECT_EQ(MbapTransaction(kTcpRead), 7);
}

TEST(Mbap, RefusesWhatNoAduCanCarry) {
    EXPECT_FALSE(RtuToMbap(bytes({0x01, 0x03, 0x04}), 1));
    EXPECT_FALSE(RtuToMbap(ByteArray(2 + 255 + 2, 0x01), 1)) << "PDU past 253 bytes";
    EXPECT_TRUE(RtuToMbap(ByteArray(1 + 253 + 2, 0x01), 1)) << "the longest PDU";
}

struct CutCase {
    const char* name;
    ByteArray stream;
    MbapCut::Kind kind;
    std::size_t bytes;
};
void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.name;
}

class CutMbapTest : public testing::TestWithParam<CutCase> {};

TEST_P(CutMbapTest, FindsTheFirstAdu) {
    const CutCase& c = GetParam();
    const MbapCut cut = CutMbap(c.stream);
    EXPECT_EQ(cut.kind, c.kind);
    EXPECT_EQ(cut.bytes, c.bytes);
}

ByteArray Concat(ByteArray a, const ByteArray& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, CutMbapTest,
    testing::Values(
        CutCase{"empty", {}, MbapCut::Kind::Incomplete, 0},
        CutCase{"00_07_00_00_00", bytes({0x00, 0x07, 0x00, 0x00, 0x00}), MbapCut::Kind::Incomplete,
                0},
        CutCase{"header_without_its_pdu", ByteArray(kTcpRead.begin(), kTcpRead.end() - 1),
                MbapCut::Kind::Incomplete, 0},
        CutCase{"one_adu", kTcpRead, MbapCut::Kind::Complete, 12},
        CutCase{"two_adus_back_to_back", Concat(kTcpRead, kTcpRead), MbapCut::Kind::Complete, 12},
        CutCase{"protocol_id_1", bytes({0x00, 0x07, 0x00, 0x01, 0x00, 0x06}),
                MbapCut::Kind::Garbage, 0},
        CutCase{"length_1", bytes({0x00, 0x07, 0x00, 0x00, 0x00, 0x01}), MbapCut::Kind::Garbage, 0},
        CutCase{"length_255", bytes({0x00, 0x07, 0x00, 0x00, 0x00, 0xFF}), MbapCut::Kind::Garbage,
                0},
        CutCase{"rtu_bytes_on_a_tcp_port", kRtuRead, MbapCut::Kind::Garbage, 0}));

} // namespace
