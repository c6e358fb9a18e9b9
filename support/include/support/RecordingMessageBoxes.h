#pragma once

#include "console/MessageBoxes.h"

#include <QString>

#include <vector>

// Message boxes that return at once and remember what they would have shown.
class RecordingMessageBoxes : public MessageBoxes {
public:
    enum class Icon { Information, None };
    struct Box {
        Icon icon;
        QString title;
        QString text;
    };

    std::vector<Box> shown;

    void information(const QString& title, const QString& text) override {
        shown.push_back({Icon::Information, title, text});
    }
    void plain(const QString& title, const QString& text) override {
        shown.push_back({Icon::None, title, text});
    }
};
