#include "support/Pty.h"
#include "support/ScratchDir.h"

#include "cli/Exit.h"
#include "cli/PortLock.h"

#include <QSerialPort>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace cli {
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
            } catch (const Failure& failure) {
                EXPECT_EQ(failure.exit(), Exit::Port) << c.name;
                EXPECT_EQ(std::string(failure.what()),
                          "port " + c.taker + " is busy (another program holds it)")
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
        EXPECT_THROW(PortLock{name}, Failure) << name;
    }
    console.close();
    EXPECT_FALSE(std::filesystem::exists(portLockPath(byId)));
}

} // namespace
} // namespace cli
