// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/frmMain.h"

#include "console/PortList.h"
#include "device/Quantities.h"

#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>

// Positions and sizes are pixels at 96 dpi; Qt's high-DPI scaling carries them
// to the screen. Inside a group frame they are relative to the frame.
namespace {

QFont SongTi(double points, bool bold = false) {
    QFont font(QStringLiteral("宋体"));
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// The window's default; controls inside a frame take it too, not the frame's.
constexpr double kDefault = 14.25;
constexpr double kSmall = 9.0;
constexpr double kMedium = 10.5;

QGroupBox* Frame(QWidget* parent, const QString& caption, QRect place, double points) {
    auto* frame = new QGroupBox(caption, parent);
    frame->setGeometry(place);
    frame->setFont(SongTi(points));
    return frame;
}

QPushButton* Button(QWidget* parent, const QString& caption, QRect place) {
    auto* button = new QPushButton(caption, parent);
    button->setGeometry(place);
    button->setFont(SongTi(kDefault));
    return button;
}

QPushButton* Button(QWidget* parent, const QString& caption, QRect place, double points) {
    QPushButton* button = Button(parent, caption, place);
    button->setFont(SongTi(points));
    return button;
}

QLineEdit* Centred(QWidget* parent, const QString& text, QRect place) {
    auto* box = new QLineEdit(text, parent);
    box->setAlignment(Qt::AlignCenter);
    box->setGeometry(place);
    box->setFont(SongTi(kDefault));
    return box;
}

template <class List = QComboBox>
List* ChoiceList(QWidget* parent, const QStringList& entries, QRect place, double points) {
    auto* list = new List(parent);
    list->setEditable(false);
    list->addItems(entries);
    list->setCurrentIndex(-1);
    list->setGeometry(place);
    list->setFont(SongTi(points));
    return list;
}

// The module's list of a quantity, as the window's drop-down entries.
QStringList Entries(device::Quantity quantity) {
    QStringList entries;
    for (const device::ListEntry& entry : device::Info(quantity).list) {
        entries.append(
            QString::fromLatin1(entry.text.data(), static_cast<qsizetype>(entry.text.size())));
    }
    return entries;
}

} // namespace

void frmMain::buildControls() {
    const QString read = QStringLiteral("读取");
    const QString set = QStringLiteral("设置");
    const QString readAll = QStringLiteral("读取所有");

    setFont(SongTi(kDefault));

    // Created first so that it is first in the focus order.
    txtMonitor = new QPlainTextEdit(this);
    txtMonitor->setGeometry(16, 517, 430, 107);
    txtMonitor->setFont(SongTi(kSmall));
    txtMonitor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtMonitor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A million-line log must not also keep a million undo steps.
    txtMonitor->setUndoRedoEnabled(false);
    // The newest lines, and the empty block after the last line break.
    txtMonitor->setMaximumBlockCount(kMonitorLines + 1);
    // Tab moves on to the next control, as in a text box without tab stops.
    txtMonitor->setTabChangesFocus(true);
    txtMonitor->setPlainText(
        QStringLiteral("本软件不支持43000波特率\n自动查找功能只能接一个设备\n"));

    Label5 = new QLabel(QStringLiteral("调试软件"), this);
    Label5->setGeometry(15, 8, 432, 41);
    Label5->setFont(SongTi(27.75, true));
    Label5->setAlignment(Qt::AlignCenter);
    QPalette blue = Label5->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    Label5->setPalette(blue);

    Frame1 = Frame(this, QStringLiteral("通迅口"), {16, 56, 254, 73}, kSmall);
    ComboPort = ChoiceList<PortList>(Frame1, {}, {8, 16, 65, 20}, kSmall);
    Combt = ChoiceList(Frame1, Entries(device::Quantity::BaudRate), {80, 16, 81, 22}, kMedium);
    Combt->setToolTip(QStringLiteral("不支持43000"));
    StopBit =
        ChoiceList(Frame1, {QStringLiteral("1"), QStringLiteral("2")}, {168, 16, 81, 22}, kMedium);
    StopBit->setToolTip(QStringLiteral("PC端停止位不支持1.5位"));
    cmdClosePort = Button(Frame1, QStringLiteral("关闭"), {32, 40, 37, 23}, kSmall);
    cmdOpenPort = Button(Frame1, QStringLiteral("打开"), {96, 39, 39, 23}, kSmall);
    Parity =
        ChoiceList(Frame1, {QStringLiteral("None"), QStringLiteral("Odd"), QStringLiteral("Even")},
                   {168, 40, 81, 22}, kMedium);
    Parity->setToolTip(QStringLiteral("校验"));
    // Beyond the frame's right edge and hidden: only the auto-find command uses it.
    Command1 = Button(Frame1, QStringLiteral("自动查找"), {280, 15, 89, 49});
    Command1->setToolTip(QStringLiteral("请先关闭串口"));
    Command1->hide();

    Frame15 = Frame(this, QStringLiteral("地址"), {288, 72, 65, 54}, kMedium);
    Slaveaddr = Centred(Frame15, QStringLiteral("0"), {7, 21, 49, 25});
    Slaveaddr->setToolTip(QStringLiteral("需要配置的设备的站地址，广播请用0"));

    Command38 = Button(this, QStringLiteral("重启模块"), {360, 88, 89, 41});

    Frame3 = Frame(this, QStringLiteral("实时温度(℃)"), {16, 144, 209, 174}, kMedium);
    CH1 = Centred(Frame3, QString(), {7, 21, 113, 25});
    CH2 = Centred(Frame3, QString(), {6, 51, 113, 25});
    CH3 = Centred(Frame3, QString(), {6, 81, 113, 25});
    CH4 = Centred(Frame3, QString(), {6, 111, 113, 25});
    Command8 = Button(Frame3, read, {135, 21, 57, 25});
    Command9 = Button(Frame3, read, {134, 51, 57, 25});
    Command10 = Button(Frame3, read, {134, 81, 57, 25});
    Command11 = Button(Frame3, read, {134, 111, 57, 25});
    Command12 = Button(Frame3, readAll, {51, 144, 111, 25}, kMedium);

    Frame2 = Frame(this, QStringLiteral("偏移值设置"), {240, 144, 209, 174}, kMedium);
    Frame2->setToolTip(QStringLiteral("(-12.8-12.7)"));
    Command3 = Button(Frame2, set, {8, 24, 57, 25});
    Command13 = Button(Frame2, set, {9, 54, 57, 25});
    Command15 = Button(Frame2, set, {9, 84, 57, 25});
    Command17 = Button(Frame2, set, {9, 114, 57, 25});
    just1 = Centred(Frame2, QStringLiteral("0"), {72, 24, 57, 25});
    just2 = Centred(Frame2, QStringLiteral("0"), {73, 54, 57, 25});
    just3 = Centred(Frame2, QStringLiteral("0"), {73, 84, 57, 25});
    just4 = Centred(Frame2, QStringLiteral("0"), {73, 114, 57, 25});
    for (QLineEdit* offset : {just1, just2, just3, just4}) {
        offset->setToolTip(QStringLiteral("设置范围为(-12.8~12.7)"));
    }
    Command2 = Button(Frame2, read, {144, 24, 57, 25});
    Command14 = Button(Frame2, read, {145, 54, 57, 25});
    Command16 = Button(Frame2, read, {145, 84, 57, 25});
    Command18 = Button(Frame2, read, {145, 114, 57, 25});
    Command19 = Button(Frame2, QStringLiteral("设置所有"), {9, 144, 90, 25}, kMedium);
    Command22 = Button(Frame2, readAll, {108, 144, 93, 25}, kMedium);
    Command24 = Button(Frame2, QStringLiteral("Reset"), {156, 0, 52, 22}, kSmall);

    Frame5 = Frame(this, QStringLiteral("站地址设置"), {16, 321, 209, 57}, kMedium);
    Command21 = Button(Frame5, set, {8, 24, 57, 25});
    fhGPRSaddr = Centred(Frame5, QStringLiteral("1"), {72, 24, 57, 25});
    Command20 = Button(Frame5, read, {144, 24, 57, 25});

    Frame7 = Frame(this, QStringLiteral("波特率"), {240, 321, 209, 57}, kMedium);
    Command6 = Button(Frame7, set, {8, 24, 49, 25});
    bt = ChoiceList(Frame7, Entries(device::Quantity::BaudRate), {64, 24, 81, 22}, kMedium);
    bt->setToolTip(QStringLiteral("不支持43000"));
    Command7 = Button(Frame7, read, {152, 24, 49, 25});

    Frame24 = Frame(this, QStringLiteral("停止位"), {16, 384, 209, 57}, kMedium);
    Command64 = Button(Frame24, set, {8, 24, 49, 25});
    usart_stop =
        ChoiceList(Frame24, Entries(device::Quantity::StopBits), {64, 24, 81, 22}, kMedium);
    usart_stop->setToolTip(QStringLiteral("PC端不支持1.5，可使用2.0停止位测试"));
    Command65 = Button(Frame24, read, {152, 24, 49, 25});

    Frame11 = Frame(this, QStringLiteral("ID"), {240, 384, 209, 54}, kMedium);
    random_ID = Centred(Frame11, QString(), {7, 21, 113, 25});
    random_ID->setToolTip(QStringLiteral("随机ID，会重复"));
    Command29 = Button(Frame11, read, {135, 21, 57, 25});

    Frame23 = Frame(this, QStringLiteral("校验"), {16, 448, 209, 59}, kMedium);
    Command60 = Button(Frame23, set, {8, 24, 49, 25});
    usart_PS = ChoiceList(Frame23, Entries(device::Quantity::Parity), {64, 24, 81, 22}, kMedium);
    Command55 = Button(Frame23, read, {152, 24, 49, 25});

    // In the free space right of the parity frame, below the ID frame, sized
    // as the restart button.
    cmdTrend = Button(this, QStringLiteral("温度曲线"), {240, 457, 89, 41});
    // Beside it in the same free space, under the restart button's column, so
    // that the two buttons that open windows of their own sit together.
    cmdCalibrate = Button(this, QStringLiteral("校准…"), {360, 457, 89, 41});

    // The button overlaps the monitor's top by 17 pixels; it is drawn above so
    // that it stays clickable.
    Command23 = Button(this, QStringLiteral("CLR"), {368, 512, 55, 22});
    Command23->raise();

#define FRMMAIN_NAME_CONTROL(Type, name) name->setObjectName(QStringLiteral(#name));
    FRMMAIN_CONTROLS(FRMMAIN_NAME_CONTROL)
#undef FRMMAIN_NAME_CONTROL
}
