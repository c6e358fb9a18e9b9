// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/Pty.h"
#include "support/ScratchDir.h"

#include "link/Fault.h"
#include "link/PortLock.h"

#include <QSerialPort>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace links {
namespace {

// A pseudo-terminal named three ways, as an adapter is: its kernel name, a link to
// it, and a by-id link to that link, relative as udev makes them.
class DeviceByThreeNames : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        ASSERT_TRUE(pty.link(link));
        std::filesystem::create_directory(dir.path("by-id"));
        std::filesystem::create_symlink("../ttyUSB0", byId);
    }

    Pty pty;
    ScratchDir dir;
    const std::string link = dir.path("ttyUSB0");
    const std::string byId = dir.path("by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0");
};

TEST_F(DeviceByThreeNames, OneLockWhicheverNameEachSideGives) {
    const struct {
        const char* name;
        std::string holder;
        std::string taker;
    } cases[] = {
        {"by-id, then the kernel name", byId, pty.slavePath()},
        {"kernel name, then by-id", pty.slavePath(), byId},
        {"two links", link, byId},
    };
    for (const auto& c : cases) {
        {
            const PortLock holder(c.holder);
            try {
                const PortLock taker(c.taker);
                ADD_FAILURE() << c.name << ": taken twice";
            } catch (const LinkError& failure) {
                EXPECT_EQ(failure.fault(), Fault::PortBusy) << c.name;
                EXPECT_EQ(std::string(failure.what()),
                          "port " + c.taker + " is busy (" + program_invocation_short_name +
                              ", pid " + std::to_string(getpid()) + ")")
                    << c.name;
            }
        }
        EXPECT_NO_THROW(PortLock{c.taker}) << c.name << ": free again once the holder let go";
    }
}

// The console's serial port opens the device by its own name; the lock file it
// takes must be the one that tmctl looks for under any name of the device.
TEST_F(DeviceByThreeNames, QtsLockFileIsTheOneTmctlNamesForEveryName) {
    QSerialPort console(QString::fromStdString(pty.slavePath()));
    ASSERT_TRUE(console.open(QIODevice::ReadWrite)) << console.errorString().toStdString();
    for (const std::string& name : {pty.slavePath(), link, byId}) {
        EXPECT_TRUE(std::filesystem::exists(portLockPath(name))) << name;
        EXPECT_THROW(PortLock{name}, LinkError) << name;
    }
    console.close();
    EXPECT_FALSE(std::filesystem::exists(portLockPath(byId)));
}

// A gateway's line has one master at a time: a second program that opens the same
// network port, under any spelling of its name, is told who holds it.
// The holder and its way in, by any of the device's names, while the lock is held.
TEST_F(DeviceByThreeNames, TheLockTellsItsHolderAndTheWayIn) {
    EXPECT_FALSE(portHolder(byId));
    {
        const PortLock shared(link, "tcp://127.0.0.1:1502");
        for (const std::string& name : {pty.slavePath(), link, byId}) {
            const auto holder = portHolder(name);
            ASSERT_TRUE(holder) << name;
            EXPECT_EQ(holder->pid, getpid()) << name;
            EXPECT_EQ(holder->program, program_invocation_short_name) << name;
            EXPECT_EQ(holder->wayIn, "tcp://127.0.0.1:1502") << name;
        }
    }
    EXPECT_FALSE(portHolder(byId)) << "let go";
    const PortLock alone(byId);
    ASSERT_TRUE(portHolder(link));
    EXPECT_EQ(portHolder(link)->wayIn, "");
}

TEST(NetworkPortLock, TheSecondProcessIsToldTheFirstsPid) {
    const struct {
        const char* holder;
        const char* taker;
    } cases[] = {
        {"rtu+tcp://127.0.0.1:4001", "rtu+tcp://127.0.0.1:4001"},
        {"tcp://Gateway.local", "tcp://gateway.local:502"},
    };
    for (const auto& c : cases) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const PortLock held(c.holder);
            const char byte = 1;
            [[maybe_unused]] const auto written = write(ready[1], &byte, 1);
            pause();
            _exit(0);
        }
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        try {
            const PortLock taker(c.taker);
            ADD_FAILURE() << c.taker << ": taken twice";
        } catch (const LinkError& error) {
            EXPECT_EQ(error.fault(), Fault::PortBusy);
            EXPECT_NE(std::string(error.what()).find("pid " + std::to_string(child)),
                      std::string::npos)
                << error.what();
        }
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        close(ready[0]);
        close(ready[1]);
        // The holder's end leaves a stale file, which the next taker clears.
        EXPECT_NO_THROW(PortLock{c.taker}) << c.taker;
    }
}

// What someone may leave at a lock's name where the lock folder is shared: a FIFO
// (which a reader of the holder's pid would wait on for good) or a link to a file
// whose second line the busy message would show. Neither is a lock; each is
// replaced by the taker's own, and the link's target is left as it was.
TEST(PortLockFile, AFifoOrALinkAtTheLockIsTakenOverWithoutWaitingOrReadingThrough) {
    const std::string port = "tcp://127.0.0.1:4999";
    const std::string lock = portLockPath(port);
    ScratchDir dir;
    const std::string target = dir.path("target");
    std::ofstream(target) << "1\nsecret-line\n";
    const struct {
        const char* what;
        std::function<int()> plant;
    } cases[] = {
        {"a FIFO", [&] { return mkfifo(lock.c_str(), 0600); }},
        {"a link", [&] { return symlink(target.c_str(), lock.c_str()); }},
    };
    for (const auto& c : cases) {
        unlink(lock.c_str());
        ASSERT_EQ(c.plant(), 0) << c.what;
        try {
            const PortLock taken(port);
            struct stat status {};
            ASSERT_EQ(lstat(lock.c_str(), &status), 0) << c.what;
            EXPECT_TRUE(S_ISREG(status.st_mode)) << c.what << ": the taker's own lock";
        } catch (const LinkError& error) {
            ADD_FAILURE() << c.what << ": " << error.what();
        }
    }
    std::ifstream in(target);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "1") << "the link's target is untouched";
    unlink(lock.c_str());
}

} // namespace
} // namespace links
