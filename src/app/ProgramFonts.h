// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The fonts that come with the program, for a system that may lack a face for
// the windows' Chinese texts (Windows outside China has no 宋体). Where the
// system's own fonts have one, as Debian's package brings it, nothing is loaded.
void LoadProgramFonts();
