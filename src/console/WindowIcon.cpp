// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/WindowIcon.h"

#include <QPainter>
#include <QPixmap>

// Drawn on a 24-unit grid and scaled, so every size is the same picture.
QImage DrawWindowIconImage(int sizePx) {
    QImage image(sizePx, sizePx, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(sizePx / 24.0, sizePx / 24.0);

    const QColor glass(235, 240, 245);
    const QColor outline(40, 40, 60);
    const QColor mercury(220, 30, 30);

    p.setPen(QPen(outline, 1.2));
    p.setBrush(glass);
    p.drawRoundedRect(QRectF(9, 1.5, 6, 16), 3, 3);
    p.drawEllipse(QPointF(12, 18.5), 4.5, 4.5);

    p.setPen(Qt::NoPen);
    p.setBrush(mercury);
    p.drawRect(QRectF(10.8, 7, 2.4, 11));
    p.drawEllipse(QPointF(12, 18.5), 3.2, 3.2);

    p.setPen(QPen(outline, 0.8));
    for (double y = 4; y <= 14; y += 2.5) {
        p.drawLine(QPointF(15.5, y), QPointF(17.5, y));
    }
    p.end();
    return image;
}

QIcon DrawWindowIcon() {
    QIcon icon;
    for (int sizePx : {16, 24, 32, 48}) {
        icon.addPixmap(QPixmap::fromImage(DrawWindowIconImage(sizePx)));
    }
    return icon;
}
