// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/MonitorNotes.h"

#include "device/Quantities.h"
#include "device/Requests.h"
#include "device/ValueChecks.h"
#include "modbus/NetworkPort.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace MonitorNotes {

namespace {

struct QuantityName {
    device::Quantity quantity;
    const char* name;
};

// As the window's frames caption them.
constexpr QuantityName kNames[] = {
    {device::Quantity::Temperature, "温度"},      {device::Quantity::Offset, "偏移值"},
    {device::Quantity::StationAddress, "站地址"}, {device::Quantity::BaudRate, "波特率"},
    {device::Quantity::StopBits, "停止位"},       {device::Quantity::Parity, "校验"},
    {device::Quantity::RandomId, "ID"},
};

struct ExceptionMeaning {
    std::uint8_t code;
    const char* meaning;
};

constexpr ExceptionMeaning kExceptions[] = {
    {0x01, "非法功能"},       {0x02, "非法数据地址"},   {0x03, "非法数据值"},
    {0x04, "从站设备故障"},   {0x05, "确认"},           {0x06, "从站设备忙"},
    {0x08, "存储奇偶性差错"}, {0x0A, "不可用网关路径"}, {0x0B, "网关目标设备响应失败"},
};

constexpr std::size_t kFunction = 1;
constexpr std::size_t kRegisterHigh = 2;
constexpr std::size_t kCountHigh = 4;

std::uint16_t Word(const ByteArray& frame, std::size_t high) {
    return static_cast<std::uint16_t>(frame[high] << 8 | frame[high + 1]);
}

const device::QuantityInfo* QuantityAt(std::uint16_t reg) {
    const auto* row =
        std::find_if(std::begin(device::kQuantities), std::end(device::kQuantities),
                     [reg](const device::QuantityInfo& q) {
                         return reg >= q.firstRegister && reg < q.firstRegister + q.channels;
                     });
    return row == std::end(device::kQuantities) ? nullptr : row;
}

QString NameOf(device::Quantity quantity) {
    const auto* row =
        std::find_if(std::begin(kNames), std::end(kNames),
                     [quantity](const QuantityName& n) { return n.quantity == quantity; });
    return QString::fromUtf8(row->name);
}

// "所有温度" for every channel, "通道2温度" for one of several, "波特率" for the one.
QString Registers(const device::QuantityInfo& q, std::uint16_t reg, int count) {
    const QString name = NameOf(q.key);
    if (q.channels == 1) {
        return name;
    }
    if (count == q.channels && reg == q.firstRegister) {
        return QStringLiteral("所有") + name;
    }
    return QStringLiteral("通道%1").arg(reg - q.firstRegister + 1) + name;
}

} // namespace

QString RequestName(const ByteArray& request) {
    const QString unknown = QStringLiteral("请求");
    if (request.size() < kCountHigh + 2) {
        return unknown;
    }
    const std::uint16_t reg = Word(request, kRegisterHigh);
    const std::uint8_t function = request[kFunction];
    if (function == device::kWriteRegister && reg == device::kRestartRegister) {
        return QStringLiteral("重启模块");
    }
    const device::QuantityInfo* q = QuantityAt(reg);
    if (!q) {
        return unknown;
    }
    switch (function) {
    case device::kReadRegisters:
        return QStringLiteral("读取") + Registers(*q, reg, Word(request, kCountHigh));
    case device::kWriteRegister:
        return QStringLiteral("设置") + Registers(*q, reg, 1);
    case device::kWriteRegisters:
        return QStringLiteral("设置") + Registers(*q, reg, Word(request, kCountHigh));
    default:
        return unknown;
    }
}

QString NoReplyLine(const ByteArray& request) {
    const QString station = request.empty() ? QStringLiteral("?") : QString::number(request[0]);
    return QStringLiteral("站 %1 无应答：%2").arg(station, RequestName(request));
}

QString ExceptionLine(std::uint8_t code) {
    const auto* row = std::find_if(std::begin(kExceptions), std::end(kExceptions),
                                   [code](const ExceptionMeaning& e) { return e.code == code; });
    const QString meaning =
        row == std::end(kExceptions) ? QStringLiteral("未知异常") : QString::fromUtf8(row->meaning);
    return QStringLiteral("异常应答 %1：%2")
        .arg(QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper(), meaning);
}

QString OpenFailureLine(const QString& port, const QString& device, int baudRate,
                        const PortAccess::Facts& facts) {
    const QString failed = QStringLiteral("打开 %1 失败").arg(port);
    if (!device::PcLineRuns(baudRate)) {
        return failed + QStringLiteral("：PC端不支持%1波特率").arg(baudRate);
    }
    if (device.isEmpty()) {
        return failed;
    }
    // A gateway on the network has no lock file, group or device node to ask.
    if (IsNetworkPortName(device.toStdString())) {
        return failed + QStringLiteral("：无法连接 %1").arg(device);
    }
    if (const auto holder = facts.lockHolder(device)) {
        return failed +
               QStringLiteral("：%1 已被其他程序占用（进程 %2 %3，主机 %4）")
                   .arg(device, QString::number(holder->pid), holder->program, holder->host);
    }
    switch (facts.accessError(device)) {
    case EACCES:
        return failed + QStringLiteral("：") +
               PortAccess::PermissionLine(device, facts.owningGroup(device));
    case ENOENT:
        return failed + QStringLiteral("：%1 不存在，请检查连接").arg(device);
    default:
        return failed + QStringLiteral("：%1 无法打开").arg(device);
    }
}

} // namespace MonitorNotes
