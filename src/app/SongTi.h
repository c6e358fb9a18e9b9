// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QFont>

// The windows' face "宋体" at a point size. Where the face is missing
// (everywhere but Chinese Windows), the substitutes installed by
// installSongTiSubstitutes stand in for it.
QFont SongTi(qreal pointSize);

// Maps "宋体" and "SimSun" to installed CJK faces, closest metrics first.
void installSongTiSubstitutes();
