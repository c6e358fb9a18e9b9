// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/win32/Win32SerialLibrary.h"

#include "link/PortChoice.h"
#include "link/SerialDevice.h"
#include "platform/SerialCodes.h"

#include <string>
#include <windows.h>

namespace {

// Until the first sio_SetWriteTimeouts.
constexpr int kDefaultWriteTimeoutMs = 500;

HANDLE handleOf(void* handle) {
    return static_cast<HANDLE>(handle);
}

// The parity byte of a DCB for a line mode's parity bits; -1 for none the
// library has.
int parityOf(int mode) {
    using namespace serialcodes;
    switch (mode & kParityMask) {
    case kParityNone:
        return NOPARITY;
    case kParityOdd:
        return ODDPARITY;
    case kParityEven:
        return EVENPARITY;
    case kParityMark:
        return MARKPARITY;
    case kParitySpace:
        return SPACEPARITY;
    default:
        return -1;
    }
}

// A port without modem lines (a virtual port; under Wine, a pseudo-terminal) says
// it cannot: its line stays as it is, which the module behind it does not mind,
// as the Linux layer accepts it of a pseudo-terminal.
bool setModemLine(void* handle, DWORD function) {
    return EscapeCommFunction(handleOf(handle), function) != 0 ||
           GetLastError() == ERROR_NOT_SUPPORTED;
}

} // namespace

Win32SerialLibrary::~Win32SerialLibrary() {
    for (const auto& [port, open] : ports_) {
        CloseHandle(handleOf(open.handle));
    }
}

Win32SerialLibrary::OpenPort* Win32SerialLibrary::find(int port) {
    const auto it = ports_.find(port);
    return it == ports_.end() ? nullptr : &it->second;
}

bool Win32SerialLibrary::applyTimeouts(const OpenPort& open) {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(open.writeTimeoutMs);
    return SetCommTimeouts(handleOf(open.handle), &timeouts) != 0;
}

int Win32SerialLibrary::sio_open(int port) {
    if (port < 1 || port > 256) {
        return kBadPort;
    }
    if (ports_.count(port) != 0) {
        return kOpenFailed;
    }
    const std::string device = links::systemDeviceName(links::comName(port));
    const HANDLE handle = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return kOpenFailed;
    }
    const OpenPort open{handle, kDefaultWriteTimeoutMs};
    if (!applyTimeouts(open)) {
        CloseHandle(handle);
        return kOpenFailed;
    }
    ports_[port] = open;
    return 0;
}

int Win32SerialLibrary::sio_close(int port) {
    const auto it = ports_.find(port);
    if (it == ports_.end()) {
        return kNotOpen;
    }
    CloseHandle(handleOf(it->second.handle));
    ports_.erase(it);
    return 0;
}

int Win32SerialLibrary::sio_ioctl(int port, int baudCode, int mode) {
    OpenPort* open = find(port);
    if (open == nullptr) {
        return kNotOpen;
    }
    using namespace serialcodes;
    const int parity = parityOf(mode);
    if (baudCode < 0 || baudCode >= static_cast<int>(kBaudRates.size()) || parity < 0) {
        return kBadParameter;
    }
    DCB line{};
    line.DCBlength = sizeof line;
    if (!GetCommState(handleOf(open->handle), &line)) {
        return kSetFailed;
    }
    line.BaudRate = static_cast<DWORD>(kBaudRates[static_cast<std::size_t>(baudCode)]);
    line.ByteSize = static_cast<BYTE>(5 + (mode & kDataMask));
    line.StopBits = (mode & kStopMask) != 0 ? TWOSTOPBITS : ONESTOPBIT;
    line.Parity = static_cast<BYTE>(parity);
    line.fParity = parity != NOPARITY;
    line.fBinary = TRUE;
    return SetCommState(handleOf(open->handle), &line) ? 0 : kSetFailed;
}

int Win32SerialLibrary::sio_flowctrl(int port, int mode) {
    OpenPort* open = find(port);
    if (open == nullptr) {
        return kNotOpen;
    }
    using namespace serialcodes;
    DCB line{};
    line.DCBlength = sizeof line;
    if (!GetCommState(handleOf(open->handle), &line)) {
        return kSetFailed;
    }
    const bool hardware = (mode & kFlowHardware) != 0;
    const bool software = !hardware && (mode & kFlowSoftware) != 0;
    line.fOutxCtsFlow = hardware;
    line.fRtsControl = hardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    line.fOutX = software;
    line.fInX = software;
    return SetCommState(handleOf(open->handle), &line) ? 0 : kSetFailed;
}

int Win32SerialLibrary::sio_DTR(int port, int value) {
    OpenPort* open = find(port);
    if (open == nullptr) {
        return kNotOpen;
    }
    return setModemLine(open->handle, value != 0 ? SETDTR : CLRDTR) ? 0 : kSetFailed;
}

int Win32SerialLibrary::sio_RTS(int port, int value) {
    OpenPort* open = find(port);
    if (open == nullptr) {
        return kNotOpen;
    }
    return setModemLine(open->handle, value != 0 ? SETRTS : CLRRTS) ? 0 : kSetFailed;
}

int Win32SerialLibrary::sio_getbaud(int port) {
    OpenPort* open = find(port);
    if (open == nullptr) {
        return kNotOpen;
    }
    DCB line{};
    line.DCBlength = sizeof line;
    return GetCommState(handleOf(open->handle), &line) ? static_cast<int>(line.BaudRate)
                                                       : kSetFailed;
}

int Win32SerialLibrary::sio_SetWriteTimeouts(int port, int timeoutMs) {
    OpenPort* open = find(port);
    if (open == nullptr) {
        return kNotOpen;
    }
    open->writeTimeoutMs = timeoutMs;
    return applyTimeouts(*open) ? 0 : kSetFailed;
}

int Win32SerialLibrary::sio_GetWriteTimeouts(int port, std::int32_t& timeoutMs) {
    OpenPort* open = find(port);
    if (open == nullptr) {
        return kNotOpen;
    }
    timeoutMs = open->writeTimeoutMs;
    return 0;
}

int Win32SerialLibrary::sio_write(int port, const std::uint8_t* buf, int len) {
    OpenPort* open = find(port);
    if (open == nullptr || len < 0) {
        return kNotOpen;
    }
    DWORD written = 0;
    if (!WriteFile(handleOf(open->handle), buf, static_cast<DWORD>(len), &written, nullptr)) {
        return kSetFailed;
    }
    return static_cast<int>(written) < len ? kWriteTimedOut : static_cast<int>(written);
}

int Win32SerialLibrary::sio_read(int port, std::uint8_t* buf, int len) {
    OpenPort* open = find(port);
    if (open == nullptr || len <= 0) {
        return kNotOpen;
    }
    DWORD got = 0;
    if (!ReadFile(handleOf(open->handle), buf, static_cast<DWORD>(len), &got, nullptr)) {
        return kNotOpen;
    }
    return static_cast<int>(got);
}
