// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/QuantityNames.h"

std::optional<device::Quantity> QuantityNamed(std::string_view name) {
    for (const device::QuantityInfo& row : device::kQuantities) {
        if (row.name == name) {
            return row.key;
        }
    }
    return std::nullopt;
}
