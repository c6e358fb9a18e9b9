// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QSize>

class QPainter;

inline constexpr QSize kSplashPictureSize{802, 642};

// Draws the splash's background picture, kSplashPictureSize, at the painter's origin.
void paintSplashPicture(QPainter& painter);
