// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/ListedPortsLibrary.h"
#include "platform/MappedSerialLibrary.h"
#include "platform/win32/Win32SerialLibrary.h"

std::unique_ptr<MappedSerialLibrary> MakeSystemSerialLibrary(PortMap map) {
    return std::make_unique<ListedPortsLibrary>(std::make_unique<Win32SerialLibrary>(),
                                                std::move(map));
}
