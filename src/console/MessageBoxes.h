// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// Modal message boxes. An interface so that tests record the boxes instead of
// blocking on them.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Information icon, an OK button.
    virtual void information(const QString& title, const QString& text) = 0;
    // No icon, an OK button.
    virtual void plain(const QString& title, const QString& text) = 0;
    // Warning icon, the buttons 确定 and 取消 with 取消 the default (Enter and
    // Escape alike): true only when 确定 was chosen.
    virtual bool confirm(const QString& title, const QString& text) = 0;
};
