// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "modbus/ByteArray.h"

#include <string_view>

// The frame text's bytes with their CRC appended: "01 03 00 28 00 01" gives
// 01 03 00 28 00 01 04 02. Empty when the text is not frame text.
ByteArray FrameWithCrc(std::string_view frameText);
