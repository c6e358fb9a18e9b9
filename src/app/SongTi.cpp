// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/SongTi.h"

#include <QStringList>

namespace {
const QString kSongTi = QStringLiteral("宋体");
const QString kSimSun = QStringLiteral("SimSun");
} // namespace

QFont SongTi(qreal pointSize) {
    QFont font(kSongTi);
    font.setPointSizeF(pointSize);
    return font;
}

void installSongTiSubstitutes() {
    // SimSun draws Latin letters at half the width of a Chinese character; the
    // monospaced WenQuanYi faces keep that, so captions fit the same boxes (Micro
    // Hei is the one that comes with the Windows build).
    const QStringList substitutes = {
        QStringLiteral("WenQuanYi Zen Hei Mono"), QStringLiteral("WenQuanYi Micro Hei Mono"),
        QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("WenQuanYi Micro Hei"),
        QStringLiteral("Noto Sans CJK SC")};
    QFont::insertSubstitutions(kSongTi, QStringList{kSimSun} + substitutes);
    QFont::insertSubstitutions(kSimSun, substitutes);
}
