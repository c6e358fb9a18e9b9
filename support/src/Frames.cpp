// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/Frames.h"

#include "modbus/FrameCodec.h"

ByteArray FrameWithCrc(std::string_view frameText) {
    ByteArray frame = GetByteArrForHexString(frameText, " ");
    if (frame.empty()) {
        return frame;
    }
    return AppendCrc(std::move(frame));
}
