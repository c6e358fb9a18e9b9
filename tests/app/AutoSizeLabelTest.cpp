// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/AutoSizeLabel.h"

#include <gtest/gtest.h>

TEST(AutoSizeLabelTest, FitsItsTextKeepingItsCornerAndShrinksToAStubWhenEmptied) {
    AutoSizeLabel label;
    label.move(484, 36);
    EXPECT_EQ(label.size(), AutoSizeLabel::kEmptySize);

    const QString text = QStringLiteral("http://example.com/tmconsole");
    label.setText(text);
    const QFontMetrics metrics(label.font());
    EXPECT_EQ(label.geometry(), QRect(484, 36, metrics.horizontalAdvance(text), metrics.height()));

    label.setText(QString());
    EXPECT_EQ(label.geometry(), QRect(QPoint(484, 36), AutoSizeLabel::kEmptySize));
}
