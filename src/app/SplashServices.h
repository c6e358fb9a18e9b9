// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/ShellOpen.h"
#include "platform/Timer.h"

#include <QString>

#include <functional>
#include <memory>

class QObject;

// What the splash needs from outside: its timer, the hand-over to the main
// window and the desktop shell, all handed in so that tests can drive the
// splash on virtual time without a real main window or shell.
struct SplashServices {
    std::function<std::unique_ptr<Timer>(QObject* parent)> makeTimer;
    // Creates the main window when needed, runs its load sequence, then shows it.
    std::function<void()> showMainWindow;
    std::function<void(const QString& file, const QString& directory, int showCommand)> shellOpen =
        ShellOpen;
};
