// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/SplashServices.h"

// Whether an activation of the splash runs its timer: set by Main, cleared at
// the hand-over to the main window.
extern bool SplashTimerOn;

// The program's start: shows the splash, not modal, and returns. The splash
// deletes itself when it closes.
void Main(SplashServices services);
