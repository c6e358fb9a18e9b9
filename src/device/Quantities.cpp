// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "device/Quantities.h"

#include <algorithm>

namespace device {

const QuantityInfo& Info(Quantity quantity) {
    // Rows are looked up, never indexed by the enum, so the table may be reordered.
    return *std::find_if(std::begin(kQuantities), std::end(kQuantities),
                         [quantity](const QuantityInfo& row) { return row.key == quantity; });
}

} // namespace device
