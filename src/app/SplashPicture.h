#pragma once

#include <QSize>

class QPainter;

inline constexpr QSize kSplashPictureSize{802, 642};

// Draws the splash's background picture, kSplashPictureSize, at the painter's origin.
void paintSplashPicture(QPainter& painter);
