// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "console/PortAccess.h"
#include "modbus/ByteArray.h"

#include <QString>

#include <cstdint>

// The plain lines that the monitor adds after the frames, where the hex alone
// would leave the user guessing: why a port did not open, that a station did
// not answer, what a refusal means.
namespace MonitorNotes {

// The request as the window's buttons name it: "读取所有温度", "设置通道2偏移值",
// "重启模块"; "请求" for a frame the module's table does not know.
QString RequestName(const ByteArray& request);

// The station of the request and the request, with nothing come back.
QString NoReplyLine(const ByteArray& request);

// An exception reply's code and its meaning: "异常应答 03：非法数据值".
QString ExceptionLine(std::uint8_t code);

// Why port `port` ("COM3") at `baudRate` did not open, the device behind it
// asked through `facts`: a rate without a PC line, another program holding the
// lock, no permission, no device, a gateway not reached. `device` is empty
// where no map names one.
QString OpenFailureLine(const QString& port, const QString& device, int baudRate,
                        const PortAccess::Facts& facts);

} // namespace MonitorNotes
