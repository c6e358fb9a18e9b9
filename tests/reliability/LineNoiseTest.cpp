// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Other devices chattering on the line, played from the far end of a
// pseudo-terminal: a megabyte of noise, and stray bytes around a reply. The
// console must stay within its buffers, show nothing that a right CRC did not
// bring, and answer the next read.
#include "LiveConsole.h"
#include "support/ProcessStatus.h"
#include "support/Pty.h"

#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

using namespace std::chrono_literals;

const ByteArray kReadChannel1 = {0x01, 0x03, 0x00, 0x28, 0x00, 0x01, 0x04, 0x02};
const ByteArray kReply253 = {0x01, 0x03, 0x02, 0x00, 0xFD, 0x79, 0xC5}; // CH1 25.3
constexpr std::uint8_t kStray = 0xFF;

class NoisyLine : public LiveConsole {
protected:
    void SetUp() override {
        LiveConsole::SetUp();
        ASSERT_TRUE(line.ok());
        startConsole(QString::fromStdString(line.slavePath()));
    }

    // Reads channel 1, checks the request that crossed the line, and answers
    // with `bytes` in one write.
    void readChannel1AndAnswer(const ByteArray& bytes) {
        ui.Command8->click();
        ASSERT_EQ(GetHEXString(line.read(kReadChannel1.size(), 2s)), GetHEXString(kReadChannel1));
        const std::uint64_t read = library->bytesRead;
        line.write(bytes);
        ASSERT_TRUE(awaitJudged(read + bytes.size()));
    }

    Pty line;
};

TEST_F(NoisyLine, StrayByteWellAheadOfTheReplyIsDroppedAloneAndTheReplyShown) {
    ui.Command8->click();
    ASSERT_EQ(GetHEXString(line.read(kReadChannel1.size(), 2s)), GetHEXString(kReadChannel1));
    const std::uint64_t read = library->bytesRead;
    line.write({kStray});
    ASSERT_TRUE(awaitJudged(read + 1));
    EXPECT_EQ(ui.CH1->text(), QStringLiteral(" "));
    EXPECT_EQ(repliesLogged(), 0);

    line.write(kReply253);
    ASSERT_TRUE(awaitJudged(read + 1 + kReply253.size()));
    EXPECT_EQ(ui.CH1->text(), QStringLiteral("25.3"));
    EXPECT_EQ(lastReplyLogged(), FrameText(kReply253));
}

TEST_F(NoisyLine, StrayByteInsideTheReplyBurstFailsItsCrcAndTheNextReadWorks) {
    ByteArray noisy = kReply253;
    noisy.insert(noisy.begin(), kStray);
    readChannel1AndAnswer(noisy);
    EXPECT_EQ(ui.CH1->text(), QStringLiteral(" "));
    EXPECT_EQ(repliesLogged(), 0);

    readChannel1AndAnswer(kReply253);
    EXPECT_EQ(ui.CH1->text(), QStringLiteral("25.3"));
    EXPECT_EQ(repliesLogged(), 1);
}

// The console takes at most 1024 bytes a poll, 20 KiB a second: the flood
// runs for about 50 s however fast the far end writes.
TEST_F(NoisyLine, MegabyteFloodStaysInItsBuffersAndTheConsoleWorksAfterwards) {
    constexpr std::size_t kFlood = 1024 * 1024;
    std::mt19937 random(20261213);
    ByteArray noise(kFlood);
    for (std::uint8_t& b : noise) {
        b = static_cast<std::uint8_t>(random());
    }

    // A read is pending throughout, so noise with a right CRC would show in CH1.
    ui.Command8->click();
    ASSERT_EQ(GetHEXString(line.read(kReadChannel1.size(), 2s)), GetHEXString(kReadChannel1));
    const std::uint64_t hwmBefore = PeakResidentKiB();
    const std::uint64_t rssBefore = ResidentKiB();
    const std::uint64_t readBefore = library->bytesRead;

    std::size_t written = 0;
    std::int32_t mostBuffered = 0;
    const auto until = std::chrono::steady_clock::now() + 150s;
    while (written < kFlood && std::chrono::steady_clock::now() < until) {
        written += line.writeSome(noise.data() + written, kFlood - written);
        mostBuffered = std::max(mostBuffered, window->oComm().DataLen());
        QTest::qWait(5);
    }
    ASSERT_EQ(written, kFlood);
    ASSERT_TRUE(awaitJudged(readBefore + kFlood, 60s));

    const std::uint64_t hwmAfter = PeakResidentKiB();
    const std::uint64_t rssAfter = ResidentKiB();
    std::printf("[flood] %zu bytes; most buffered %d; dropped by the full buffer %llu\n", kFlood,
                mostBuffered, static_cast<unsigned long long>(window->oComm().droppedBytes()));
    std::printf(
        "[flood] peak RSS (VmHWM) before %llu KiB, after %llu KiB; RSS before %llu KiB, "
        "after %llu KiB\n",
        static_cast<unsigned long long>(hwmBefore), static_cast<unsigned long long>(hwmAfter),
        static_cast<unsigned long long>(rssBefore), static_cast<unsigned long long>(rssAfter));
    EXPECT_LE(mostBuffered, static_cast<std::int32_t>(cComm::kReceiveBufferBytes));
    EXPECT_LT(hwmAfter, hwmBefore + 64 * 1024);
    EXPECT_EQ(ui.CH1->text(), QStringLiteral(" "));
    EXPECT_EQ(repliesLogged(), 0);
    EXPECT_TRUE(line.read(1, 200ms).empty()) << "the console sent what nobody asked for";

    readChannel1AndAnswer(kReply253);
    EXPECT_EQ(ui.CH1->text(), QStringLiteral("25.3"));
    EXPECT_EQ(lastReplyLogged(), FrameText(kReply253));
    EXPECT_TRUE(boxes.shown.empty());
}

} // namespace
