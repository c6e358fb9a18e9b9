// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The real serial layer when devices misbehave: refused, vanished, reopened.
#include "serial/cComm.h"

#include "support/Pty.h"
#include "support/VirtualClock.h"
#include "platform/PortMap.h"
#include "platform/QtSerialLibrary.h"
#include "platform/SteadyTickCounter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

int openDescriptors() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).count());
}

class PortFault : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    std::unique_ptr<cComm> commFor(const PortMap& map) {
        library = std::make_unique<QtSerialLibrary>(map);
        auto comm = std::make_unique<cComm>(*library, ticks);
        comm->InitObject(timer);
        return comm;
    }

    QTemporaryDir dir;
    SteadyTickCounter ticks;
    VirtualClock clock;
    VirtualTimer timer{clock};
    std::unique_ptr<QtSerialLibrary> library;
};

TEST_F(PortFault, DeviceThatCannotBeOpenedFailsCleanly) {
    // Root opens a device whatever its mode bits, so a path that is no
    // terminal stands in for one that refuses: the open must fail the same way.
    const QString notATerminal = dir.filePath(QStringLiteral("not-a-tty"));
    QDir().mkdir(notATerminal);
    auto comm = commFor(PortMap({{1, notATerminal}}));
    const int before = openDescriptors();
    EXPECT_EQ(comm->OpenComm(1, 9600, 0, 0), cComm::Failed);
    EXPECT_FALSE(comm->PortOpen());
    EXPECT_FALSE(timer.isEnabled());
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(PortFault, DeviceThatVanishesAfterTheListingFailsCleanly) {
    auto pty = std::make_unique<Pty>();
    const QString link = dir.filePath(QStringLiteral("module"));
    ASSERT_TRUE(QFile::link(QString::fromStdString(pty->slavePath()), link));
    auto comm = commFor(PortMap({{2, link}}));
    std::vector<std::int32_t> ports;
    ASSERT_EQ(comm->GetComPortList(ports), 1);

    pty.reset();
    QFile::remove(link);
    const int before = openDescriptors();
    EXPECT_EQ(comm->OpenComm(2, 9600, 0, 0), cComm::Failed);
    EXPECT_FALSE(comm->PortOpen());
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(PortFault, AThousandOpensAndClosesLeaveNoDescriptorBehind) {
    Pty pty;
    auto comm = commFor(PortMap({{3, QString::fromStdString(pty.slavePath())}}));
    ASSERT_EQ(comm->OpenComm(3, 9600, 0, 0), cComm::Opened);
    comm->CloseComm();
    const int before = openDescriptors();
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(comm->OpenComm(3, i % 2 ? 9600 : 115200, i % 2, i % 3), cComm::Opened) << i;
        comm->CloseComm();
    }
    EXPECT_EQ(openDescriptors(), before);
}

} // namespace
