// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/QtSerialLibrary.h"

#include "platform/PortName.h"
#include "platform/SerialCodes.h"

#include <QFileInfo>
#include <QSerialPort>

#include <optional>
#include <termios.h>
#include <utility>

namespace {

// A pseudo-terminal keeps no modem lines and of the parity only PARODD: the layer
// accepts those settings as made, so that a simulated module can stand in on every line
// setting.
bool isPseudoTerminal(const QString& device) {
    return QFileInfo(device).canonicalFilePath().startsWith(QLatin1String("/dev/pts/"));
}

// Bounds what a chattering line can pile up between two polls; past this the
// kernel's own buffer holds the rest and the sender is slowed, not our memory.
constexpr qint64 kReadBufferBytes = 64 * 1024;

// The parity bits of a line mode; none for a combination the library lacks.
std::optional<QSerialPort::Parity> parityOf(int mode) {
    using namespace serialcodes;
    static const std::pair<int, QSerialPort::Parity> kParities[] = {
        {kParityNone, QSerialPort::NoParity},
        {kParityOdd, QSerialPort::OddParity},
        {kParityEven, QSerialPort::EvenParity},
        {kParityMark, QSerialPort::MarkParity},
        {kParitySpace, QSerialPort::SpaceParity}};
    for (const auto& [code, parity] : kParities) {
        if ((mode & kParityMask) == code) {
            return parity;
        }
    }
    return std::nullopt;
}

// Qt's no parity clears PARENB only. A pseudo-terminal keeps PARODD alone of the parity
// flags, so a line that was odd before would still read as odd to a module behind it.
bool clearOddParityFlag(const QSerialPort& serial) {
    termios line{};
    if (::tcgetattr(serial.handle(), &line) != 0) {
        return false;
    }
    line.c_cflag &= ~static_cast<tcflag_t>(PARODD);
    return ::tcsetattr(serial.handle(), TCSANOW, &line) == 0;
}

// A pseudo-terminal drops PARENB, so that the line would read as having no parity
// to a module behind it whichever parity was set; input parity checking (INPCK,
// as libmodbus sets it with a parity) stays, and says that a parity is on.
bool markParityOnPseudoTerminal(const QSerialPort& serial, bool parityOn) {
    termios line{};
    if (::tcgetattr(serial.handle(), &line) != 0) {
        return false;
    }
    if (parityOn) {
        line.c_iflag |= INPCK;
    } else {
        line.c_iflag &= ~static_cast<tcflag_t>(INPCK);
    }
    return ::tcsetattr(serial.handle(), TCSANOW, &line) == 0;
}

// Until the first sio_SetWriteTimeouts.
constexpr int kDefaultWriteTimeoutMs = 500;

} // namespace

QtSerialLibrary::QtSerialLibrary(PortMap map, QObject* parent)
    : QObject(parent), map_(std::move(map)) {}

QtSerialLibrary::~QtSerialLibrary() = default;

QtSerialLibrary::OpenPort* QtSerialLibrary::find(int port) {
    auto it = ports_.find(port);
    if (it == ports_.end() || !it->second.serial->isOpen()) {
        return nullptr;
    }
    return &it->second;
}

int QtSerialLibrary::sio_open(int port) {
    const QString device = PortName(map_, port);
    if (device.isEmpty()) {
        return kBadPort;
    }
    if (ports_.count(port) != 0) {
        return kOpenFailed;
    }
    // Opened by the device's own path, links resolved, so that Qt's lock file names the
    // device itself and tmctl, which resolves links as well, finds the port taken by
    // whichever name it is given (/dev/serial/by-id/... or /dev/ttyUSB0).
    const QString real = QFileInfo(device).canonicalFilePath();
    auto serial = std::make_unique<QSerialPort>();
    serial->setPortName(real.isEmpty() ? device : real);
    if (!serial->open(QIODevice::ReadWrite)) {
        return kOpenFailed;
    }
    serial->setReadBufferSize(kReadBufferBytes);
    QSerialPort* raw = serial.get();
    // An unplugged adapter, or a simulator that went away, leaves a descriptor
    // that reports ready forever (Qt says ResourceError, or ReadError for a
    // terminal that hung up: ready, yet reading nothing); closing it ends the
    // storm, and the poll then reads nothing until the port is opened again.
    connect(raw, &QSerialPort::errorOccurred, this, [raw](QSerialPort::SerialPortError error) {
        const bool gone = error == QSerialPort::ResourceError || error == QSerialPort::ReadError;
        if (gone && raw->isOpen()) {
            raw->close();
        }
    });
    ports_[port] = OpenPort{std::move(serial), isPseudoTerminal(device), kDefaultWriteTimeoutMs};
    return 0;
}

int QtSerialLibrary::sio_close(int port) {
    auto it = ports_.find(port);
    if (it == ports_.end()) {
        return kNotOpen;
    }
    std::unique_ptr<QSerialPort> serial = std::move(it->second.serial);
    ports_.erase(it);
    serial->disconnect(this);
    serial->close();
    return 0;
}

int QtSerialLibrary::sio_ioctl(int port, int baudCode, int mode) {
    OpenPort* p = find(port);
    if (!p) {
        return kNotOpen;
    }
    using namespace serialcodes;
    if (baudCode < 0 || baudCode >= static_cast<int>(kBaudRates.size())) {
        return kBadParameter;
    }
    const std::optional<QSerialPort::Parity> parity = parityOf(mode);
    if (!parity) {
        return kBadParameter;
    }
    const auto dataBits = static_cast<QSerialPort::DataBits>(5 + (mode & kDataMask));
    const auto stopBits = (mode & kStopMask) ? QSerialPort::TwoStop : QSerialPort::OneStop;

    QSerialPort& s = *p->serial;
    const bool lineOk = s.setBaudRate(kBaudRates[static_cast<std::size_t>(baudCode)]) &&
                        s.setDataBits(dataBits) && s.setStopBits(stopBits);
    const bool parityOk =
        (s.setParity(*parity) || p->pseudoTerminal) &&
        (*parity != QSerialPort::NoParity || clearOddParityFlag(s)) &&
        (!p->pseudoTerminal || markParityOnPseudoTerminal(s, *parity != QSerialPort::NoParity));
    return lineOk && parityOk ? 0 : kSetFailed;
}

int QtSerialLibrary::sio_flowctrl(int port, int mode) {
    OpenPort* p = find(port);
    if (!p) {
        return kNotOpen;
    }
    using namespace serialcodes;
    QSerialPort::FlowControl flow = QSerialPort::NoFlowControl;
    if (mode & kFlowHardware) {
        flow = QSerialPort::HardwareControl;
    } else if (mode & kFlowSoftware) {
        flow = QSerialPort::SoftwareControl;
    }
    return p->serial->setFlowControl(flow) ? 0 : kSetFailed;
}

int QtSerialLibrary::sio_DTR(int port, int value) {
    OpenPort* p = find(port);
    if (!p) {
        return kNotOpen;
    }
    return p->serial->setDataTerminalReady(value != 0) || p->pseudoTerminal ? 0 : kSetFailed;
}

int QtSerialLibrary::sio_RTS(int port, int value) {
    OpenPort* p = find(port);
    if (!p) {
        return kNotOpen;
    }
    return p->serial->setRequestToSend(value != 0) || p->pseudoTerminal ? 0 : kSetFailed;
}

int QtSerialLibrary::sio_getbaud(int port) {
    OpenPort* p = find(port);
    return p ? p->serial->baudRate() : kNotOpen;
}

int QtSerialLibrary::sio_SetWriteTimeouts(int port, int timeoutMs) {
    OpenPort* p = find(port);
    if (!p) {
        return kNotOpen;
    }
    p->writeTimeoutMs = timeoutMs;
    return 0;
}

int QtSerialLibrary::sio_GetWriteTimeouts(int port, std::int32_t& timeoutMs) {
    OpenPort* p = find(port);
    if (!p) {
        return kNotOpen;
    }
    timeoutMs = p->writeTimeoutMs;
    return 0;
}

int QtSerialLibrary::sio_write(int port, const std::uint8_t* buf, int len) {
    OpenPort* p = find(port);
    if (!p || len < 0) {
        return kNotOpen;
    }
    QSerialPort& s = *p->serial;
    const qint64 written = s.write(reinterpret_cast<const char*>(buf), len);
    if (written < 0) {
        return kSetFailed;
    }
    while (s.isOpen() && s.bytesToWrite() > 0) {
        if (!s.waitForBytesWritten(p->writeTimeoutMs)) {
            return kWriteTimedOut;
        }
    }
    return static_cast<int>(written);
}

int QtSerialLibrary::sio_read(int port, std::uint8_t* buf, int len) {
    OpenPort* p = find(port);
    if (!p || len <= 0) {
        return kNotOpen;
    }
    QSerialPort& s = *p->serial;
    // Take what the kernel already holds without waiting for the event loop's
    // notifier, so a poll sees every byte that has arrived by its tick.
    if (s.bytesAvailable() < len) {
        s.waitForReadyRead(0);
    }
    if (!s.isOpen()) {
        return kNotOpen;
    }
    return static_cast<int>(s.read(reinterpret_cast<char*>(buf), len));
}
