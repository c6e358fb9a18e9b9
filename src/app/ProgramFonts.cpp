// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/ProgramFonts.h"

void LoadProgramFonts() {
    // fontconfig finds the CJK font that the package depends on.
}
