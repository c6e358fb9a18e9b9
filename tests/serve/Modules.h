// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "modulesim/ModuleModel.h"

#include <array>
#include <cstdint>
#include <optional>

namespace test {

// A virtual module at `address` holding these temperatures (tenths; none: in error).
inline modulesim::ModuleConfig moduleAt(std::uint8_t address,
                                        std::array<std::optional<std::int16_t>, 4> temperatures) {
    modulesim::ModuleConfig module;
    module.line.address = address;
    module.temperatures = temperatures;
    return module;
}

} // namespace test
