// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/LibModbusLink.h"

#include "link/SerialDevice.h"
#include "link/Transaction.h"
#include "link/WaitingBytes.h"
#include "modbus/FrameCodec.h"

#include <modbus/modbus.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace links {

namespace {

timeval toTimeval(std::chrono::microseconds us) {
    return {static_cast<decltype(timeval::tv_sec)>(us.count() / 1000000),
            static_cast<decltype(timeval::tv_usec)>(us.count() % 1000000)};
}

char parityLetter(Parity parity) {
    static constexpr std::array<char, 3> kLetters{'N', 'O', 'E'};
    return kLetters.at(static_cast<std::size_t>(parity));
}

} // namespace

bool underSystemd() {
    return std::getenv("INVOCATION_ID") != nullptr || std::getenv("NOTIFY_SOCKET") != nullptr;
}

LinkError openError(const std::string& device, int error) {
    return openError(device, error, underSystemd());
}

LinkError openError(const std::string& device, int error, bool underSystemd) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return {Fault::PortNotFound, "port " + device + " not found"};
    case EACCES:
    case EPERM:
        // A unit's DynamicUser has no login to add to a group, and its DevicePolicy
        // hides a device class it does not allow whatever the groups.
        if (underSystemd) {
            return {Fault::PortNotPermitted,
                    "no permission to open " + device +
                        ": the service's unit needs the port's group in SupplementaryGroups= "
                        "(dialout) and the port in DeviceAllow= (DeviceAllow=" +
                        device + " rw); add them with systemctl edit and restart it"};
        }
        return {Fault::PortNotPermitted,
                "no permission to open " + device +
                    ": add yourself to the dialout group (sudo usermod -aG dialout $USER) and "
                    "log in again"};
    case EBUSY:
        return {Fault::PortBusy, "port " + device + " is busy"};
    case ENOTTY:
    case EINVAL:
        return {Fault::Refused, device + " is not a serial port"};
    default:
        return {Fault::Refused, "cannot open " + device + ": " + std::strerror(error)};
    }
}

LibModbusLink::LibModbusLink(const std::string& device, const Line& line,
                             std::chrono::milliseconds timeout, const Flag* stop,
                             const std::string& wayIn)
    : FrameLink(device, line, timeout), stop_(stop) {
    if (!pcCanRun(line.baud)) {
        throw LinkError(Fault::Invalid,
                        std::to_string(line.baud) + " baud: a PC line cannot run it");
    }
    requireDevice(device);
    lock_ = std::make_unique<PortLock>(device, wayIn);
    ctx_ = modbus_new_rtu(systemDeviceName(device).c_str(), line.baud, parityLetter(line.parity), 8,
                          line.stopBits);
    if (ctx_ == nullptr) {
        throw openError(device, errno);
    }
    if (modbus_connect(ctx_) != 0) {
        const LinkError why = lastOpenError(device);
        modbus_free(ctx_);
        ctx_ = nullptr;
        throw why;
    }
    setResponseTimeout(timeout);
    const timeval wait = toTimeval(timeout);
    // A reply that stalls half-way gets the same patience as one that starts late.
    modbus_set_byte_timeout(ctx_, static_cast<std::uint32_t>(wait.tv_sec),
                            static_cast<std::uint32_t>(wait.tv_usec));
}

void LibModbusLink::setResponseTimeout(std::chrono::microseconds wait) {
    const timeval value = toTimeval(wait);
    modbus_set_response_timeout(ctx_, static_cast<std::uint32_t>(value.tv_sec),
                                static_cast<std::uint32_t>(value.tv_usec));
}

LibModbusLink::~LibModbusLink() {
    if (ctx_ != nullptr) {
        modbus_close(ctx_);
        modbus_free(ctx_);
    }
}

void LibModbusLink::prepare(int station) {
    modbus_set_slave(ctx_, station);
    // A late reply to an earlier request must not be taken for this one's; it is
    // shown before it goes, a frame's worth at most, and the flush takes the rest
    // unread: a device that streams without pause is never read to its end.
    show(FrameTap::Kind::Late, takeWaitingBytes(modbus_get_socket(ctx_)).bytes);
    modbus_flush(ctx_);
}

NoReply LibModbusLink::noReplyOrFail(int station, int error) const {
    if (error == ETIMEDOUT) {
        return silence(station);
    }
    if (error == EMBBADCRC || error == EMBBADDATA || error == EMBBADEXC || error == EMBMDATA ||
        error == EMBBADSLAVE) {
        return garbled(station, modbus_strerror(error));
    }
    const LineFault fault = lastLineFault(error);
    throw LinkError(Fault::PortLost,
                    "port " + port() + (fault.gone ? " vanished: " : " failed: ") + fault.words);
}

FrameLink::Outcome LibModbusLink::transact(const ByteArray& request) {
    const int station = request.front();
    if (stop_ != nullptr && stop_->raised()) {
        throw LinkError(Fault::Stopped, "stopped before a request on " + port());
    }
    prepare(station);
    // libmodbus appends the CRC itself.
    show(FrameTap::Kind::Sent, AppendCrc(request));
    // Cleared, since libmodbus leaves it as it was when a Windows call fails.
    errno = 0;
    if (modbus_send_raw_request(ctx_, request.data(), static_cast<int>(request.size())) < 0) {
        return noReplyOrFail(station, errno);
    }
    std::array<std::uint8_t, MODBUS_RTU_MAX_ADU_LENGTH> reply{};
    const auto sent = std::chrono::steady_clock::now();
    errno = 0;
    int length = modbus_receive_confirmation(ctx_, reply.data());
    int error = errno;
    // A reply to an earlier request that came after its time-out, and so after this
    // request went out, is not this one's: shown as late, and this station's reply is
    // still awaited while its time lasts. Taken for this one's, it failed this station,
    // and the next station took this one's reply in turn, to the end of the round.
    // The wait goes on for what is left of the time-out, not a whole one again: a
    // reply later than that is as late as any.
    bool shortened = false;
    while (length == 0 && reply[0] != station) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            timeout() - (std::chrono::steady_clock::now() - sent));
        if (left <= std::chrono::microseconds::zero()) {
            break;
        }
        // Each pass takes one frame, and a device may stream frames without end.
        if (stop_ != nullptr && stop_->raised()) {
            setResponseTimeout(timeout());
            throw LinkError(Fault::Stopped, "stopped while waiting for " + port());
        }
        show(FrameTap::Kind::Late,
             std::span(reply.data(), std::min(rtuReplyLength(reply), reply.size())));
        setResponseTimeout(left);
        shortened = true;
        errno = 0;
        length = modbus_receive_confirmation(ctx_, reply.data());
        error = errno;
    }
    if (shortened) {
        setResponseTimeout(timeout());
    }
    if (length > 0) {
        return rtuReply(station, std::span(reply.data(), static_cast<std::size_t>(length)));
    }
    // libmodbus has read the whole frame by its announced length but gives none for
    // one with a bad CRC, nor for one from another station (whose CRC it leaves
    // unchecked): the length follows from the frame.
    if (length == 0 || error == EMBBADCRC) {
        return rtuReply(station,
                        std::span(reply.data(), std::min(rtuReplyLength(reply), reply.size())));
    }
    return noReplyOrFail(station, error);
}

} // namespace links
