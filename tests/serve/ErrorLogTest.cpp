// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Child.h"

#include "serve/ErrorLog.h"
#include "serve/QuietRepeats.h"

#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace serve {
namespace {

// systemd names the journal's stream by its device and inode; any other file,
// or a stream handed on to a child of another, is not the journal.
TEST(ErrorLog, TheJournalIsKnownByItsDeviceAndInode) {
    ScratchDir dir;
    test::writeFile(dir.path("journal"), "");
    test::writeFile(dir.path("other"), "");
    const int journal = open(dir.path("journal").c_str(), O_WRONLY | O_CLOEXEC);
    const int other = open(dir.path("other").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(journal, 0);
    ASSERT_GE(other, 0);
    struct stat status {};
    ASSERT_EQ(fstat(journal, &status), 0);
    const std::string stream = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
    EXPECT_TRUE(isJournalStream(stream.c_str(), journal));
    EXPECT_FALSE(isJournalStream(stream.c_str(), other));
    for (const char* unlike : {static_cast<const char*>(nullptr), "", "garbage", "12"}) {
        EXPECT_FALSE(isJournalStream(unlike, journal)) << (unlike ? unlike : "unset");
    }
    close(journal);
    close(other);
}

TEST(ErrorLog, ALineElsewhereBeginsWithTheLocalTime) {
    const auto time =
        std::chrono::system_clock::from_time_t(1800000000) + std::chrono::milliseconds(31);
    EXPECT_TRUE(std::regex_match(
        stampedLine(time, "line a: station 1 up"),
        std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.031[+-]\d\d:\d\d line a: station 1 up)")));
}

// Two faults that take turns every second, for twenty minutes: each said at
// first and after ten minutes, with the count held back.
TEST(QuietRepeats, EachMessageOnceThenEveryTenMinutesWithTheCount) {
    QuietRepeats quiet(std::chrono::minutes(10));
    const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    std::vector<std::string> said;
    for (int second = 0; second < 1200; ++second) {
        const std::string text =
            second % 2 == 0 ? "host name verification failed" : "certificate verify failed";
        if (const auto line = quiet.pass(text, start + std::chrono::seconds(second))) {
            said.push_back(std::to_string(second) + " " + *line);
        }
    }
    EXPECT_EQ(said, (std::vector<std::string>{
                        "0 host name verification failed",
                        "1 certificate verify failed",
                        "600 host name verification failed (299 more times since it was last "
                        "said)",
                        "601 certificate verify failed (299 more times since it was last said)",
                    }));
    EXPECT_FALSE(quiet.lastSaid());
    quiet.reset();
    EXPECT_EQ(quiet.pass("certificate verify failed", start + std::chrono::seconds(1201)),
              "certificate verify failed");
}

} // namespace
} // namespace serve
