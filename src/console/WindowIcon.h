// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QIcon>
#include <QImage>

// The main window's icon: a thermometer, drawn rather than shipped as a file.
QIcon DrawWindowIcon();

// The same picture at one size, square; the desktop's theme icons are
// rendered from it at build time. Needs no application object.
QImage DrawWindowIconImage(int sizePx);
