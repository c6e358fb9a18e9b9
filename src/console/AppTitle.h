// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// The title of the console's message boxes: the main window's caption, which is
// also the title the technician knows the program by.
inline const QString kAppTitle = QStringLiteral("调试软件");
