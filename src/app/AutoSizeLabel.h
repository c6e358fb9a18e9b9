// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLabel>

// A label that sizes itself to its text, keeping its top left corner; empty,
// it keeps a stub of kEmptySize so that it can still be pointed at.
class AutoSizeLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr QSize kEmptySize{6, 12};

    explicit AutoSizeLabel(QWidget* parent = nullptr);

    void setText(const QString& text);
};
