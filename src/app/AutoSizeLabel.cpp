// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/AutoSizeLabel.h"

AutoSizeLabel::AutoSizeLabel(QWidget* parent) : QLabel(parent) {
    resize(kEmptySize);
}

void AutoSizeLabel::setText(const QString& text) {
    QLabel::setText(text);
    if (text.isEmpty()) {
        resize(kEmptySize);
        return;
    }
    const QFontMetrics metrics(font());
    resize(metrics.horizontalAdvance(text), metrics.height());
}
