// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/QtMessageBoxes.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

void show(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

} // namespace

void QtMessageBoxes::information(const QString& title, const QString& text) {
    show(parent_, QMessageBox::Information, title, text);
}

void QtMessageBoxes::plain(const QString& title, const QString& text) {
    show(parent_, QMessageBox::NoIcon, title, text);
}

bool QtMessageBoxes::confirm(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent_);
    QPushButton* yes = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    QPushButton* no = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}
