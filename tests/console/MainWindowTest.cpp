// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ConsoleFixture.h"

#include <QGroupBox>
#include <QLabel>
#include <QScreen>

#include <chrono>
#include <string>

namespace {

using MainWindow = ConsoleFixture;

QString Caption(const QWidget* w) {
    if (const auto* button = qobject_cast<const QPushButton*>(w)) {
        return button->text();
    }
    if (const auto* frame = qobject_cast<const QGroupBox*>(w)) {
        return frame->title();
    }
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        return label->text();
    }
    if (const auto* box = qobject_cast<const QLineEdit*>(w)) {
        return box->text();
    }
    if (const auto* list = qobject_cast<const QComboBox*>(w)) {
        QStringList entries;
        for (int i = 0; i < list->count(); ++i) {
            entries << list->itemText(i);
        }
        return entries.join(QLatin1Char(','));
    }
    return {};
}

struct Control {
    const char* name;
    QWidget* widget;
    QWidget* parent;
    QRect place;
    const char* caption;
    double points;
    const char* toolTip = "";
};

TEST_F(MainWindow, EveryControlHasItsCaptionPlaceFontAndToolTip) {
    create();
    const ConsoleControls& w = ui;
    const char* rates = "300,600,1200,2400,4800,9600,19200,38400,43000,56000,57600,115200";
    const Control controls[] = {
        {"Label5", w.Label5, window.get(), {15, 8, 432, 41}, "调试软件", 27.75},
        {"Frame1", w.Frame1, window.get(), {16, 56, 254, 73}, "通迅口", 9},
        {"Frame15", w.Frame15, window.get(), {288, 72, 65, 54}, "地址", 10.5},
        {"Command38", w.Command38, window.get(), {360, 88, 89, 41}, "重启模块", 14.25},
        {"Frame3", w.Frame3, window.get(), {16, 144, 209, 174}, "实时温度(℃)", 10.5},
        {"Frame2",
         w.Frame2,
         window.get(),
         {240, 144, 209, 174},
         "偏移值设置",
         10.5,
         "(-12.8-12.7)"},
        {"Frame5", w.Frame5, window.get(), {16, 321, 209, 57}, "站地址设置", 10.5},
        {"Frame7", w.Frame7, window.get(), {240, 321, 209, 57}, "波特率", 10.5},
        {"Frame24", w.Frame24, window.get(), {16, 384, 209, 57}, "停止位", 10.5},
        {"Frame11", w.Frame11, window.get(), {240, 384, 209, 54}, "ID", 10.5},
        {"Frame23", w.Frame23, window.get(), {16, 448, 209, 59}, "校验", 10.5},
        {"Command23", w.Command23, window.get(), {368, 512, 55, 22}, "CLR", 14.25},
        {"txtMonitor", w.txtMonitor, window.get(), {16, 517, 430, 107}, "", 9},
        {"ComboPort", w.ComboPort, w.Frame1, {8, 16, 65, 20}, "", 9},
        {"Combt", w.Combt, w.Frame1, {80, 16, 81, 22}, rates, 10.5, "不支持43000"},
        {"StopBit", w.StopBit, w.Frame1, {168, 16, 81, 22}, "1,2", 10.5, "PC端停止位不支持1.5位"},
        {"cmdClosePort", w.cmdClosePort, w.Frame1, {32, 40, 37, 23}, "关闭", 9},
        {"cmdOpenPort", w.cmdOpenPort, w.Frame1, {96, 39, 39, 23}, "打开", 9},
        {"Parity", w.Parity, w.Frame1, {168, 40, 81, 22}, "None,Odd,Even", 10.5, "校验"},
        {"Command1", w.Command1, w.Frame1, {280, 15, 89, 49}, "自动查找", 14.25, "请先关闭串口"},
        {"Slaveaddr",
         w.Slaveaddr,
         w.Frame15,
         {7, 21, 49, 25},
         "0",
         14.25,
         "需要配置的设备的站地址，广播请用0"},
        {"CH1", w.CH1, w.Frame3, {7, 21, 113, 25}, "", 14.25},
        {"CH2", w.CH2, w.Frame3, {6, 51, 113, 25}, "", 14.25},
        {"CH3", w.CH3, w.Frame3, {6, 81, 113, 25}, "", 14.25},
        {"CH4", w.CH4, w.Frame3, {6, 111, 113, 25}, "", 14.25},
        {"Command8", w.Command8, w.Frame3, {135, 21, 57, 25}, "读取", 14.25},
        {"Command9", w.Command9, w.Frame3, {134, 51, 57, 25}, "读取", 14.25},
        {"Command10", w.Command10, w.Frame3, {134, 81, 57, 25}, "读取", 14.25},
        {"Command11", w.Command11, w.Frame3, {134, 111, 57, 25}, "读取", 14.25},
        {"Command12", w.Command12, w.Frame3, {51, 144, 111, 25}, "读取所有", 10.5},
        {"Command3", w.Command3, w.Frame2, {8, 24, 57, 25}, "设置", 14.25},
        {"Command13", w.Command13, w.Frame2, {9, 54, 57, 25}, "设置", 14.25},
        {"Command15", w.Command15, w.Frame2, {9, 84, 57, 25}, "设置", 14.25},
        {"Command17", w.Command17, w.Frame2, {9, 114, 57, 25}, "设置", 14.25},
        {"just1", w.just1, w.Frame2, {72, 24, 57, 25}, "0", 14.25, "设置范围为(-12.8~12.7)"},
        {"just2", w.just2, w.Frame2, {73, 54, 57, 25}, "0", 14.25, "设置范围为(-12.8~12.7)"},
        {"just3", w.just3, w.Frame2, {73, 84, 57, 25}, "0", 14.25, "设置范围为(-12.8~12.7)"},
        {"just4", w.just4, w.Frame2, {73, 114, 57, 25}, "0", 14.25, "设置范围为(-12.8~12.7)"},
        {"Command2", w.Command2, w.Frame2, {144, 24, 57, 25}, "读取", 14.25},
        {"Command14", w.Command14, w.Frame2, {145, 54, 57, 25}, "读取", 14.25},
        {"Command16", w.Command16, w.Frame2, {145, 84, 57, 25}, "读取", 14.25},
        {"Command18", w.Command18, w.Frame2, {145, 114, 57, 25}, "读取", 14.25},
        {"Command19", w.Command19, w.Frame2, {9, 144, 90, 25}, "设置所有", 10.5},
        {"Command22", w.Command22, w.Frame2, {108, 144, 93, 25}, "读取所有", 10.5},
        {"Command24", w.Command24, w.Frame2, {156, 0, 52, 22}, "Reset", 9},
        {"Command21", w.Command21, w.Frame5, {8, 24, 57, 25}, "设置", 14.25},
        {"fhGPRSaddr", w.fhGPRSaddr, w.Frame5, {72, 24, 57, 25}, "1", 14.25},
        {"Command20", w.Command20, w.Frame5, {144, 24, 57, 25}, "读取", 14.25},
        {"Command6", w.Command6, w.Frame7, {8, 24, 49, 25}, "设置", 14.25},
        {"bt", w.bt, w.Frame7, {64, 24, 81, 22}, rates, 10.5, "不支持43000"},
        {"Command7", w.Command7, w.Frame7, {152, 24, 49, 25}, "读取", 14.25},
        {"Command64", w.Command64, w.Frame24, {8, 24, 49, 25}, "设置", 14.25},
        {"usart_stop",
         w.usart_stop,
         w.Frame24,
         {64, 24, 81, 22},
         "1.0,1.5,2.0",
         10.5,
         "PC端不支持1.5，可使用2.0停止位测试"},
        {"Command65", w.Command65, w.Frame24, {152, 24, 49, 25}, "读取", 14.25},
        {"Command60", w.Command60, w.Frame23, {8, 24, 49, 25}, "设置", 14.25},
        {"usart_PS", w.usart_PS, w.Frame23, {64, 24, 81, 22}, "NONE,ODD,EVEN", 10.5},
        {"Command55", w.Command55, w.Frame23, {152, 24, 49, 25}, "读取", 14.25},
        {"random_ID", w.random_ID, w.Frame11, {7, 21, 113, 25}, "", 14.25, "随机ID，会重复"},
        {"Command29", w.Command29, w.Frame11, {135, 21, 57, 25}, "读取", 14.25},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.widget, nullptr);
        EXPECT_EQ(c.widget->parentWidget(), c.parent);
        EXPECT_EQ(c.widget->geometry(), c.place);
        EXPECT_EQ(Caption(c.widget).toStdString(), c.caption);
        EXPECT_EQ(c.widget->font().family().toStdString(), "宋体");
        EXPECT_DOUBLE_EQ(c.widget->font().pointSizeF(), c.points);
        EXPECT_EQ(c.widget->toolTip().toStdString(), c.toolTip);
    }
    EXPECT_TRUE(w.Label5->font().bold());
    EXPECT_EQ(w.Label5->alignment(), Qt::AlignCenter);
    EXPECT_EQ(w.Label5->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    for (const QLineEdit* box : {w.Slaveaddr, w.CH1, w.just1, w.fhGPRSaddr, w.random_ID}) {
        EXPECT_EQ(box->alignment(), Qt::AlignCenter);
    }
    for (const QComboBox* list :
         {w.ComboPort, w.Combt, w.StopBit, w.Parity, w.bt, w.usart_stop, w.usart_PS}) {
        EXPECT_FALSE(list->isEditable());
    }
}

TEST_F(MainWindow, IsAFixedCentredWindowWithTheCloseBoxOnly) {
    create();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("调试软件"));
    EXPECT_EQ(window->minimumSize(), QSize(468, 637));
    EXPECT_EQ(window->maximumSize(), QSize(468, 637));
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(window->windowIcon().isNull());
    EXPECT_EQ(window->font().family(), QStringLiteral("宋体"));
    EXPECT_DOUBLE_EQ(window->font().pointSizeF(), 14.25);

    window->show();
    const QRect area = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    EXPECT_NEAR(frame.center().x(), area.center().x(), 1);
    if (frame.height() <= area.height()) {
        EXPECT_NEAR(frame.center().y(), area.center().y(), 1);
    } else {
        EXPECT_EQ(frame.top(), area.top());
    }
    EXPECT_EQ(window->focusWidget(), ui.txtMonitor);
}

TEST_F(MainWindow, StartsWithTheReplyTimerStoppedAndTheAutoFindButtonHiddenAndUnwired) {
    openPort();
    EXPECT_FALSE(window->Timer1().isEnabled());
    EXPECT_EQ(window->Timer1().interval(), std::chrono::milliseconds(300));
    EXPECT_EQ(window->timerPCComm().interval(), std::chrono::milliseconds(50));
    EXPECT_TRUE(ui.Command1->isHidden());
    ui.Command1->setEnabled(true);
    ui.Command1->click();
    EXPECT_TRUE(lib.written().empty());
    EXPECT_EQ(window->PendingCmd(), 0);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(MainWindow, ListParserAndByteToIntegerArePublicHelpers) {
    create();
    EXPECT_EQ(window->initArr_Long(QStringLiteral("300,600,115200")),
              (std::vector<std::int32_t>{300, 600, 115200}));
    float value = 0;
    window->byte_to_Integer(value, 0xFF, 0xF1);
    EXPECT_EQ(value, -15.0F);
}

} // namespace
