// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/ProgramFonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>

void LoadProgramFonts() {
    // The installer puts the CJK font in "fonts" beside the program; the
    // substitutes for 宋体 name its faces.
    const QDir fonts(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
    for (const QString& file :
         fonts.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.ttc")}, QDir::Files)) {
        QFontDatabase::addApplicationFont(fonts.filePath(file));
    }
}
