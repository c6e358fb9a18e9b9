// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "console/frmMainControls.h"

class QWidget;

// The main window's controls, found by their object names under the same
// member names as in frmMain. Built once after the window is made; the window
// owns the controls and outlives this.
struct ConsoleControls {
#define CONSOLE_CONTROLS_DECLARE(Type, name) Type* name = nullptr;
    FRMMAIN_CONTROLS(CONSOLE_CONTROLS_DECLARE)
#undef CONSOLE_CONTROLS_DECLARE

    ConsoleControls() = default;
    // Throws std::logic_error naming the control when one is missing, is there
    // more than once or is not of its type, so that a test fails with the name
    // instead of crashing on a null control.
    explicit ConsoleControls(const QWidget& window);
};
