#include "console/WindowIcon.h"

#include <QPainter>
#include <QPixmap>

namespace {

// Drawn on a 24-unit grid and scaled, so every size is the same picture.
QPixmap Thermometer(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);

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
    return pixmap;
}

} // namespace

QIcon DrawWindowIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48}) {
        icon.addPixmap(Thermometer(size));
    }
    return icon;
}
