#include "support/ConsoleFixture.h"

#include <QScrollBar>
#include <QTest>

namespace {

using Monitor = ConsoleFixture;

const QString kInitial = QStringLiteral("本软件不支持43000波特率\n自动查找功能只能接一个设备\n");

TEST_F(Monitor, FirstLineFollowsTheTwoInitialLines) {
    load();
    window->AppendMonitor(QStringLiteral("abc"));
    EXPECT_EQ(monitor(), kInitial + QStringLiteral("abc\n"));
}

TEST_F(Monitor, ClearLeavesOneSpaceThatTheNextLineContinues) {
    load();
    ui.Command23->click();
    EXPECT_EQ(monitor(), QStringLiteral(" "));
    window->AppendMonitor(QStringLiteral("abc"));
    EXPECT_EQ(monitor(), QStringLiteral(" abc\n"));
}

TEST_F(Monitor, AnEditedLastLineWithoutABreakIsContinued) {
    load();
    ui.txtMonitor->setPlainText(QStringLiteral("typed"));
    window->AppendMonitor(QStringLiteral("abc"));
    EXPECT_EQ(monitor(), QStringLiteral("typedabc\n"));
}

TEST_F(Monitor, LineBreaksInsideALineMakeSeveralLinesAndOneBreakIsAdded) {
    load();
    ui.Command23->click();
    window->AppendMonitor(QStringLiteral("发送: \r\n01 02\r\nend"));
    EXPECT_EQ(monitor(), QStringLiteral(" 发送: \n01 02\nend\n"));
    EXPECT_EQ(ui.txtMonitor->blockCount(), 4);
}

TEST_F(Monitor, CaretAndViewStayAtTheEnd) {
    load();
    window->show();
    for (int i = 0; i < 200; ++i) {
        window->AppendMonitor(QStringLiteral("line %1").arg(i));
        const QTextCursor caret = ui.txtMonitor->textCursor();
        ASSERT_TRUE(caret.atEnd());
        ASSERT_FALSE(caret.hasSelection());
    }
    const QScrollBar* bar = ui.txtMonitor->verticalScrollBar();
    EXPECT_GT(bar->value(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(ui.txtMonitor->viewport()->rect().contains(ui.txtMonitor->cursorRect()));
}

TEST_F(Monitor, AnAppendAfterTheUserMovedTheCaretOrSelectedStillEndsAtTheEnd) {
    load();
    QTextCursor start = ui.txtMonitor->textCursor();
    start.movePosition(QTextCursor::Start);
    ui.txtMonitor->setTextCursor(start);
    window->AppendMonitor(QStringLiteral("abc"));
    EXPECT_EQ(monitor(), kInitial + QStringLiteral("abc\n"));
    EXPECT_TRUE(ui.txtMonitor->textCursor().atEnd());

    ui.txtMonitor->selectAll();
    window->AppendMonitor(QStringLiteral("def"));
    EXPECT_EQ(monitor(), kInitial + QStringLiteral("abc\ndef\n"));
    EXPECT_TRUE(ui.txtMonitor->textCursor().atEnd());
    EXPECT_FALSE(ui.txtMonitor->textCursor().hasSelection());
}

// As in the monitor of a classic text box without tab stops: Tab leaves it.
TEST_F(Monitor, TabMovesTheFocusOnInsteadOfTypingATab) {
    load();
    window->show();
    ASSERT_EQ(window->focusWidget(), ui.txtMonitor);
    QTest::keyClick(ui.txtMonitor, Qt::Key_Tab);
    EXPECT_EQ(monitor(), kInitial);
    EXPECT_NE(window->focusWidget(), ui.txtMonitor);
}

} // namespace
