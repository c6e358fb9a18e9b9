// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// Show commands of the desktop shell's execute operation.
inline constexpr int SW_SHOWNOACTIVATE = 4;

// Opens a document or address with the desktop's default handler. The result
// is not reported: the caller has nothing to do if no handler exists.
void ShellOpen(const QString& file, const QString& directory, int showCommand);
