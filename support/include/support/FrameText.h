// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "modbus/FrameCodec.h"

#include <QString>

#include <cstdint>
#include <span>

// Frame text as the console's monitor shows it: "01 0A FF".
inline QString FrameText(std::span<const std::uint8_t> frame) {
    return QString::fromStdString(GetHEXString(frame));
}
