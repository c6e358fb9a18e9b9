// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/StartUp.h"

#include "app/frmSplash.h"

bool SplashTimerOn = false;

void Main(SplashServices services) {
    SplashTimerOn = true;
    auto* splash = new frmSplash(std::move(services));
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->show();
    splash->activateWindow();
}
