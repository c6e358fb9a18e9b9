// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ConsoleFixture.h"

#include <QSignalSpy>

#include <string>

namespace {

using CommandSender = ConsoleFixture;

using Button = QPushButton* ConsoleControls::*;
using TextBox = QLineEdit* ConsoleControls::*;
using List = QComboBox* ConsoleControls::*;

const TextBox kTextFields[] = {&ConsoleControls::CH1,       &ConsoleControls::CH2,
                               &ConsoleControls::CH3,       &ConsoleControls::CH4,
                               &ConsoleControls::just1,     &ConsoleControls::just2,
                               &ConsoleControls::just3,     &ConsoleControls::just4,
                               &ConsoleControls::random_ID, &ConsoleControls::fhGPRSaddr};
const List kValueLists[] = {&ConsoleControls::bt, &ConsoleControls::usart_stop,
                            &ConsoleControls::usart_PS};

const QString kMarker = QStringLiteral("x");

// Fills every value field with a marker and selects entry 1 of every value
// list, so that a test sees exactly which of them a handler clears.
void MarkFields(const ConsoleControls& w) {
    for (TextBox field : kTextFields) {
        (w.*field)->setText(kMarker);
    }
    for (List list : kValueLists) {
        (w.*list)->setCurrentIndex(1);
    }
}

struct ReadCase {
    const char* name;
    Button button;
    std::int32_t pending;
    const char* request; // after the station address byte
    std::vector<TextBox> cleared;
    List clearedList = nullptr;
};

std::string Name(const ::testing::TestParamInfo<ReadCase>& info) {
    return info.param.name;
}

class ReadButtons : public ConsoleFixture, public ::testing::WithParamInterface<ReadCase> {
protected:
    void expectOnlyTheseCleared() {
        const ReadCase& c = GetParam();
        for (TextBox field : kTextFields) {
            const bool cleared =
                std::find(c.cleared.begin(), c.cleared.end(), field) != c.cleared.end();
            EXPECT_EQ((ui.*field)->text(), cleared ? QStringLiteral(" ") : kMarker);
        }
        for (List list : kValueLists) {
            EXPECT_EQ((ui.*list)->currentIndex(), list == c.clearedList ? -1 : 1);
        }
    }
};

TEST_P(ReadButtons, SetPendingClearTheirFieldAndSendTheRequest) {
    const ReadCase& c = GetParam();
    openPort();
    MarkFields(ui);
    (ui.*c.button)->click();

    const QString request = QStringLiteral("01 ") + QString::fromLatin1(c.request);
    EXPECT_EQ(lastFrameSent(), FrameText(framed(request)));
    EXPECT_EQ(window->PendingCmd(), c.pending);
    expectOnlyTheseCleared();
    EXPECT_TRUE(
        monitor().endsWith(QStringLiteral("发送: \n") + lastFrameSent() + QLatin1Char('\n')));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_P(ReadButtons, OnAClosedPortSetPendingAndClearThenSayItOnce) {
    const ReadCase& c = GetParam();
    lib.openable = {kPort};
    load();
    MarkFields(ui);
    (ui.*c.button)->click();

    EXPECT_TRUE(lib.written().empty());
    EXPECT_EQ(window->PendingCmd(), c.pending);
    expectOnlyTheseCleared();
    ASSERT_EQ(boxes.shown.size(), 1U);
    EXPECT_EQ(boxes.shown[0].icon, RecordingMessageBoxes::Icon::Information);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("调试软件"));
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("串口未打开!"));
    EXPECT_FALSE(monitor().contains(QStringLiteral("发送")));
}

INSTANTIATE_TEST_SUITE_P(
    CommandSender, ReadButtons,
    ::testing::Values(
        ReadCase{"Command8_03_00_28_00_01",
                 &ConsoleControls::Command8,
                 2,
                 "03 00 28 00 01",
                 {&ConsoleControls::CH1}},
        ReadCase{"Command9_03_00_29_00_01",
                 &ConsoleControls::Command9,
                 3,
                 "03 00 29 00 01",
                 {&ConsoleControls::CH2}},
        ReadCase{"Command10_03_00_2A_00_01",
                 &ConsoleControls::Command10,
                 4,
                 "03 00 2A 00 01",
                 {&ConsoleControls::CH3}},
        ReadCase{"Command11_03_00_2B_00_01",
                 &ConsoleControls::Command11,
                 5,
                 "03 00 2B 00 01",
                 {&ConsoleControls::CH4}},
        ReadCase{"Command12_03_00_28_00_04",
                 &ConsoleControls::Command12,
                 6,
                 "03 00 28 00 04",
                 {&ConsoleControls::CH1, &ConsoleControls::CH2, &ConsoleControls::CH3,
                  &ConsoleControls::CH4}},
        ReadCase{"Command29_03_00_21_00_01",
                 &ConsoleControls::Command29,
                 8,
                 "03 00 21 00 01",
                 {&ConsoleControls::random_ID}},
        ReadCase{"Command20_03_00_01_00_01",
                 &ConsoleControls::Command20,
                 9,
                 "03 00 01 00 01",
                 {&ConsoleControls::fhGPRSaddr}},
        ReadCase{"Command7_03_00_03_00_01", &ConsoleControls::Command7, 10, "03 00 03 00 01", {}},
        ReadCase{"Command65_03_00_08_00_01",
                 &ConsoleControls::Command65,
                 50,
                 "03 00 08 00 01",
                 {},
                 &ConsoleControls::usart_stop},
        ReadCase{"Command55_03_00_09_00_01",
                 &ConsoleControls::Command55,
                 51,
                 "03 00 09 00 01",
                 {},
                 &ConsoleControls::usart_PS},
        ReadCase{"Command2_03_01_F4_00_01",
                 &ConsoleControls::Command2,
                 31,
                 "03 01 F4 00 01",
                 {&ConsoleControls::just1}},
        ReadCase{"Command14_03_01_F5_00_01",
                 &ConsoleControls::Command14,
                 32,
                 "03 01 F5 00 01",
                 {&ConsoleControls::just2}},
        ReadCase{"Command16_03_01_F6_00_01",
                 &ConsoleControls::Command16,
                 33,
                 "03 01 F6 00 01",
                 {&ConsoleControls::just3}},
        ReadCase{"Command18_03_01_F7_00_01",
                 &ConsoleControls::Command18,
                 34,
                 "03 01 F7 00 01",
                 {&ConsoleControls::just4}},
        ReadCase{"Command22_03_01_F4_00_04",
                 &ConsoleControls::Command22,
                 35,
                 "03 01 F4 00 04",
                 {&ConsoleControls::just1, &ConsoleControls::just2, &ConsoleControls::just3,
                  &ConsoleControls::just4}}),
    Name);

// A write: what to type or choose, which button, and the frame text it sends.
struct WriteCase {
    const char* name;
    std::function<void(const ConsoleControls&)> input;
    Button button;
    const char* request; // without CRC
};

std::string WriteName(const ::testing::TestParamInfo<WriteCase>& info) {
    return info.param.name;
}

class WriteButtons : public ConsoleFixture, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteButtons, SendTheirFrameWithPendingZeroAndClearNothing) {
    const WriteCase& c = GetParam();
    openPort();
    window->setPendingCmd(Pending::kAllTemperatures);
    c.input(ui);
    const QString before = ui.just1->text() + ui.just2->text() + ui.just3->text() +
                           ui.just4->text() + ui.fhGPRSaddr->text() + ui.CH1->text();
    (ui.*c.button)->click();

    EXPECT_EQ(lastFrameSent(), FrameText(framed(QString::fromLatin1(c.request))));
    EXPECT_EQ(window->PendingCmd(), 0);
    EXPECT_EQ(ui.just1->text() + ui.just2->text() + ui.just3->text() + ui.just4->text() +
                  ui.fhGPRSaddr->text() + ui.CH1->text(),
              before);
    EXPECT_TRUE(boxes.shown.empty());
}

auto Slave(const char* address) {
    return
        [address](const ConsoleControls& w) { w.Slaveaddr->setText(QString::fromUtf8(address)); };
}
auto Type(TextBox field, const char* text, const char* address = "1") {
    return [=](const ConsoleControls& w) {
        w.Slaveaddr->setText(QString::fromUtf8(address));
        (w.*field)->setText(QString::fromUtf8(text));
    };
}
auto Choose(List list, int index) {
    return [=](const ConsoleControls& w) { (w.*list)->setCurrentIndex(index); };
}
auto Offsets(const char* a, const char* b, const char* c, const char* d) {
    return [=](const ConsoleControls& w) {
        w.just1->setText(QString::fromUtf8(a));
        w.just2->setText(QString::fromUtf8(b));
        w.just3->setText(QString::fromUtf8(c));
        w.just4->setText(QString::fromUtf8(d));
    };
}

INSTANTIATE_TEST_SUITE_P(
    CommandSender, WriteButtons,
    ::testing::Values(
        WriteCase{"Station17_11_06_00_01_00_01", Type(&ConsoleControls::fhGPRSaddr, "1", "17"),
                  &ConsoleControls::Command21, "11 06 00 01 00 01"},
        WriteCase{"Address247_01_06_00_01_00_F7", Type(&ConsoleControls::fhGPRSaddr, "247"),
                  &ConsoleControls::Command21, "01 06 00 01 00 F7"},
        WriteCase{"BaudIndex3_01_06_00_03_00_03", Choose(&ConsoleControls::bt, 3),
                  &ConsoleControls::Command6, "01 06 00 03 00 03"},
        WriteCase{"BaudIndex11_01_06_00_03_00_0B", Choose(&ConsoleControls::bt, 11),
                  &ConsoleControls::Command6, "01 06 00 03 00 0B"},
        WriteCase{"Baud43000_01_06_00_03_00_05", Choose(&ConsoleControls::bt, 8),
                  &ConsoleControls::Command6, "01 06 00 03 00 05"},
        WriteCase{"StopIndex2_01_06_00_08_00_02", Choose(&ConsoleControls::usart_stop, 2),
                  &ConsoleControls::Command64, "01 06 00 08 00 02"},
        WriteCase{"ParityIndex1_01_06_00_09_00_01", Choose(&ConsoleControls::usart_PS, 1),
                  &ConsoleControls::Command60, "01 06 00 09 00 01"},
        WriteCase{"OffsetMinus0_3_01_06_01_F4_FF_FD", Type(&ConsoleControls::just1, "-0.3"),
                  &ConsoleControls::Command3, "01 06 01 F4 FF FD"},
        WriteCase{"Offset0_01_06_01_F4_00_00", Type(&ConsoleControls::just1, "0"),
                  &ConsoleControls::Command3, "01 06 01 F4 00 00"},
        WriteCase{"Offset1_25_01_06_01_F5_00_0C", Type(&ConsoleControls::just2, "1.25"),
                  &ConsoleControls::Command13, "01 06 01 F5 00 0C"},
        WriteCase{"Offset12_7_01_06_01_F6_00_7F", Type(&ConsoleControls::just3, "12.7"),
                  &ConsoleControls::Command15, "01 06 01 F6 00 7F"},
        WriteCase{"OffsetMinus1_5_01_06_01_F7_FF_F1", Type(&ConsoleControls::just4, "-1.5"),
                  &ConsoleControls::Command17, "01 06 01 F7 FF F1"},
        WriteCase{"AllOffsets_00_0A_FF_F6_00_00_00_7F", Offsets("1", "-1", "0", "12.7"),
                  &ConsoleControls::Command19, "01 10 01 F4 00 04 08 00 0A FF F6 00 00 00 7F"},
        WriteCase{"Restart_01_06_00_25_5A_A5", Slave("1"), &ConsoleControls::Command38,
                  "01 06 00 25 5A A5"}),
    WriteName);

// Every module on the line takes a write to station 0: it goes only after a box that
// says so is answered with 确定; 取消, the default, sends nothing and changes nothing.
const WriteCase kBroadcastWrites[] = {
    {"StationAddress", Type(&ConsoleControls::fhGPRSaddr, "5", "0"), &ConsoleControls::Command21,
     "00 06 00 01 00 05"},
    {"BaudRate",
     [](const ConsoleControls& w) {
         Slave("0")(w);
         Choose(&ConsoleControls::bt, 3)(w);
     },
     &ConsoleControls::Command6, "00 06 00 03 00 03"},
    {"StopBits",
     [](const ConsoleControls& w) {
         Slave("0")(w);
         Choose(&ConsoleControls::usart_stop, 2)(w);
     },
     &ConsoleControls::Command64, "00 06 00 08 00 02"},
    {"Parity",
     [](const ConsoleControls& w) {
         Slave("0")(w);
         Choose(&ConsoleControls::usart_PS, 1)(w);
     },
     &ConsoleControls::Command60, "00 06 00 09 00 01"},
    {"Offset", Type(&ConsoleControls::just1, "1.5", "0"), &ConsoleControls::Command3,
     "00 06 01 F4 00 0F"},
    {"AllOffsets",
     [](const ConsoleControls& w) {
         Slave("0")(w);
         Offsets("1", "-1", "0", "12.7")(w);
     },
     &ConsoleControls::Command19, "00 10 01 F4 00 04 08 00 0A FF F6 00 00 00 7F"},
    {"Restart", Slave("0"), &ConsoleControls::Command38, "00 06 00 25 5A A5"},
};

TEST_F(CommandSender, BroadcastWriteCancelledSendsNothingAndConfirmedSendsIt) {
    for (const WriteCase& c : kBroadcastWrites) {
        SCOPED_TRACE(c.name);
        for (const bool confirmed : {false, true}) {
            openPort();
            window->setPendingCmd(Pending::kAllTemperatures);
            boxes.confirmAnswer = confirmed;
            c.input(ui);
            (ui.*c.button)->click();
            ASSERT_EQ(boxes.shown.size(), 1U);
            EXPECT_EQ(boxes.shown[0].icon, RecordingMessageBoxes::Icon::Warning);
            EXPECT_TRUE(boxes.shown[0].text.contains(QStringLiteral("每一个模块")))
                << boxes.shown[0].text.toStdString();
            if (confirmed) {
                EXPECT_EQ(lastFrameSent(), FrameText(framed(QString::fromLatin1(c.request))));
                EXPECT_EQ(window->PendingCmd(), 0);
            } else {
                EXPECT_TRUE(lib.written().empty());
                EXPECT_EQ(window->PendingCmd(), Pending::kAllTemperatures);
            }
            boxes.shown.clear();
        }
    }
}

TEST_F(CommandSender, BroadcastReadIsSentWithoutAQuestion) {
    openPort();
    ui.Slaveaddr->setText(QStringLiteral("0"));
    ui.Command12->click();
    EXPECT_EQ(lastFrameSent(), FrameText(framed(QStringLiteral("00 03 00 28 00 04"))));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(CommandSender, FirstStartsAddressFieldStaysAsItWas) {
    lib.openable = {kPort};
    load();
    EXPECT_EQ(ui.Slaveaddr->text(), QStringLiteral("0"));
}

TEST_F(CommandSender, ReadOfChannelOneFromStationOneIsTheKnownFrame) {
    openPort();
    ui.Command8->click();
    EXPECT_EQ(lastFrameSent(), QStringLiteral("01 03 00 28 00 01 04 02"));
    EXPECT_TRUE(monitor().endsWith(QStringLiteral("发送: \n01 03 00 28 00 01 04 02\n")));
}

TEST_F(CommandSender, FrameLinesStayOutOfTheMonitorWhileNotAllowed) {
    openPort();
    window->AllowMonitor = false;
    const QString before = monitor();
    ui.Command8->click();
    EXPECT_EQ(lib.written().size(), 1U);
    EXPECT_EQ(monitor(), before);
}

// Input that cannot become a request: a message naming the field, nothing
// sent and nothing changed.
struct RefusedCase {
    const char* name;
    std::function<void(const ConsoleControls&)> input;
    Button button;
    const char* message;
};

std::string RefusedName(const ::testing::TestParamInfo<RefusedCase>& info) {
    return info.param.name;
}

class RefusedInput : public ConsoleFixture, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedInput, ShowsWhichFieldSendsNothingChangesNothing) {
    const RefusedCase& c = GetParam();
    openPort();
    window->setPendingCmd(Pending::kRandomId);
    MarkFields(ui);
    c.input(ui);
    QStringList before;
    for (TextBox field : kTextFields) {
        before << (ui.*field)->text();
    }
    (ui.*c.button)->click();

    EXPECT_TRUE(lib.written().empty());
    EXPECT_EQ(window->PendingCmd(), Pending::kRandomId);
    QStringList after;
    for (TextBox field : kTextFields) {
        after << (ui.*field)->text();
    }
    EXPECT_EQ(after, before);
    ASSERT_EQ(boxes.shown.size(), 1U);
    EXPECT_EQ(boxes.shown[0].icon, RecordingMessageBoxes::Icon::Information);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("调试软件"));
    EXPECT_EQ(boxes.shown[0].text, QString::fromUtf8(c.message));
}

INSTANTIATE_TEST_SUITE_P(
    CommandSender, RefusedInput,
    ::testing::Values(RefusedCase{"Slave300_Read", Slave("300"), &ConsoleControls::Command8,
                                  "地址无效(0~255)!"},
                      RefusedCase{"SlaveMinus1_Read", Slave("-1"), &ConsoleControls::Command12,
                                  "地址无效(0~255)!"},
                      RefusedCase{"SlaveEmpty_Restart", Slave(""), &ConsoleControls::Command38,
                                  "地址无效(0~255)!"},
                      RefusedCase{"SlaveText_OffsetWrite", Slave("abc"), &ConsoleControls::Command3,
                                  "地址无效(0~255)!"},
                      RefusedCase{"SlaveNan_ListWrite", Slave("nan"), &ConsoleControls::Command6,
                                  "地址无效(0~255)!"},
                      RefusedCase{"Slave1e400_WriteAll", Slave("1e400"),
                                  &ConsoleControls::Command19, "地址无效(0~255)!"},
                      RefusedCase{"Address0", Type(&ConsoleControls::fhGPRSaddr, "0"),
                                  &ConsoleControls::Command21, "站地址无效(1~247)!"},
                      RefusedCase{"Address248", Type(&ConsoleControls::fhGPRSaddr, "248"),
                                  &ConsoleControls::Command21, "站地址无效(1~247)!"},
                      RefusedCase{"Address256", Type(&ConsoleControls::fhGPRSaddr, "256"),
                                  &ConsoleControls::Command21, "站地址无效(1~247)!"},
                      RefusedCase{"Address65535", Type(&ConsoleControls::fhGPRSaddr, "65535"),
                                  &ConsoleControls::Command21, "站地址无效(1~247)!"},
                      RefusedCase{"Address65536", Type(&ConsoleControls::fhGPRSaddr, "65536"),
                                  &ConsoleControls::Command21, "站地址无效(1~247)!"},
                      RefusedCase{"AddressMinus1", Type(&ConsoleControls::fhGPRSaddr, "-1"),
                                  &ConsoleControls::Command21, "站地址无效(1~247)!"},
                      RefusedCase{"AddressBlank", Type(&ConsoleControls::fhGPRSaddr, " "),
                                  &ConsoleControls::Command21, "站地址无效(1~247)!"},
                      RefusedCase{"AddressInf", Type(&ConsoleControls::fhGPRSaddr, "inf"),
                                  &ConsoleControls::Command21, "站地址无效(1~247)!"},
                      RefusedCase{"OffsetText", Type(&ConsoleControls::just1, "abc"),
                                  &ConsoleControls::Command3, "通道1偏移值无效!"},
                      RefusedCase{"OffsetTooLarge", Type(&ConsoleControls::just4, "3276.8"),
                                  &ConsoleControls::Command17, "通道4偏移值无效!"},
                      RefusedCase{"WriteAllThirdEmpty", Offsets("1", "2", "", "4"),
                                  &ConsoleControls::Command19, "通道3偏移值无效!"}),
    RefusedName);

TEST_F(CommandSender, ListWriteWithNothingChosenAsksForAChoiceOnly) {
    for (Button button :
         {&ConsoleControls::Command6, &ConsoleControls::Command64, &ConsoleControls::Command60}) {
        openPort();
        window->setPendingCmd(Pending::kStationAddress);
        boxes.shown.clear();
        (ui.*button)->click();

        EXPECT_TRUE(lib.written().empty());
        EXPECT_EQ(window->PendingCmd(), Pending::kStationAddress);
        ASSERT_EQ(boxes.shown.size(), 1U);
        EXPECT_EQ(boxes.shown[0].icon, RecordingMessageBoxes::Icon::None);
        EXPECT_EQ(boxes.shown[0].title, QStringLiteral("调试软件"));
        EXPECT_EQ(boxes.shown[0].text, QStringLiteral("请先选择\n"));
    }
}

TEST_F(CommandSender, ListWriteOnAClosedPortSetsPendingAndSaysSoOnce) {
    lib.openable = {kPort};
    load();
    window->setPendingCmd(Pending::kStationAddress);
    ui.usart_PS->setCurrentIndex(2);
    ui.Command60->click();
    EXPECT_EQ(window->PendingCmd(), 0);
    ASSERT_EQ(boxes.shown.size(), 1U);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("串口未打开!"));
}

TEST_F(CommandSender, BaudList43000BecomesNinetySixHundredAtOnce) {
    load();
    ui.bt->setCurrentIndex(8);
    EXPECT_EQ(ui.bt->currentText(), QStringLiteral("9600"));
    // The port panel's list has no such rule.
    ui.Combt->setCurrentIndex(8);
    EXPECT_EQ(ui.Combt->currentText(), QStringLiteral("43000"));
}

TEST_F(CommandSender, ResetPutsZeroInEveryOffsetAndSendsNothing) {
    openPort();
    window->setPendingCmd(Pending::kAllOffsets);
    for (QLineEdit* offset : {ui.just1, ui.just2, ui.just3, ui.just4}) {
        offset->setText(QStringLiteral("3.5"));
    }
    ui.Command24->click();
    for (QLineEdit* offset : {ui.just1, ui.just2, ui.just3, ui.just4}) {
        EXPECT_EQ(offset->text(), QStringLiteral("0"));
    }
    EXPECT_TRUE(lib.written().empty());
    EXPECT_EQ(window->PendingCmd(), Pending::kAllOffsets);
}

TEST_F(CommandSender, OffsetsAreReadInTheUsersLocale) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    openPort();
    ui.just1->setText(QStringLiteral("-0,3"));
    ui.Command3->click();
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(lastFrameSent(), FrameText(framed(QStringLiteral("01 06 01 F4 FF FD"))));
}

} // namespace
