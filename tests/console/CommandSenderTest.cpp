#include "ConsoleFixture.h"

#include <QSignalSpy>

#include <string>

namespace {

using CommandSender = ConsoleFixture;

using Button = QPushButton* frmMain::*;
using TextBox = QLineEdit* frmMain::*;
using List = QComboBox* frmMain::*;

const TextBox kTextFields[] = {
    &frmMain::CH1,   &frmMain::CH2,   &frmMain::CH3,   &frmMain::CH4,       &frmMain::just1,
    &frmMain::just2, &frmMain::just3, &frmMain::just4, &frmMain::random_ID, &frmMain::fhGPRSaddr};
const List kValueLists[] = {&frmMain::bt, &frmMain::usart_stop, &frmMain::usart_PS};

const QString kMarker = QStringLiteral("x");

// Fills every value field with a marker and selects entry 1 of every value
// list, so that a test sees exactly which of them a handler clears.
void MarkFields(frmMain& w) {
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
            EXPECT_EQ((*window.*field)->text(), cleared ? QStringLiteral(" ") : kMarker);
        }
        for (List list : kValueLists) {
            EXPECT_EQ((*window.*list)->currentIndex(), list == c.clearedList ? -1 : 1);
        }
    }
};

TEST_P(ReadButtons, SetPendingClearTheirFieldAndSendTheRequest) {
    const ReadCase& c = GetParam();
    openPort();
    MarkFields(*window);
    (*window.*c.button)->click();

    const QString request = QStringLiteral("01 ") + QString::fromLatin1(c.request);
    EXPECT_EQ(lastFrameSent(), GetHEXString(framed(request)));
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
    MarkFields(*window);
    (*window.*c.button)->click();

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
        ReadCase{
            "Command8_03_00_28_00_01", &frmMain::Command8, 2, "03 00 28 00 01", {&frmMain::CH1}},
        ReadCase{
            "Command9_03_00_29_00_01", &frmMain::Command9, 3, "03 00 29 00 01", {&frmMain::CH2}},
        ReadCase{
            "Command10_03_00_2A_00_01", &frmMain::Command10, 4, "03 00 2A 00 01", {&frmMain::CH3}},
        ReadCase{
            "Command11_03_00_2B_00_01", &frmMain::Command11, 5, "03 00 2B 00 01", {&frmMain::CH4}},
        ReadCase{"Command12_03_00_28_00_04",
                 &frmMain::Command12,
                 6,
                 "03 00 28 00 04",
                 {&frmMain::CH1, &frmMain::CH2, &frmMain::CH3, &frmMain::CH4}},
        ReadCase{"Command29_03_00_21_00_01",
                 &frmMain::Command29,
                 8,
                 "03 00 21 00 01",
                 {&frmMain::random_ID}},
        ReadCase{"Command20_03_00_01_00_01",
                 &frmMain::Command20,
                 9,
                 "03 00 01 00 01",
                 {&frmMain::fhGPRSaddr}},
        ReadCase{"Command7_03_00_03_00_01", &frmMain::Command7, 10, "03 00 03 00 01", {}},
        ReadCase{"Command65_03_00_08_00_01",
                 &frmMain::Command65,
                 50,
                 "03 00 08 00 01",
                 {},
                 &frmMain::usart_stop},
        ReadCase{"Command55_03_00_09_00_01",
                 &frmMain::Command55,
                 51,
                 "03 00 09 00 01",
                 {},
                 &frmMain::usart_PS},
        ReadCase{
            "Command2_03_01_F4_00_01", &frmMain::Command2, 31, "03 01 F4 00 01", {&frmMain::just1}},
        ReadCase{"Command14_03_01_F5_00_01",
                 &frmMain::Command14,
                 32,
                 "03 01 F5 00 01",
                 {&frmMain::just2}},
        ReadCase{"Command16_03_01_F6_00_01",
                 &frmMain::Command16,
                 33,
                 "03 01 F6 00 01",
                 {&frmMain::just3}},
        ReadCase{"Command18_03_01_F7_00_01",
                 &frmMain::Command18,
                 34,
                 "03 01 F7 00 01",
                 {&frmMain::just4}},
        ReadCase{"Command22_03_01_F4_00_04",
                 &frmMain::Command22,
                 35,
                 "03 01 F4 00 04",
                 {&frmMain::just1, &frmMain::just2, &frmMain::just3, &frmMain::just4}}),
    Name);

// A write: what to type or choose, which button, and the frame text it sends.
struct WriteCase {
    const char* name;
    std::function<void(frmMain&)> input;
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
    c.input(*window);
    const QString before = window->just1->text() + window->just2->text() + window->just3->text() +
                           window->just4->text() + window->fhGPRSaddr->text() + window->CH1->text();
    (*window.*c.button)->click();

    EXPECT_EQ(lastFrameSent(), GetHEXString(framed(QString::fromLatin1(c.request))));
    EXPECT_EQ(window->PendingCmd(), 0);
    EXPECT_EQ(window->just1->text() + window->just2->text() + window->just3->text() +
                  window->just4->text() + window->fhGPRSaddr->text() + window->CH1->text(),
              before);
    EXPECT_TRUE(boxes.shown.empty());
}

auto Slave(const char* address) {
    return [address](frmMain& w) { w.Slaveaddr->setText(QString::fromUtf8(address)); };
}
auto Type(TextBox field, const char* text, const char* address = "1") {
    return [=](frmMain& w) {
        w.Slaveaddr->setText(QString::fromUtf8(address));
        (w.*field)->setText(QString::fromUtf8(text));
    };
}
auto Choose(List list, int index) {
    return [=](frmMain& w) { (w.*list)->setCurrentIndex(index); };
}
auto Offsets(const char* a, const char* b, const char* c, const char* d) {
    return [=](frmMain& w) {
        w.just1->setText(QString::fromUtf8(a));
        w.just2->setText(QString::fromUtf8(b));
        w.just3->setText(QString::fromUtf8(c));
        w.just4->setText(QString::fromUtf8(d));
    };
}

INSTANTIATE_TEST_SUITE_P(
    CommandSender, WriteButtons,
    ::testing::Values(
        WriteCase{"Station0_00_06_00_01_00_05", Type(&frmMain::fhGPRSaddr, "5", "0"),
                  &frmMain::Command21, "00 06 00 01 00 05"},
        WriteCase{"Station17_11_06_00_01_00_01", Type(&frmMain::fhGPRSaddr, "1", "17"),
                  &frmMain::Command21, "11 06 00 01 00 01"},
        WriteCase{"Address256_01_06_00_01_01_00", Type(&frmMain::fhGPRSaddr, "256"),
                  &frmMain::Command21, "01 06 00 01 01 00"},
        WriteCase{"Address65535_01_06_00_01_FF_FF", Type(&frmMain::fhGPRSaddr, "65535"),
                  &frmMain::Command21, "01 06 00 01 FF FF"},
        WriteCase{"BaudIndex3_01_06_00_03_00_03", Choose(&frmMain::bt, 3), &frmMain::Command6,
                  "01 06 00 03 00 03"},
        WriteCase{"BaudIndex11_01_06_00_03_00_0B", Choose(&frmMain::bt, 11), &frmMain::Command6,
                  "01 06 00 03 00 0B"},
        WriteCase{"Baud43000_01_06_00_03_00_05", Choose(&frmMain::bt, 8), &frmMain::Command6,
                  "01 06 00 03 00 05"},
        WriteCase{"StopIndex2_01_06_00_08_00_02", Choose(&frmMain::usart_stop, 2),
                  &frmMain::Command64, "01 06 00 08 00 02"},
        WriteCase{"ParityIndex1_01_06_00_09_00_01", Choose(&frmMain::usart_PS, 1),
                  &frmMain::Command60, "01 06 00 09 00 01"},
        WriteCase{"OffsetMinus0_3_01_06_01_F4_FF_FD", Type(&frmMain::just1, "-0.3"),
                  &frmMain::Command3, "01 06 01 F4 FF FD"},
        WriteCase{"Offset0_01_06_01_F4_00_00", Type(&frmMain::just1, "0"), &frmMain::Command3,
                  "01 06 01 F4 00 00"},
        WriteCase{"Offset1_25_01_06_01_F5_00_0C", Type(&frmMain::just2, "1.25"),
                  &frmMain::Command13, "01 06 01 F5 00 0C"},
        WriteCase{"Offset12_7_01_06_01_F6_00_7F", Type(&frmMain::just3, "12.7"),
                  &frmMain::Command15, "01 06 01 F6 00 7F"},
        WriteCase{"OffsetMinus1_5_01_06_01_F7_FF_F1", Type(&frmMain::just4, "-1.5"),
                  &frmMain::Command17, "01 06 01 F7 FF F1"},
        WriteCase{"AllOffsets_00_0A_FF_F6_00_00_00_7F", Offsets("1", "-1", "0", "12.7"),
                  &frmMain::Command19, "01 10 01 F4 00 04 08 00 0A FF F6 00 00 00 7F"},
        WriteCase{"Restart_01_06_00_25_5A_A5", Slave("1"), &frmMain::Command38,
                  "01 06 00 25 5A A5"}),
    WriteName);

TEST_F(CommandSender, ReadOfChannelOneFromStationOneIsTheKnownFrame) {
    openPort();
    window->Command8->click();
    EXPECT_EQ(lastFrameSent(), QStringLiteral("01 03 00 28 00 01 04 02"));
    EXPECT_TRUE(monitor().endsWith(QStringLiteral("发送: \n01 03 00 28 00 01 04 02\n")));
}

TEST_F(CommandSender, FrameLinesStayOutOfTheMonitorWhileNotAllowed) {
    openPort();
    window->AllowMonitor = false;
    const QString before = monitor();
    window->Command8->click();
    EXPECT_EQ(lib.written().size(), 1U);
    EXPECT_EQ(monitor(), before);
}

// Input that cannot become a request: a message naming the field, nothing
// sent and nothing changed.
struct RefusedCase {
    const char* name;
    std::function<void(frmMain&)> input;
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
    MarkFields(*window);
    c.input(*window);
    QStringList before;
    for (TextBox field : kTextFields) {
        before << (*window.*field)->text();
    }
    (*window.*c.button)->click();

    EXPECT_TRUE(lib.written().empty());
    EXPECT_EQ(window->PendingCmd(), Pending::kRandomId);
    QStringList after;
    for (TextBox field : kTextFields) {
        after << (*window.*field)->text();
    }
    EXPECT_EQ(after, before);
    ASSERT_EQ(boxes.shown.size(), 1U);
    EXPECT_EQ(boxes.shown[0].icon, RecordingMessageBoxes::Icon::Information);
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("调试软件"));
    EXPECT_EQ(boxes.shown[0].text, QString::fromUtf8(c.message));
}

INSTANTIATE_TEST_SUITE_P(
    CommandSender, RefusedInput,
    ::testing::Values(
        RefusedCase{"Slave300_Read", Slave("300"), &frmMain::Command8, "地址无效(0~255)!"},
        RefusedCase{"SlaveMinus1_Read", Slave("-1"), &frmMain::Command12, "地址无效(0~255)!"},
        RefusedCase{"SlaveEmpty_Restart", Slave(""), &frmMain::Command38, "地址无效(0~255)!"},
        RefusedCase{"SlaveText_OffsetWrite", Slave("abc"), &frmMain::Command3, "地址无效(0~255)!"},
        RefusedCase{"SlaveNan_ListWrite", Slave("nan"), &frmMain::Command6, "地址无效(0~255)!"},
        RefusedCase{"Slave1e400_WriteAll", Slave("1e400"), &frmMain::Command19, "地址无效(0~255)!"},
        RefusedCase{"Address65536", Type(&frmMain::fhGPRSaddr, "65536"), &frmMain::Command21,
                    "站地址无效(0~65535)!"},
        RefusedCase{"AddressMinus1", Type(&frmMain::fhGPRSaddr, "-1"), &frmMain::Command21,
                    "站地址无效(0~65535)!"},
        RefusedCase{"AddressBlank", Type(&frmMain::fhGPRSaddr, " "), &frmMain::Command21,
                    "站地址无效(0~65535)!"},
        RefusedCase{"AddressInf", Type(&frmMain::fhGPRSaddr, "inf"), &frmMain::Command21,
                    "站地址无效(0~65535)!"},
        RefusedCase{"OffsetText", Type(&frmMain::just1, "abc"), &frmMain::Command3,
                    "通道1偏移值无效!"},
        RefusedCase{"OffsetTooLarge", Type(&frmMain::just4, "3276.8"), &frmMain::Command17,
                    "通道4偏移值无效!"},
        RefusedCase{"WriteAllThirdEmpty", Offsets("1", "2", "", "4"), &frmMain::Command19,
                    "通道3偏移值无效!"}),
    RefusedName);

TEST_F(CommandSender, ListWriteWithNothingChosenAsksForAChoiceOnly) {
    for (Button button : {&frmMain::Command6, &frmMain::Command64, &frmMain::Command60}) {
        openPort();
        window->setPendingCmd(Pending::kStationAddress);
        boxes.shown.clear();
        (*window.*button)->click();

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
    window->usart_PS->setCurrentIndex(2);
    window->Command60->click();
    EXPECT_EQ(window->PendingCmd(), 0);
    ASSERT_EQ(boxes.shown.size(), 1U);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("串口未打开!"));
}

TEST_F(CommandSender, BaudList43000BecomesNinetySixHundredAtOnce) {
    load();
    window->bt->setCurrentIndex(8);
    EXPECT_EQ(window->bt->currentText(), QStringLiteral("9600"));
    // The port panel's list has no such rule.
    window->Combt->setCurrentIndex(8);
    EXPECT_EQ(window->Combt->currentText(), QStringLiteral("43000"));
}

TEST_F(CommandSender, ResetPutsZeroInEveryOffsetAndSendsNothing) {
    openPort();
    window->setPendingCmd(Pending::kAllOffsets);
    for (QLineEdit* offset : {window->just1, window->just2, window->just3, window->just4}) {
        offset->setText(QStringLiteral("3.5"));
    }
    window->Command24->click();
    for (QLineEdit* offset : {window->just1, window->just2, window->just3, window->just4}) {
        EXPECT_EQ(offset->text(), QStringLiteral("0"));
    }
    EXPECT_TRUE(lib.written().empty());
    EXPECT_EQ(window->PendingCmd(), Pending::kAllOffsets);
}

TEST_F(CommandSender, OffsetsAreReadInTheUsersLocale) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    openPort();
    window->just1->setText(QStringLiteral("-0,3"));
    window->Command3->click();
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(lastFrameSent(), GetHEXString(framed(QStringLiteral("01 06 01 F4 FF FD"))));
}

} // namespace
