// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/RealTimeConsole.h"

#include <QApplication>
#include <QLocale>

#include <gtest/gtest.h>

// GoogleTest's main inside a Qt application: widgets, timers, socket notifiers
// and serial ports all need one. Without a display the tests (and their listing
// at discovery) run on the offscreen platform.
int main(int argc, char** argv) {
    OffscreenByDefault();
    QApplication app(argc, argv);
    // Number texts are the user's locale's; the tests fix it and switch it where they mean to.
    QLocale::setDefault(QLocale::c());
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
