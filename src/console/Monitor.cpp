#include "console/frmMain.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

void frmMain::AppendMonitor(const QString& line) {
    // The log's lines end with CR LF; in the document each is a block break.
    // Inserting at the end costs the same for ten lines or a million, where
    // setting the whole text would copy the log at every append.
    QString text = line;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.append(QLatin1Char('\n'));

    QTextCursor end(txtMonitor->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    // A caret at the end moves along with the insertion; only one the user
    // put elsewhere needs setting, which is the dearer call.
    const QTextCursor caret = txtMonitor->textCursor();
    if (!caret.atEnd() || caret.hasSelection()) {
        txtMonitor->setTextCursor(end);
    }
    QScrollBar* bar = txtMonitor->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void frmMain::Command23_Click() {
    txtMonitor->setPlainText(QStringLiteral(" "));
}
