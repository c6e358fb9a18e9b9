// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "console/MessageBoxes.h"

#include <QPointer>
#include <QWidget>

// Real modal boxes over a parent window (the main window once it exists).
class QtMessageBoxes : public MessageBoxes {
public:
    explicit QtMessageBoxes(QWidget* parent = nullptr) : parent_(parent) {}

    void setParentWidget(QWidget* parent) { parent_ = parent; }

    void information(const QString& title, const QString& text) override;
    void plain(const QString& title, const QString& text) override;
    bool confirm(const QString& title, const QString& text) override;

private:
    QPointer<QWidget> parent_;
};
