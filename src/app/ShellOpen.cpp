// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/ShellOpen.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

void ShellOpen(const QString& file, const QString& directory, int showCommand) {
    Q_UNUSED(showCommand); // desktop openers on Linux have no "don't activate" request
    const QString target = file.trimmed();
    if (target.isEmpty()) {
        return;
    }
    // fromUserInput turns a path into a file: URL, so a text is never run as a command.
    QDesktopServices::openUrl(
        QUrl::fromUserInput(target, directory.isEmpty() ? QDir::currentPath() : directory));
}
