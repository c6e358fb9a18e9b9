// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "device/Quantities.h"

#include <optional>
#include <string_view>

// The quantity whose table row has this name ("offset"), or none.
std::optional<device::Quantity> QuantityNamed(std::string_view name);
