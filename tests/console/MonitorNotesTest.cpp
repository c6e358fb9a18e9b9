// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/LineShare.h"
#include "support/ConsoleFixture.h"

#include "platform/PortMap.h"

#include <QFile>
#include <QSysInfo>

#include <cerrno>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

using MonitorNotes = ConsoleFixture;

// The monitor's last line.
QString LastLine(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.back().isEmpty()) {
        lines.pop_back();
    }
    return lines.isEmpty() ? QString() : lines.back();
}

struct ExceptionCase {
    const char* hex;
    const char* line;
};

TEST_F(MonitorNotes, AnExceptionReplyIsFollowedByItsCodeAndMeaning) {
    const ExceptionCase cases[] = {
        {"01", "异常应答 01：非法功能"},   {"02", "异常应答 02：非法数据地址"},
        {"03", "异常应答 03：非法数据值"}, {"04", "异常应答 04：从站设备故障"},
        {"06", "异常应答 06：从站设备忙"}, {"0B", "异常应答 0B：网关目标设备响应失败"},
        {"42", "异常应答 42：未知异常"},
    };
    openPort();
    for (const ExceptionCase& c : cases) {
        SCOPED_TRACE(c.hex);
        ui.Command12->click();
        const ByteArray reply = framed(QStringLiteral("01 84 ") + QLatin1String(c.hex));
        lib.deliver(kPort, reply);
        clock.advance(1000ms);
        EXPECT_TRUE(monitor().endsWith(QStringLiteral("接收: \n") + FrameText(reply) +
                                       QStringLiteral("\n") + QString::fromUtf8(c.line) +
                                       QStringLiteral("\n")))
            << monitor().toStdString();
    }
}

TEST_F(MonitorNotes, ASoundReplyGetsNoExplanation) {
    openPort();
    ui.Command8->click();
    lib.deliver(kPort, framed(QStringLiteral("01 03 02 00 FD")));
    clock.advance(2000ms);
    EXPECT_TRUE(monitor().endsWith(QStringLiteral("接收: \n01 03 02 00 FD 79 C5\n")));
}

// The wait for the reply to reading all four channels at the fixture's rate
// (300 bit/s, 8N1) before the line gives up on it.
std::chrono::milliseconds ReadAllWait() {
    return LineShare::ReplyWait(8, 300, 10, 300ms);
}

TEST_F(MonitorNotes, ASilentStationIsNamedWhenTheWaitForItsReplyEnds) {
    openPort();
    ui.Slaveaddr->setText(QStringLiteral("7"));
    ui.Command12->click();
    const QString sent = monitor();
    clock.advance(ReadAllWait() - 1ms);
    EXPECT_EQ(monitor(), sent);
    clock.advance(1ms);
    EXPECT_EQ(monitor(), sent + QStringLiteral("站 7 无应答：读取所有温度\n"));
    clock.advance(10s);
    EXPECT_EQ(monitor().count(QStringLiteral("无应答")), 1);
}

struct SilentCase {
    const char* button;
    const char* request;
};

TEST_F(MonitorNotes, TheSilentRequestIsNamedAsItsButtonSaysIt) {
    const SilentCase cases[] = {
        {"Command8", "读取通道1温度"},   {"Command11", "读取通道4温度"},
        {"Command22", "读取所有偏移值"}, {"Command14", "读取通道2偏移值"},
        {"Command20", "读取站地址"},     {"Command7", "读取波特率"},
        {"Command65", "读取停止位"},     {"Command55", "读取校验"},
        {"Command29", "读取ID"},         {"Command3", "设置通道1偏移值"},
        {"Command19", "设置所有偏移值"}, {"Command21", "设置站地址"},
        {"Command38", "重启模块"},
    };
    openPort();
    for (const SilentCase& c : cases) {
        SCOPED_TRACE(c.button);
        // Values that the writes take, whatever a read before left blank.
        ui.Command24->click();
        ui.fhGPRSaddr->setText(QStringLiteral("1"));
        window->findChild<QPushButton*>(QLatin1String(c.button))->click();
        clock.advance(5s);
        EXPECT_EQ(LastLine(monitor()),
                  QStringLiteral("站 1 无应答：") + QString::fromUtf8(c.request));
    }
}

TEST_F(MonitorNotes, ClosingThePortWhileAReplyIsAwaitedSaysNothingOfASilentStation) {
    openPort();
    ui.Command12->click();
    clock.advance(100ms);
    ui.cmdClosePort->click();
    clock.advance(10s);
    EXPECT_FALSE(monitor().contains(QStringLiteral("无应答")));
}

// Port 3 stands for /dev/ttyUSB0; the facts say why it does not open.
class OpenFailure : public ConsoleFixture {
protected:
    const PortMap map{{{kPort, QStringLiteral("/dev/ttyUSB0")}}};

    QString openAt(const char* rate) {
        portMap = &map;
        lib.openable = {kPort};
        load();
        ui.Combt->setCurrentText(QLatin1String(rate));
        ui.cmdOpenPort->click();
        return LastLine(monitor());
    }
};

TEST_F(OpenFailure, AnotherProgramsLockNamesItsHolder) {
    lockHolder = [](const QString& device) -> std::optional<PortAccess::LockHolder> {
        if (device == QStringLiteral("/dev/ttyUSB0")) {
            return PortAccess::LockHolder{4242, QStringLiteral("tmctl"), QStringLiteral("bench")};
        }
        return std::nullopt;
    };
    portMap = &map;
    lib.openable = {kPort};
    load();
    lib.openable = {};
    ui.cmdOpenPort->click();
    EXPECT_EQ(LastLine(monitor()),
              QStringLiteral(
                  "打开 COM3 失败：/dev/ttyUSB0 已被其他程序占用（进程 4242 tmctl，主机 bench）"));
    EXPECT_FALSE(window->oComm().PortOpen());
    EXPECT_TRUE(ui.cmdOpenPort->isEnabled());
}

struct RefusedCase {
    const char* name;
    int error;
    const char* line;
};

TEST_F(OpenFailure, TheDevicesAnswerSaysWhyWithTheFix) {
    const RefusedCase cases[] = {
        {"no permission", EACCES,
         "打开 COM3 失败：无权访问串口 /dev/ttyUSB0：请将用户加入 uucp 组（sudo usermod -aG uucp "},
        {"gone", ENOENT, "打开 COM3 失败：/dev/ttyUSB0 不存在，请检查连接"},
        {"busy without a lock", EBUSY, "打开 COM3 失败：/dev/ttyUSB0 无法打开"},
    };
    deviceGroup = [](const QString&) { return QStringLiteral("uucp"); };
    lockHolder = [](const QString&) { return std::nullopt; };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The load sees the device as permitted, so that only the open speaks.
        bool opening = false;
        accessError = [&](const QString&) { return opening ? c.error : 0; };
        portMap = &map;
        lib.openable = {kPort};
        load();
        lib.openable = {};
        opening = true;
        const QString before = monitor();
        ui.cmdOpenPort->click();
        EXPECT_EQ(monitor().count(QLatin1Char('\n')), before.count(QLatin1Char('\n')) + 1);
        EXPECT_TRUE(LastLine(monitor()).startsWith(QString::fromUtf8(c.line)))
            << LastLine(monitor()).toStdString();
    }
}

TEST_F(OpenFailure, ARateWithoutAPcLineIsNamed) {
    for (const char* rate : {"43000", "56000"}) {
        SCOPED_TRACE(rate);
        EXPECT_EQ(openAt(rate), QStringLiteral("打开 COM3 失败：PC端不支持%1波特率").arg(rate));
        EXPECT_FALSE(window->oComm().PortOpen());
    }
}

TEST_F(OpenFailure, AGatewayNotReachedIsNotAskedForLocksOrRights) {
    const PortMap gateway{{{kPort, QStringLiteral("tcp://192.0.2.7:502")}}};
    bool asked = false;
    accessError = [&](const QString&) {
        asked = true;
        return ENOENT;
    };
    lockHolder = [&](const QString&) -> std::optional<PortAccess::LockHolder> {
        asked = true;
        return std::nullopt;
    };
    portMap = &gateway;
    lib.openable = {kPort};
    load();
    lib.openable = {};
    asked = false;
    ui.cmdOpenPort->click();
    EXPECT_EQ(LastLine(monitor()), QStringLiteral("打开 COM3 失败：无法连接 tcp://192.0.2.7:502"));
    EXPECT_FALSE(asked);
}

TEST_F(OpenFailure, AnOpenThatWorksAddsNothing) {
    accessError = [](const QString&) { return 0; };
    lockHolder = [](const QString&) { return std::nullopt; };
    portMap = &map;
    lib.openable = {kPort};
    load();
    const QString before = monitor();
    ui.cmdOpenPort->click();
    EXPECT_TRUE(window->oComm().PortOpen());
    EXPECT_EQ(monitor(), before);
}

TEST_F(MonitorNotes, AnAdapterPluggedInLaterThatTheUserMayNotOpenIsNamedOnce) {
    PortMap map({{1, QStringLiteral("/dev/ttyUSB0")}});
    portMap = &map;
    rescanPorts = [&] {
        map = PortMap({{1, QStringLiteral("/dev/ttyUSB0")}, {2, QStringLiteral("/dev/ttyACM0")}});
    };
    accessError = [](const QString& device) {
        return device == QStringLiteral("/dev/ttyACM0") ? EACCES : 0;
    };
    deviceGroup = [](const QString&) { return QStringLiteral("plugdev"); };
    lib.openable = {1};
    load();
    EXPECT_FALSE(monitor().contains(QStringLiteral("无权访问")));
    lib.openable = {1};
    for (int i = 0; i < 2; ++i) {
        ui.ComboPort->showPopup();
        ui.ComboPort->hidePopup();
    }
    EXPECT_EQ(monitor().count(QStringLiteral("无权访问")), 1);
    EXPECT_TRUE(monitor().contains(QStringLiteral(
        "无权访问串口 /dev/ttyACM0：请将用户加入 plugdev 组（sudo usermod -aG plugdev ")));
}

} // namespace

namespace {

// A lock file as tmctl and Qt's serial port write it, in the first lock folder.
TEST(SystemLockHolder, ReadsTheHolderOfALockAndPassesOverAStaleOne) {
    const QString device = QStringLiteral("/dev/tmconsole-test-%1").arg(::getpid());
    QFile lock(QStringLiteral("/var/lock/LCK..tmconsole-test-%1").arg(::getpid()));
    if (!lock.open(QIODevice::WriteOnly)) {
        GTEST_SKIP() << "no lock folder to write in";
    }
    const QString host = QSysInfo::machineHostName();
    lock.write(QStringLiteral("%1\ntmctl\n%2\n").arg(::getpid()).arg(host).toUtf8());
    lock.close();
    EXPECT_EQ(PortAccess::SystemLockHolder(device),
              (PortAccess::LockHolder{::getpid(), QStringLiteral("tmctl"), host}));

    // No process has this id (beyond Linux's largest): the lock is stale.
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
    lock.write(QStringLiteral("99999999\ntmctl\n%1\n").arg(host).toUtf8());
    lock.close();
    EXPECT_EQ(PortAccess::SystemLockHolder(device), std::nullopt);
    lock.remove();
}

} // namespace
