// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/MappedSerialLibrary.h"
#include "platform/QtSerialLibrary.h"

std::unique_ptr<MappedSerialLibrary> MakeSystemSerialLibrary(PortMap map) {
    return std::make_unique<QtSerialLibrary>(std::move(map));
}
