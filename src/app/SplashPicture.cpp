// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/SplashPicture.h"

#include "app/SongTi.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

void paintBackground(QPainter& p) {
    QLinearGradient sky(0, 0, 0, kSplashPictureSize.height());
    sky.setColorAt(0.0, QColor(12, 44, 92));
    sky.setColorAt(0.65, QColor(24, 104, 156));
    sky.setColorAt(1.0, QColor(210, 232, 244));
    p.fillRect(QRect(QPoint(0, 0), kSplashPictureSize), sky);

    // Faint measuring grid, as on a chart recorder.
    p.setPen(QPen(QColor(255, 255, 255, 22), 1));
    for (int x = 0; x < kSplashPictureSize.width(); x += 40) {
        p.drawLine(x, 0, x, kSplashPictureSize.height());
    }
    for (int y = 0; y < kSplashPictureSize.height(); y += 40) {
        p.drawLine(0, y, kSplashPictureSize.width(), y);
    }
}

void paintThermometer(QPainter& p, QPointF top, qreal height) {
    const qreal tube = 26;
    const qreal bulb = 58;
    const QRectF glass(top.x() - tube / 2, top.y(), tube, height);
    const QRectF bulbRect(top.x() - bulb / 2, top.y() + height - bulb / 3, bulb, bulb);

    QPainterPath outline;
    outline.addRoundedRect(glass, tube / 2, tube / 2);
    outline.addEllipse(bulbRect);
    p.setPen(QPen(QColor(230, 240, 248), 4));
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawPath(outline.simplified());

    const qreal column = height * 0.62;
    const QRectF mercury(top.x() - 6, top.y() + height - column, 12, column + 10);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(214, 40, 40));
    p.drawRoundedRect(mercury, 6, 6);
    p.drawEllipse(bulbRect.adjusted(9, 9, -9, -9));

    p.setPen(QPen(QColor(230, 240, 248), 2));
    for (int i = 0; i <= 10; ++i) {
        const qreal y = top.y() + 20 + i * (height - 40) / 10;
        const qreal length = i % 5 == 0 ? 22 : 12;
        p.drawLine(QPointF(glass.right() + 6, y), QPointF(glass.right() + 6 + length, y));
    }
}

void paintModule(QPainter& p, QRectF body) {
    p.setPen(QPen(QColor(40, 52, 64), 2));
    QLinearGradient shell(body.topLeft(), body.bottomLeft());
    shell.setColorAt(0, QColor(246, 248, 250));
    shell.setColorAt(1, QColor(196, 204, 212));
    p.setBrush(shell);
    p.drawRoundedRect(body, 10, 10);

    // Four channel terminals along the top, the serial line's pair at the bottom.
    const qreal step = body.width() / 5;
    for (int i = 1; i <= 4; ++i) {
        const QRectF terminal(body.left() + i * step - 14, body.top() + 14, 28, 30);
        p.setBrush(QColor(34, 150, 82));
        p.drawRect(terminal);
        p.setBrush(QColor(60, 60, 60));
        p.drawEllipse(terminal.center(), 6, 6);
        p.setFont(SongTi(10));
        p.drawText(QRectF(terminal.left(), terminal.bottom() + 4, terminal.width(), 18),
                   Qt::AlignCenter, QStringLiteral("CH%1").arg(i));
    }
    const QRectF display(body.left() + 24, body.top() + 86, body.width() - 48, 44);
    p.setBrush(QColor(20, 36, 28));
    p.drawRect(display);
    p.setPen(QColor(120, 255, 160));
    QFont digits = SongTi(18);
    digits.setBold(true);
    p.setFont(digits);
    p.drawText(display, Qt::AlignCenter, QStringLiteral("25.6 ℃"));

    p.setPen(QPen(QColor(40, 52, 64), 2));
    for (int i = 0; i < 2; ++i) {
        const QRectF terminal(body.center().x() - 40 + i * 50, body.bottom() - 38, 30, 26);
        p.setBrush(QColor(30, 100, 190));
        p.drawRect(terminal);
    }
    p.setFont(SongTi(10));
    p.drawText(QRectF(body.left(), body.bottom() - 62, body.width(), 20), Qt::AlignCenter,
               QStringLiteral("RS-485  Modbus RTU"));
}

void paintTitle(QPainter& p) {
    QFont title = SongTi(54);
    title.setBold(true);
    p.setFont(title);
    const QRectF band(60, 70, 440, 110);
    p.setPen(QColor(0, 0, 0, 90));
    p.drawText(band.translated(3, 3), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("调试软件"));
    p.setPen(Qt::white);
    p.drawText(band, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("调试软件"));

    p.setPen(QPen(QColor(255, 255, 255, 160), 2));
    p.drawLine(QPointF(64, 190), QPointF(470, 190));
}

} // namespace

void paintSplashPicture(QPainter& painter) {
    painter.save();
    painter.setClipRect(QRect(QPoint(0, 0), kSplashPictureSize));
    painter.setRenderHint(QPainter::Antialiasing);
    paintBackground(painter);
    paintTitle(painter);
    paintThermometer(painter, QPointF(170, 250), 260);
    paintModule(painter, QRectF(470, 250, 260, 300));
    painter.restore();
}
