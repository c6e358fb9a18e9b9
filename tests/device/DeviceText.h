// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "modbus/ByteArray.h"
#include "modbus/FrameCodec.h"

// Frames written as their frame text: "01 03 00 28 00 01".
inline ByteArray Hex(const char* text) {
    return GetByteArrForHexString(text, " ");
}

// The frame text's bytes with their CRC appended.
inline ByteArray Framed(const char* text) {
    return AppendCrc(Hex(text));
}
