// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/ProgramLook.h"

#include "app/ProgramFonts.h"
#include "app/SongTi.h"

#include <QApplication>
#include <QStyleFactory>

void UseProgramLook() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
    LoadProgramFonts();
    installSongTiSubstitutes();
    QApplication::setFont(SongTi(9));
}
