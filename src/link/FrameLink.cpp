// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "link/FrameLink.h"

#include "device/Requests.h"
#include "link/Transaction.h"
#include "modbus/FrameCodec.h"

#include <modbus/modbus.h>

namespace links {

namespace {

constexpr std::size_t kCrcBytes = 2;

// "station 5", "the broadcast address".
std::string stationName(int station) {
    return station == device::kBroadcastStation ? std::string("the broadcast address")
                                                : "station " + std::to_string(station);
}

std::string exceptionMeaning(int code) {
    // libmodbus names the exceptions it defines; for 9 and past 11 it has no name.
    const bool named = code >= MODBUS_EXCEPTION_ILLEGAL_FUNCTION && code < MODBUS_EXCEPTION_MAX &&
                       code != MODBUS_EXCEPTION_NOT_DEFINED;
    return named ? modbus_strerror(static_cast<int>(MODBUS_ENOBASE) + code) : "unknown exception";
}

LinkError refusal(int station, int code) {
    return LinkError(Fault::Exception,
                     stationName(station) + " refused the request: exception " +
                         std::to_string(code) + " (" + exceptionMeaning(code) + ")",
                     code);
}

Written written(const std::vector<std::uint16_t>&) {
    return {};
}

} // namespace

Reply<std::vector<std::uint16_t>> FrameLink::exchange(const ByteArray& request) {
    const int station = request.front();
    const Outcome outcome = transact(request);
    if (const auto* none = std::get_if<NoReply>(&outcome)) {
        return *none;
    }
    const ReplyCheck check = checkReply(request, std::get<ByteArray>(outcome));
    if (check.exception == MODBUS_EXCEPTION_GATEWAY_PATH ||
        check.exception == MODBUS_EXCEPTION_GATEWAY_TARGET) {
        // A gateway's word for a module that did not answer it: silence, as on a
        // serial line, so that scan and watch take it as they take silence.
        return NoReply{"no reply from " + stationName(station) + " through " + port_ +
                       ": the gateway answered exception " + std::to_string(check.exception) +
                       " (" + exceptionMeaning(check.exception) + ")"};
    }
    if (check.exception != 0) {
        throw refusal(station, check.exception);
    }
    if (check.error != 0) {
        return garbled(station, modbus_strerror(check.error));
    }
    return check.values;
}

Reply<std::vector<std::uint16_t>> FrameLink::readRegisters(int station, std::uint16_t first,
                                                           int count) {
    return exchange(readRequest(station, first, count));
}

Reply<Written> FrameLink::writeRegister(int station, std::uint16_t address, std::uint16_t value) {
    return exchange(writeRegisterRequest(station, address, value)).then(written);
}

Reply<Written> FrameLink::writeRegisters(int station, std::uint16_t first,
                                         std::span<const std::uint16_t> values) {
    return exchange(writeRegistersRequest(station, first, values)).then(written);
}

Reply<std::vector<std::uint16_t>> FrameLink::probe() {
    return exchange(device::ProbeRequest());
}

Reply<ByteArray> ModbusLink::forward(const ByteArray& request) {
    return NoReply{"this link forwards no request to station " + std::to_string(request.front())};
}

Reply<ByteArray> FrameLink::forward(const ByteArray& request) {
    Outcome outcome = transact(request);
    if (auto* none = std::get_if<NoReply>(&outcome)) {
        return std::move(*none);
    }
    return std::move(std::get<ByteArray>(outcome));
}

FrameLink::Outcome FrameLink::rtuReply(int station, std::span<const std::uint8_t> frame) const {
    const bool intact = CheckCRC(frame, static_cast<int>(frame.size()));
    show(FrameTap::Kind::Received, frame, intact ? "" : "bad CRC");
    if (!intact) {
        return garbled(station, modbus_strerror(EMBBADCRC));
    }
    return ByteArray(frame.begin(), frame.end() - kCrcBytes);
}

NoReply FrameLink::silence(int station) const {
    return {"no reply from " + stationName(station) + " on " + port_ + " (" + describe(line_) +
            ") within " + std::to_string(timeout_.count()) + " ms"};
}

NoReply FrameLink::garbled(int station, const std::string& fault) const {
    return {"no valid reply from " + stationName(station) + " on " + port_ + " (" +
                describe(line_) + "): " + fault,
            true, fault};
}

void FrameLink::show(FrameTap::Kind kind, std::span<const std::uint8_t> bytes,
                     std::string_view fault) const {
    if (tap_ != nullptr && !bytes.empty()) {
        tap_->frame(kind, bytes, fault);
    }
}

} // namespace links
