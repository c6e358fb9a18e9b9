#include "console/QtMessageBoxes.h"

#include <QMessageBox>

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
