// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "link/Fault.h"
#include "link/Flag.h"
#include "link/FrameLink.h"
#include "link/Line.h"
#include "link/PortLock.h"

#include <chrono>
#include <memory>
#include <string>

struct _modbus;

namespace links {

// The serial link on libmodbus: synchronous calls with no event loop, and replies
// cut by their announced length rather than by waiting for silence, so a read
// takes the wire time and the module's turnaround and nothing more. Requests go
// out raw and replies come back whole, so that their bytes can be shown.
class LibModbusLink : public FrameLink {
public:
    // Opens and programs the port, honouring the lock that the console and other
    // Qt programs take; throws LinkError when it is absent, busy or not ours.
    // A raised `stop` ends the link before its next request; a request under way
    // waits out its reply time-out (79 ms at 9600) and, at most, the one frame on
    // the line past it: a device that streams without pause keeps it no longer.
    // The lock tells `wayIn`.
    LibModbusLink(const std::string& device, const Line& line, std::chrono::milliseconds timeout,
                  const Flag* stop = nullptr, const std::string& wayIn = {});
    ~LibModbusLink() override;
    LibModbusLink(const LibModbusLink&) = delete;
    LibModbusLink& operator=(const LibModbusLink&) = delete;

protected:
    Outcome transact(const ByteArray& request) override;

private:
    void prepare(int station);
    void setResponseTimeout(std::chrono::microseconds wait);
    // Silence or a garbled answer as the result; a port fault thrown.
    NoReply noReplyOrFail(int station, int error) const;

    const Flag* stop_;
    std::unique_ptr<PortLock> lock_;
    _modbus* ctx_ = nullptr;
};

// Why a port did not open, from the error number: not found, not permitted (with
// the dialout hint, or what the unit needs when systemd runs us), busy, not a
// serial port.
LinkError openError(const std::string& device, int error);
LinkError openError(const std::string& device, int error, bool underSystemd);
// Whether systemd started this process (INVOCATION_ID or NOTIFY_SOCKET set).
bool underSystemd();

} // namespace links
