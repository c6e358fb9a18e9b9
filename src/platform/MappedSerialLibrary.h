// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/PortMap.h"
#include "platform/SerialLibrary.h"

#include <memory>

// A serial library whose port numbers the port map names.
class MappedSerialLibrary : public SerialLibrary {
public:
    virtual const PortMap& portMap() const = 0;
    virtual void setPortMap(PortMap map) = 0;
};

// The system's serial ports: Qt Serial Port on Linux, the Win32 serial API on
// Windows (one file each, chosen by the build).
std::unique_ptr<MappedSerialLibrary> MakeSystemSerialLibrary(PortMap map);
