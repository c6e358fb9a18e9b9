// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ConsoleControls.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <stdexcept>
#include <string>

namespace {

template <class Control> Control* Find(const QWidget& window, const char* name, const char* type) {
    const QList<QObject*> found = window.findChildren<QObject*>(QString::fromLatin1(name));
    if (found.size() != 1) {
        throw std::logic_error("main window control " + std::string(name) + ": " +
                               std::to_string(found.size()) + " objects of that name, not 1");
    }
    auto* control = qobject_cast<Control*>(found.front());
    if (control == nullptr) {
        throw std::logic_error("main window control " + std::string(name) + ": a " +
                               found.front()->metaObject()->className() + ", not a " + type);
    }
    return control;
}

} // namespace

ConsoleControls::ConsoleControls(const QWidget& window) {
#define CONSOLE_CONTROLS_FIND(Type, name) name = Find<Type>(window, #name, #Type);
    FRMMAIN_CONTROLS(CONSOLE_CONTROLS_FIND)
#undef CONSOLE_CONTROLS_FIND
}
