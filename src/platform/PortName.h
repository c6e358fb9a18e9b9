// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/PortMap.h"

#include <QString>

// Port numbers to the names the serial layer opens.

// Windows names port n "COMn" itself and needs no map: 12 -> "COM12". A number
// below 1 names no port (empty).
QString WindowsPortName(int number);

// The rule of the platform the program is built for: Windows' own names there,
// the port map elsewhere.
QString PortName(const PortMap& map, int number);
