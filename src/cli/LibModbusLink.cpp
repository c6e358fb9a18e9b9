#include "cli/LibModbusLink.h"

#include "cli/Exit.h"
#include "device/Requests.h"

#include <modbus/modbus.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace cli {

namespace {

constexpr std::uint8_t kExceptionFlag = 0x80;

timeval toTimeval(std::chrono::milliseconds ms) {
    return {static_cast<time_t>(ms.count() / 1000),
            static_cast<suseconds_t>((ms.count() % 1000) * 1000)};
}

char parityLetter(Parity parity) {
    static constexpr std::array<char, 3> kLetters{'N', 'O', 'E'};
    return kLetters.at(static_cast<std::size_t>(parity));
}

} // namespace

std::string openFailure(const std::string& device, int error) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return "port " + device + " not found";
    case EACCES:
    case EPERM:
        return "no permission to open " + device +
               ": add yourself to the dialout group (sudo usermod -aG dialout $USER) and log "
               "in again";
    case EBUSY:
        return "port " + device + " is busy";
    case ENOTTY:
    case EINVAL:
        return device + " is not a serial port";
    default:
        return "cannot open " + device + ": " + std::strerror(error);
    }
}

LibModbusLink::LibModbusLink(const std::string& device, const Line& line,
                             std::chrono::milliseconds timeout)
    : device_(device), line_(line), timeout_(timeout) {
    if (!pcCanRun(line.baud)) {
        throw Failure(Exit::Usage, std::to_string(line.baud) + " baud: a PC line cannot run it");
    }
    if (access(device.c_str(), F_OK) != 0) {
        throw Failure(Exit::Port, openFailure(device, ENOENT));
    }
    lock_ = std::make_unique<PortLock>(device);
    ctx_ = modbus_new_rtu(device.c_str(), line.baud, parityLetter(line.parity), 8, line.stopBits);
    if (ctx_ == nullptr) {
        throw Failure(Exit::Port, openFailure(device, errno));
    }
    if (modbus_connect(ctx_) != 0) {
        const int error = errno;
        modbus_free(ctx_);
        ctx_ = nullptr;
        throw Failure(Exit::Port, openFailure(device, error));
    }
    const timeval wait = toTimeval(timeout);
    modbus_set_response_timeout(ctx_, static_cast<std::uint32_t>(wait.tv_sec),
                                static_cast<std::uint32_t>(wait.tv_usec));
    // A reply that stalls half-way gets the same patience as one that starts late.
    modbus_set_byte_timeout(ctx_, static_cast<std::uint32_t>(wait.tv_sec),
                            static_cast<std::uint32_t>(wait.tv_usec));
}

LibModbusLink::~LibModbusLink() {
    if (ctx_ != nullptr) {
        modbus_close(ctx_);
        modbus_free(ctx_);
    }
}

void LibModbusLink::prepare(int station) {
    modbus_set_slave(ctx_, station);
    // A late reply to an earlier request must not be taken for this one's.
    modbus_flush(ctx_);
}

namespace {

std::string stationName(int station) {
    return station == MODBUS_BROADCAST_ADDRESS ? std::string("the broadcast address")
                                               : "station " + std::to_string(station);
}

std::string exceptionMeaning(int code) {
    // libmodbus names the exceptions it defines; for 9 and past 11 it has no name.
    const bool named = code >= MODBUS_EXCEPTION_ILLEGAL_FUNCTION && code < MODBUS_EXCEPTION_MAX &&
                       code != MODBUS_EXCEPTION_NOT_DEFINED;
    return named ? modbus_strerror(static_cast<int>(MODBUS_ENOBASE) + code) : "unknown exception";
}

Failure refusal(int station, int code) {
    return Failure(Exit::Refused, stationName(station) + " refused the request: exception " +
                                      std::to_string(code) + " (" + exceptionMeaning(code) + ")");
}

} // namespace

NoReply LibModbusLink::noReplyOrFail(int station, int error) const {
    const std::string who = stationName(station);
    const std::string where = " on " + device_ + " (" + describe(line_) + ")";
    if (error == ETIMEDOUT) {
        return {"no reply from " + who + where + " within " + std::to_string(timeout_.count()) +
                " ms"};
    }
    if (error > MODBUS_ENOBASE && error <= MODBUS_ENOBASE + MODBUS_EXCEPTION_GATEWAY_TARGET) {
        throw refusal(station, error - MODBUS_ENOBASE);
    }
    if (error == EMBBADCRC || error == EMBBADDATA || error == EMBBADEXC || error == EMBMDATA ||
        error == EMBBADSLAVE) {
        return {"no valid reply from " + who + where + ": " + modbus_strerror(error), true,
                modbus_strerror(error)};
    }
    // A hung-up terminal, a pulled adapter: the device is no longer there.
    const bool gone = error == EIO || error == ECONNRESET || error == ENXIO || error == ENODEV;
    throw Failure(Exit::Port, "port " + device_ + (gone ? " vanished: " : " failed: ") +
                                  modbus_strerror(error));
}

Reply<std::vector<std::uint16_t>> LibModbusLink::readRegisters(int station, std::uint16_t first,
                                                               int count) {
    prepare(station);
    std::vector<std::uint16_t> values(static_cast<std::size_t>(count));
    const int rc = modbus_read_registers(ctx_, first, count, values.data());
    if (rc != count) {
        return noReplyOrFail(station, rc < 0 ? errno : EMBBADDATA);
    }
    return values;
}

Reply<Written> LibModbusLink::writeRegister(int station, std::uint16_t address,
                                            std::uint16_t value) {
    prepare(station);
    if (modbus_write_register(ctx_, address, value) != 1) {
        return noReplyOrFail(station, errno);
    }
    return Written{};
}

Reply<Written> LibModbusLink::writeRegisters(int station, std::uint16_t first,
                                             std::span<const std::uint16_t> values) {
    prepare(station);
    const int count = static_cast<int>(values.size());
    if (modbus_write_registers(ctx_, first, count, values.data()) != count) {
        return noReplyOrFail(station, errno);
    }
    return Written{};
}

Reply<std::vector<std::uint16_t>> LibModbusLink::probe() {
    prepare(MODBUS_BROADCAST_ADDRESS);
    // libmodbus appends the CRC itself.
    const ByteArray request = device::ProbeRequest();
    const int count = device::kProbeRegisters;
    if (modbus_send_raw_request(ctx_, request.data(), static_cast<int>(request.size())) < 0) {
        return noReplyOrFail(MODBUS_BROADCAST_ADDRESS, errno);
    }
    std::array<std::uint8_t, MODBUS_RTU_MAX_ADU_LENGTH> reply{};
    const int length = modbus_receive_confirmation(ctx_, reply.data());
    if (length < 0) {
        return noReplyOrFail(MODBUS_BROADCAST_ADDRESS, errno);
    }
    // Address, function, byte count, the values, CRC (already checked).
    if (length >= 3 && reply[1] == (device::kReadRegisters | kExceptionFlag)) {
        throw refusal(MODBUS_BROADCAST_ADDRESS, reply[2]);
    }
    const int expected = 3 + 2 * count + 2;
    if (length != expected || reply[1] != device::kReadRegisters || reply[2] != 2 * count) {
        return noReplyOrFail(MODBUS_BROADCAST_ADDRESS, EMBBADDATA);
    }
    std::vector<std::uint16_t> values(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        values[static_cast<std::size_t>(i)] =
            static_cast<std::uint16_t>(reply[3 + 2 * i] << 8 | reply[4 + 2 * i]);
    }
    return values;
}

} // namespace cli
