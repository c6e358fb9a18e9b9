// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/frmMain.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

void frmMain::AppendMonitor(const QString& line) {
    // The log's lines end with CR LF; in the document each is a block break.
    // Inserting at the end costs the same for ten lines or a million, where
    // setting the whole text would copy the log at every append.
    QString text = line;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.append(QLatin1Char('\n'));

    // Decided before the insertion, which moves the scroll bar's maximum. A
    // selection being made or copied, or a stretch being read further up,
    // must not be pulled away while the trend polls.
    QScrollBar* bar = txtMonitor->verticalScrollBar();
    const bool follow = !txtMonitor->textCursor().hasSelection() && bar->value() >= bar->maximum();

    // The first line in view, kept by a cursor, which moves with its text
    // when the oldest lines are dropped at the cap: the scroll bar counts
    // lines from the top, so it must step back as many.
    QTextCursor top;
    int topLineOffset = 0;
    if (!follow) {
        top = txtMonitor->cursorForPosition(QPoint(0, 0));
        topLineOffset = bar->value() - top.block().firstLineNumber();
    }

    QTextCursor end(txtMonitor->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    if (!follow) {
        bar->setValue(top.block().firstLineNumber() + topLineOffset);
        return;
    }
    // A caret at the end moves along with the insertion; only one the user
    // put elsewhere needs setting, which is the dearer call.
    if (!txtMonitor->textCursor().atEnd()) {
        txtMonitor->setTextCursor(end);
    }
    bar->setValue(bar->maximum());
}

void frmMain::Command23_Click() {
    txtMonitor->setPlainText(QStringLiteral(" "));
}
