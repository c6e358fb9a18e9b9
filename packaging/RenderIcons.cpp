// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/WindowIcon.h"

#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>

// Writes the window's icon into a hicolor theme tree, one PNG per size, so the
// menu shows the picture that the program draws for itself.
//   render-icons OUTPUT-DIR NAME SIZE...
int main(int argc, char* argv[]) {
    if (argc < 4) {
        std::fputs("usage: render-icons OUTPUT-DIR NAME SIZE...\n", stderr);
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
        bool ok = false;
        const int sizePx = QString::fromLocal8Bit(argv[i]).toInt(&ok);
        if (!ok || sizePx <= 0) {
            std::fprintf(stderr, "render-icons: not a size: %s\n", argv[i]);
            return 2;
        }
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(root).arg(sizePx);
        const QString file = QStringLiteral("%1/%2.png").arg(folder, name);
        if (!QDir().mkpath(folder) || !DrawWindowIconImage(sizePx).save(file, "PNG")) {
            std::fprintf(stderr, "render-icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
