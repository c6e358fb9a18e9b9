// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/Process.h"
#include "support/ScratchDir.h"

#include "modulesim/ModuleSimulator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {
namespace {

using namespace std::chrono_literals;

// Long enough for a loaded machine; a reader that blocks on a FIFO never ends
// by itself, and is given up on here rather than hanging the suite.
constexpr std::chrono::milliseconds kPatience{15000};

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// tmctl as a user runs it, against a virtual module on a pseudo-terminal, with
// the files a careless hand or another user leaves in its way.
class HostileFiles : public ::testing::Test {
protected:
    void SetUp() override {
        sim = std::make_unique<modulesim::ModuleSimulator>(modulesim::SimulatorOptions{});
        ASSERT_TRUE(sim->start(port)) << sim->lastError();
        writeText(victim, "precious\n");
    }

    ProcessRun tmctl(std::vector<std::string> args) {
        args.insert(args.begin(), TMCTL_PROGRAM);
        args.insert(args.end(), {"--port", port, "--timeout", "1000"});
        return RunProcess(args, kPatience);
    }

    // A folder anyone may write to, as /tmp is.
    std::string sharedFolder(const std::string& name) {
        const std::string folder = dir.path(name);
        std::filesystem::create_directories(folder);
        EXPECT_EQ(chmod(folder.c_str(), 01777), 0);
        return folder;
    }

    ScratchDir dir;
    const std::string port = dir.path("ttyBUS");
    const std::string victim = dir.path("victim");
    std::unique_ptr<modulesim::ModuleSimulator> sim;
};

TEST_F(HostileFiles, BackupReplacesLinksPlantedAtItsPartialFilesAndWritesNothingThroughThem) {
    const std::string backup = sharedFolder("backup");
    const std::string line = backup + "/ttyBUS";
    std::filesystem::create_directories(line);
    ASSERT_EQ(symlink(victim.c_str(), (line + "/1.json.partial").c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), (backup + "/index.json.partial").c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), (backup + "/index.json").c_str()), 0);

    const ProcessRun run = tmctl({"backup", backup, "--addresses", "1"});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(readText(victim), "precious\n");
    EXPECT_NE(readText(line + "/1.json").find("\"id\""), std::string::npos);
    EXPECT_NE(readText(backup + "/index.json").find("\"found\""), std::string::npos);
    for (const std::string& name : {line + "/1.json", backup + "/index.json"}) {
        EXPECT_FALSE(std::filesystem::is_symlink(name)) << name;
        EXPECT_FALSE(std::filesystem::exists(name + ".partial")) << name;
    }
    EXPECT_NE(run.errors.find("tmctl: warning: " + backup + " may be written by other users"),
              std::string::npos)
        << run.errors;

    // A backup in a folder of the user's own says nothing of the kind.
    const ProcessRun own = tmctl({"backup", dir.path("own"), "--addresses", "1"});
    EXPECT_EQ(own.status, 0) << own.errors;
    EXPECT_EQ(own.errors, "");
}

TEST_F(HostileFiles, BackupRefusesALineFolderLinkedElsewhereInASharedFolder) {
    const std::string backup = sharedFolder("backup");
    const std::string elsewhere = dir.path("elsewhere");
    std::filesystem::create_directories(elsewhere);
    ASSERT_EQ(symlink(elsewhere.c_str(), (backup + "/ttyBUS").c_str()), 0);
    const ProcessRun run = tmctl({"backup", backup, "--addresses", "1"});
    EXPECT_EQ(run.status, 7) << run.errors;
    EXPECT_NE(run.errors.find("cannot write " + backup +
                              "/ttyBUS: a symbolic link in a folder others may write to"),
              std::string::npos)
        << run.errors;
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

// Each reader of a file the user names, handed what is no such file: refused at
// once with the name, exit 2, and nothing sent to the module.
TEST_F(HostileFiles, ReadersRefuseAFifoADeviceAFolderAndAHugeFileWithoutWaiting) {
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = dir.path("huge.json");
    writeText(huge, std::string(2 * 1024 * 1024, ' '));
    const std::string folder = dir.path("folder");
    std::filesystem::create_directories(folder);
    const struct {
        std::string file;
        std::string why;
    } files[] = {
        {fifo, "is a FIFO, not a regular file; refused"},
        {"/dev/zero", "is a device, not a regular file; refused"},
        {folder, "is a folder, not a regular file; refused"},
        {huge, "is larger than"},
    };
    for (const auto& f : files) {
        const ProcessRun apply = tmctl({"apply", f.file});
        EXPECT_EQ(apply.status, 2) << f.file << ": " << apply.errors;
        EXPECT_NE(apply.errors.find("tmctl: apply: " + f.file + ": " + f.why), std::string::npos)
            << apply.errors;

        const ProcessRun config = RunProcess(
            {TMCTL_PROGRAM, "backup", dir.path("backup"), "--config", f.file}, kPatience);
        EXPECT_EQ(config.status, 2) << f.file << ": " << config.errors;
        EXPECT_NE(config.errors.find("tmctl: " + f.file + ": " + f.why), std::string::npos)
            << config.errors;

        // A backup's station file that is no file.
        const std::string restore = dir.path("restore");
        std::filesystem::remove_all(restore);
        std::filesystem::create_directories(restore + "/ttyBUS");
        if (f.file == folder) {
            std::filesystem::create_directories(restore + "/ttyBUS/1.json");
        } else if (f.file == fifo) {
            ASSERT_EQ(mkfifo((restore + "/ttyBUS/1.json").c_str(), 0600), 0);
        } else {
            std::filesystem::create_symlink(f.file, restore + "/ttyBUS/1.json");
        }
        const ProcessRun back = tmctl({"restore", restore, "--addresses", "1"});
        EXPECT_EQ(back.status, 2) << f.file << ": " << back.errors;
        EXPECT_NE(back.errors.find(restore + "/ttyBUS/1.json: " + f.why), std::string::npos)
            << back.errors;
    }
    for (const auto& record : sim->requests()) {
        EXPECT_NE(record.request.at(1), 0x06) << "no write";
        EXPECT_NE(record.request.at(1), 0x10) << "no write";
    }
}

// The service's configuration as backup reads it: what toml11 would crash on is
// refused with the file and its line, exit 2, before any port is opened.
TEST_F(HostileFiles, BackupRefusesAConfigurationThatIsNotUtf8OrNestsTooDeep) {
    const std::string lines =
        "[[line]]\nname = 'K\xfchlraum'\nport = \"" + port + "\"\n[[line.station]]\naddress = 1\n";
    const struct {
        std::string text;
        std::string error; // after the file's name
    } cases[] = {
        {lines, ":2: not UTF-8 (byte 0xFC)"},
        {"x = " + std::string(7000, '[') + std::string(7000, ']') + "\n",
         ":1: arrays and inline tables nest deeper than 32 levels"},
    };
    const std::string config = dir.path("serve.toml");
    for (const auto& c : cases) {
        writeText(config, c.text);
        const ProcessRun run = RunProcess(
            {TMCTL_PROGRAM, "backup", dir.path("backup"), "--config", config}, kPatience);
        EXPECT_EQ(run.status, 2) << run.errors;
        EXPECT_EQ(run.errors.rfind("tmctl: " + config + c.error, 0), 0U) << run.errors;
    }
    EXPECT_EQ(sim->requestCount(), 0U);
}

// A link left dangling would make the file it names (a root watch planting a file
// of rows in /etc); one to another user's record would add rows to it.
TEST_F(HostileFiles, AWatchRecordIsNotAppendedThroughALinkInASharedFolder) {
    const std::string shared = sharedFolder("tmp");
    const std::string made = dir.path("made-by-the-link");
    const std::string record = dir.path("record.csv");
    const ProcessRun first = tmctl({"watch", "--count", "1", "--output", record});
    ASSERT_EQ(first.status, 0) << first.errors;
    const std::string rows = readText(record);
    for (const std::string& target : {made, record}) {
        const std::string planted = shared + "/watch.csv";
        std::filesystem::remove(planted);
        ASSERT_EQ(symlink(target.c_str(), planted.c_str()), 0);
        const ProcessRun run = tmctl({"watch", "--count", "1", "--output", planted});
        EXPECT_EQ(run.status, 2) << run.errors;
        EXPECT_NE(run.errors.find("--output: cannot write " + planted +
                                  ": a symbolic link in a folder others may write to"),
                  std::string::npos)
            << run.errors;
    }
    EXPECT_FALSE(std::filesystem::exists(made));
    EXPECT_EQ(readText(record), rows);
}

} // namespace
} // namespace cli
