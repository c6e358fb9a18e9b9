// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/QtSerialLibrary.h"

#include "link/Fault.h"
#include "link/PortLock.h"
#include "support/Pty.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace {

constexpr int kPort = 3;

enum class First { Console, Tool };

struct Case {
    const char* name;
    bool consoleByLink;
    First first;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// The console and tmctl on one adapter, one of them through its by-id link and
// the other by its kernel name: whichever opens it first keeps the other off.
class ConsoleAndTool : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        ASSERT_TRUE(pty.link(byId));
    }

    std::string consoleName() const { return GetParam().consoleByLink ? byId : pty.slavePath(); }
    std::string toolName() const { return GetParam().consoleByLink ? pty.slavePath() : byId; }

    Pty pty;
    ScratchDir dir;
    const std::string byId = dir.path("usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0");
};

TEST_P(ConsoleAndTool, OneDeviceIsOnePort) {
    QtSerialLibrary console(PortMap({{kPort, QString::fromStdString(consoleName())}}));
    std::optional<links::PortLock> tool;
    if (GetParam().first == First::Console) {
        ASSERT_EQ(console.sio_open(kPort), 0);
        EXPECT_THROW(tool.emplace(toolName()), links::LinkError);
        ASSERT_EQ(console.sio_close(kPort), 0);
        EXPECT_NO_THROW(tool.emplace(toolName())) << "free once the console closed it";
    } else {
        tool.emplace(toolName());
        EXPECT_EQ(console.sio_open(kPort), QtSerialLibrary::kOpenFailed);
        tool.reset();
        EXPECT_EQ(console.sio_open(kPort), 0) << "free once tmctl let go";
    }
}

INSTANTIATE_TEST_SUITE_P(ByLinkAndByName, ConsoleAndTool,
                         testing::Values(Case{"ConsoleByLinkFirst", true, First::Console},
                                         Case{"ConsoleByNameFirst", false, First::Console},
                                         Case{"ToolByNameFirst", true, First::Tool},
                                         Case{"ToolByLinkFirst", false, First::Tool}),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
