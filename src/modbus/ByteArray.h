// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>
#include <vector>

// Frames, receive buffers and replies: zero-based arrays of unsigned bytes.
using ByteArray = std::vector<std::uint8_t>;
