// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "serial/cComm.h"

#include "platform/SerialLibrary.h"
#include "platform/TickCounter.h"
#include "platform/Timer.h"
#include "serial/Global.h"

#include <algorithm>
#include <cmath>

namespace {

// Time-out of a write made while the line runs at rateBps: 3 ms a byte for
// programming (100 ms floor), 512 bit-times-of-a-ms for a frame (512 ms at
// 9600 bit/s, 1707 ms at 300). A rate of 0 or less has no byte time: the floors.
std::int32_t settleTimeoutMs(int rateBps) {
    if (rateBps <= 0) {
        return 100;
    }
    const auto perByte = std::max<long>(1, std::lrint(1000.0 / rateBps));
    return std::max<std::int32_t>(100, static_cast<std::int32_t>(perByte * 3));
}

std::int32_t sendTimeoutMs(int rateBps) {
    if (rateBps <= 0) {
        return 512;
    }
    const double perByte = std::max(1.0, 1000.0 / rateBps);
    return static_cast<std::int32_t>(std::lrint(perByte * 256 * 2));
}

} // namespace

cComm::cComm(SerialLibrary& library, TickCounter& ticks, QObject* parent)
    : QObject(parent), library_(library), ticks_(ticks), readChunk_(kReadChunkBytes, 0),
      receiveBuffer_(kReceiveBufferBytes, 0) {
    Global::InitParamTables();
}

cComm::~cComm() {
    if (oTimer_) {
        oTimer_->setEnabled(false);
    }
    CloseComm();
}

void cComm::InitObject(Timer& oFrmTimer) {
    oFrmTimer.setEnabled(false);
    oFrmTimer.setInterval(kPollPeriod);
    if (oTimer_) {
        disconnect(oTimer_, nullptr, this, nullptr);
    }
    oTimer_ = &oFrmTimer;
    connect(oTimer_, &Timer::tick, this, &cComm::poll);
}

std::int32_t cComm::GetComPortList(std::vector<std::int32_t>& outComPortList) {
    outComPortList.assign(kPortListSize, 0);
    std::int32_t count = 0;
    for (int n = 1; n <= kPortListSize; ++n) {
        if (library_.sio_open(n) == 0) {
            outComPortList[static_cast<std::size_t>(count++)] = n;
        }
        library_.sio_close(n);
    }
    return count;
}

std::int32_t cComm::OpenComm(std::int32_t ComPort, std::int32_t Baudrate, std::int32_t StopBit,
                             std::int32_t Parity) {
    if (settings_.portOpen) {
        return AlreadyOpen;
    }
    settings_.portNumber = ComPort;
    settings_.baudCode = static_cast<std::int16_t>(Global::BaudToCode(Baudrate));
    if (StopBit == 0) {
        settings_.stopBitsCode = serialcodes::kStop1;
    } else if (StopBit == 1) {
        settings_.stopBitsCode = serialcodes::kStop2;
    }
    if (Parity == 0) {
        settings_.parityCode = serialcodes::kParityNone;
    } else if (Parity == 1) {
        settings_.parityCode = serialcodes::kParityOdd;
    } else if (Parity == 2) {
        settings_.parityCode = serialcodes::kParityEven;
    }
    if (settings_.baudCode == -1) {
        return NoBaudCode;
    }
    if (oTimer_) {
        oTimer_->setEnabled(false);
    }
    if (library_.sio_open(settings_.portNumber) != 0) {
        library_.sio_close(settings_.portNumber);
        return Failed;
    }
    if (!ApplySettings()) {
        library_.sio_close(settings_.portNumber);
        return Failed;
    }
    settings_.portOpen = true;
    if (oTimer_) {
        oTimer_->setEnabled(true);
    }
    return Opened;
}

bool cComm::ApplySettings() {
    const int port = settings_.portNumber;
    const int mode = settings_.parityCode | settings_.dataBitsCode | settings_.stopBitsCode;
    const int flow = (settings_.hardwareFlow == 1 ? serialcodes::kFlowHardware : 0) |
                     (settings_.softwareFlow == 1 ? serialcodes::kFlowSoftware : 0);
    if (library_.sio_ioctl(port, settings_.baudCode, mode) != 0) {
        return false;
    }
    if (library_.sio_flowctrl(port, flow) != 0) {
        return false;
    }
    if (library_.sio_DTR(port, settings_.dtr) != 0) {
        return false;
    }
    if (settings_.hardwareFlow == 0 && library_.sio_RTS(port, settings_.rts) != 0) {
        return false;
    }
    library_.sio_SetWriteTimeouts(port, settleTimeoutMs(library_.sio_getbaud(port)));
    return true;
}

void cComm::CloseComm() {
    library_.sio_close(settings_.portNumber);
    settings_.portOpen = false;
}

void cComm::SendData(const ByteArray& arrData) {
    const int port = settings_.portNumber;
    std::int32_t saved = 0;
    library_.sio_GetWriteTimeouts(port, saved);
    library_.sio_SetWriteTimeouts(port, sendTimeoutMs(library_.sio_getbaud(port)));
    lastWriteResult_ = library_.sio_write(port, arrData.data(), static_cast<int>(arrData.size()));
    library_.sio_SetWriteTimeouts(port, saved);
    emit OnSend(arrData);
}

ByteArray cComm::GetData() {
    const auto len = static_cast<std::size_t>(std::max<std::int32_t>(1, dataLen_));
    ByteArray copy(receiveBuffer_.begin(), receiveBuffer_.begin() + static_cast<long>(len));
    dataLen_ = 0;
    return copy;
}

void cComm::poll() {
    const int n = library_.sio_read(settings_.portNumber, readChunk_.data(),
                                    static_cast<int>(kReadChunkBytes));
    lastReadCount_ = n;
    if (n > 0) {
        const auto got = std::min<std::size_t>(static_cast<std::size_t>(n), kReadChunkBytes);
        // A full buffer keeps the frame's start; what overflows is dropped, and
        // the frame's CRC then fails rather than memory growing with a noisy line.
        const std::size_t room = kReceiveBufferBytes - static_cast<std::size_t>(dataLen_);
        const std::size_t kept = std::min(got, room);
        std::copy_n(readChunk_.begin(), kept, receiveBuffer_.begin() + dataLen_);
        dataLen_ += static_cast<std::int32_t>(kept);
        droppedBytes_ += got - kept;
        idle_ = false;
        lastReceiveTick_ = ticks_.now();
    }
    if (!idle_) {
        // Unsigned difference: correct across the counter's wrap every 49.7 days.
        const std::uint32_t quiet = ticks_.now() - lastReceiveTick_;
        if (quiet > static_cast<std::uint32_t>(kSilenceTimeout.count())) {
            idle_ = true;
            emit OnComm();
        }
    }
}
