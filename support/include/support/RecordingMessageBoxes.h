// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "console/MessageBoxes.h"

#include <QString>

#include <vector>

// Message boxes that return at once and remember what they would have shown.
class RecordingMessageBoxes : public MessageBoxes {
public:
    enum class Icon { Information, None, Warning };
    struct Box {
        Icon icon;
        QString title;
        QString text;
    };

    std::vector<Box> shown;
    // What confirm() answers: 取消 unless a test chooses 确定.
    bool confirmAnswer = false;

    void information(const QString& title, const QString& text) override {
        shown.push_back({Icon::Information, title, text});
    }
    void plain(const QString& title, const QString& text) override {
        shown.push_back({Icon::None, title, text});
    }
    bool confirm(const QString& title, const QString& text) override {
        shown.push_back({Icon::Warning, title, text});
        return confirmAnswer;
    }
};
