// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The style and font that the program sets before its first window. The
// windows are laid out for captions that sit on their frame's top line, as the
// classic style draws them; other styles put them above the line, over the
// first row of controls.
void UseProgramLook();
