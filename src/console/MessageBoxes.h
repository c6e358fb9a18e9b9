#pragma once

#include <QString>

// Modal message boxes with an OK button. An interface so that tests record the
// boxes instead of blocking on them.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Information icon.
    virtual void information(const QString& title, const QString& text) = 0;
    // No icon.
    virtual void plain(const QString& title, const QString& text) = 0;
};
