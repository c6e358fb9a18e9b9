// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "device/Files.h"

#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace device {
namespace {

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each hostile name a user (or someone else) may hand a reader. The FIFO has no
// writer: a reader that waited for one would hang the test, not fail it.
TEST(Files, OnlyARegularFileWithinItsLimitIsRead) {
    ScratchDir dir;
    writeText(dir.path("small"), "abc");
    writeText(dir.path("at-limit"), std::string(16, 'x'));
    writeText(dir.path("over-limit"), std::string(17, 'x'));
    ASSERT_EQ(mkfifo(dir.path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.path("folder").c_str(), 0700), 0);
    ASSERT_EQ(symlink("/dev/zero", dir.path("zero").c_str()), 0);
    const struct {
        std::string path;
        FileFault fault;
        std::string message; // after "PATH: "
    } cases[] = {
        {dir.path("small"), FileFault::None, ""},
        {dir.path("at-limit"), FileFault::None, ""},
        {dir.path("over-limit"), FileFault::TooLarge,
         "is larger than 16 bytes, more than such a file holds; refused"},
        {dir.path("fifo"), FileFault::NotRegular, "is a FIFO, not a regular file; refused"},
        {dir.path("folder"), FileFault::NotRegular, "is a folder, not a regular file; refused"},
        {"/dev/zero", FileFault::NotRegular, "is a device, not a regular file; refused"},
        {dir.path("zero"), FileFault::NotRegular, "is a device, not a regular file; refused"},
        {dir.path("absent"), FileFault::Missing, "cannot be read: No such file or directory"},
    };
    for (const auto& c : cases) {
        const FileText read = ReadWholeFile(c.path, 16);
        EXPECT_EQ(read.fault, c.fault) << c.path;
        EXPECT_EQ(read.message, c.message.empty() ? "" : c.path + ": " + c.message) << c.path;
    }
    EXPECT_EQ(ReadWholeFile(dir.path("small"), 16).text, "abc");
    EXPECT_EQ(ReadWholeFile(dir.path("at-limit"), 16).text, std::string(16, 'x'));

    // The start of a longer file is what a header check needs; a FIFO is still refused.
    const FileText start = ReadFileStart(dir.path("over-limit"), 4);
    EXPECT_TRUE(start);
    EXPECT_EQ(start.text, "xxxx");
    EXPECT_EQ(ReadFileStart(dir.path("fifo"), 4).fault, FileFault::NotRegular);
    EXPECT_EQ(ReadFileStart("/dev/zero", 4).fault, FileFault::NotRegular);
}

// A folder others may write to, as /tmp is, where a name may be a link planted to
// a file the user (root, say) may write: the victim is never written through.
class SharedFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
        ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
        writeText(victim, "precious\n");
    }

    ScratchDir dir;
    const std::string shared = dir.path("shared");
    const std::string victim = dir.path("victim");
};

TEST_F(SharedFolder, AReplacedFileReplacesLinksAtBothNamesAndNeverWritesThroughThem) {
    EXPECT_TRUE(FolderShared(shared));
    const std::string file = shared + "/1.json";
    for (const std::string& planted : {file + ".partial", file}) {
        ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
        EXPECT_EQ(ReplaceFileContent(file, "{}\n"), "") << planted;
        EXPECT_EQ(readText(victim), "precious\n") << planted;
        struct stat status {};
        ASSERT_EQ(lstat(file.c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode)) << planted << ": the link itself replaced";
        EXPECT_EQ(readText(file), "{}\n");
        EXPECT_NE(access((file + ".partial").c_str(), F_OK), 0) << "renamed away";
        ASSERT_EQ(unlink(file.c_str()), 0);
    }
    // A left-over partial file of an interrupted run is replaced too.
    writeText(file + ".partial", "half");
    EXPECT_EQ(ReplaceFileContent(file, "whole\n"), "");
    EXPECT_EQ(readText(file), "whole\n");
}

TEST_F(SharedFolder, ARecordIsNotAppendedThroughALinkThereButIsInAFolderOfTheUsersOwn) {
    const std::string planted = shared + "/record.csv";
    ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
    AppendFile record;
    bool fresh = true;
    EXPECT_EQ(record.open(planted, fresh),
              planted + ": a symbolic link in a folder others may write to; refused (name the "
                        "file itself)");
    EXPECT_FALSE(record.isOpen());
    EXPECT_EQ(readText(victim), "precious\n");

    // A dangling link would make the file it names: the same refusal.
    const std::string dangling = shared + "/new.csv";
    ASSERT_EQ(symlink(dir.path("made-by-the-link").c_str(), dangling.c_str()), 0);
    EXPECT_NE(record.open(dangling, fresh), "");
    EXPECT_NE(access(dir.path("made-by-the-link").c_str(), F_OK), 0);

    // The user's own link in the user's own folder is followed, as a shell would.
    const std::string own = dir.path("own-link.csv");
    ASSERT_EQ(symlink(victim.c_str(), own.c_str()), 0);
    EXPECT_FALSE(FolderShared(FolderOf(own)));
    ASSERT_EQ(record.open(own, fresh), "");
    EXPECT_FALSE(fresh);
    EXPECT_EQ(record.write("row\n"), "");
    EXPECT_EQ(readText(victim), "precious\nrow\n");

    const std::string created = shared + "/made.csv";
    ASSERT_EQ(record.open(created, fresh), "");
    EXPECT_TRUE(fresh);
}

TEST(Files, AFifoWithoutAReaderIsRefusedAsARecordRatherThanWaitedOn) {
    ScratchDir dir;
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    AppendFile record;
    bool fresh = true;
    EXPECT_EQ(record.open(fifo, fresh), fifo + ": a FIFO that nothing reads; refused");

    // With a reader it is written to, and is no fresh file that takes a header.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(record.open(fifo, fresh), "");
    EXPECT_FALSE(fresh);
    EXPECT_EQ(record.write("row\n"), "");
    char got[8] = {};
    EXPECT_EQ(read(reader, got, sizeof got), 4);
    EXPECT_STREQ(got, "row\n");
    close(reader);
}

} // namespace
} // namespace device
