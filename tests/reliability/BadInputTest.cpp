// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Every text field that a request reads, with what a hurried technician types
// into it: each button that reads the field either sends exactly the frame
// its value defines or shows one clear message and sends nothing, leaving the
// pending code and the fields as they were.
#include "support/ConsoleFixture.h"

#include <QLocale>

#include <optional>
#include <string>

namespace {

using Button = QPushButton* ConsoleControls::*;
using TextBox = QLineEdit* ConsoleControls::*;

constexpr std::int32_t kPendingBefore = Pending::kRandomId;

// What one input means to each kind of field: the value bytes' frame text, or
// none when it must be refused.
struct Input {
    const char* name;
    const char* text;
    std::optional<const char*> station; // Slaveaddr: the station byte
    std::optional<const char*> address; // fhGPRSaddr: the register's two bytes
    std::optional<const char*> offset;  // just1..just4: the tenths' two bytes
};

const Input kInputs[] = {
    {"Empty", "", {}, {}, {}},
    {"Letters", "abc", {}, {}, {}},
    {"Overflow1e400", "1e400", {}, {}, {}},
    {"NaN", "nan", {}, {}, {}},
    {"Infinity", "inf", {}, {}, {}},
    {"MinusZero", "-0", "00", {}, "00 00"},
    {"Big70000", "70000", {}, {}, {}},
    {"Above12_7", "12.8", "0D", "00 0D", "00 80"},
    {"BelowMinus12_8", "-12.9", {}, {}, "FF 7F"},
    {"SpacesOnly", "   ", {}, {}, {}},
    {"SpacesAround7", " 7 ", "07", "00 07", "00 46"},
    {"SpaceInside", "1 2", {}, {}, {}},
    {"Comma1_5", "1,5", {}, {}, {}},
    {"Hex0x10", "0x10", {}, {}, {}},
};

void PrintTo(const Input& input, std::ostream* os) {
    *os << input.name;
}

// Every button that sends, each with the request text after the station byte
// when the value fields hold their defaults.
struct Sender {
    Button button;
    const char* request;
};

const Sender kSenders[] = {
    {&ConsoleControls::Command8, "03 00 28 00 01"},
    {&ConsoleControls::Command9, "03 00 29 00 01"},
    {&ConsoleControls::Command10, "03 00 2A 00 01"},
    {&ConsoleControls::Command11, "03 00 2B 00 01"},
    {&ConsoleControls::Command12, "03 00 28 00 04"},
    {&ConsoleControls::Command29, "03 00 21 00 01"},
    {&ConsoleControls::Command20, "03 00 01 00 01"},
    {&ConsoleControls::Command7, "03 00 03 00 01"},
    {&ConsoleControls::Command65, "03 00 08 00 01"},
    {&ConsoleControls::Command55, "03 00 09 00 01"},
    {&ConsoleControls::Command2, "03 01 F4 00 01"},
    {&ConsoleControls::Command14, "03 01 F5 00 01"},
    {&ConsoleControls::Command16, "03 01 F6 00 01"},
    {&ConsoleControls::Command18, "03 01 F7 00 01"},
    {&ConsoleControls::Command22, "03 01 F4 00 04"},
    {&ConsoleControls::Command6, "06 00 03 00 05"},
    {&ConsoleControls::Command64, "06 00 08 00 02"},
    {&ConsoleControls::Command60, "06 00 09 00 01"},
    {&ConsoleControls::Command21, "06 00 01 00 01"},
    {&ConsoleControls::Command3, "06 01 F4 00 00"},
    {&ConsoleControls::Command13, "06 01 F5 00 00"},
    {&ConsoleControls::Command15, "06 01 F6 00 00"},
    {&ConsoleControls::Command17, "06 01 F7 00 00"},
    {&ConsoleControls::Command19, "10 01 F4 00 04 08 00 00 00 00 00 00 00 00"},
    {&ConsoleControls::Command38, "06 00 25 5A A5"},
};

class BadInput : public ConsoleFixture, public ::testing::WithParamInterface<Input> {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale::c());
        openPort();
        selectDefaults();
    }

    // The values that kSenders' writes carry; a read blanks the field or list
    // that a later write takes its value from.
    void selectDefaults() {
        ui.bt->setCurrentIndex(5);
        ui.usart_stop->setCurrentIndex(2);
        ui.usart_PS->setCurrentIndex(1);
        ui.fhGPRSaddr->setText(QStringLiteral("1"));
        ui.Command24->click();
    }

    // Presses the button with every field as it is, and checks that it sent
    // exactly `frame` (frame text without CRC) or, with none, refused with `message`.
    void press(Button button, const std::optional<QString>& frame, const QString& message) {
        SCOPED_TRACE(std::string(GetParam().name) + ": " + (ui.*button)->text().toStdString() +
                     " -> " + frame.value_or(QStringLiteral("refused")).toStdString());
        lib.clearWritten();
        boxes.shown.clear();
        boxes.confirmAnswer = true;
        window->setPendingCmd(kPendingBefore);
        ui.CH1->setText(QStringLiteral("x"));
        ui.random_ID->setText(QStringLiteral("x"));
        (ui.*button)->click();

        if (frame) {
            ASSERT_EQ(lib.written().size(), 1U);
            EXPECT_EQ(GetHEXString(lib.written()[0].second), GetHEXString(framed(*frame)));
            // A write to station 0 ("-0") goes once its question is answered yes.
            const bool broadcastWrite = frame->startsWith(QStringLiteral("00 06")) ||
                                        frame->startsWith(QStringLiteral("00 10"));
            ASSERT_EQ(boxes.shown.size(), broadcastWrite ? 1U : 0U);
            if (broadcastWrite) {
                EXPECT_EQ(boxes.shown[0].icon, RecordingMessageBoxes::Icon::Warning);
            }
            return;
        }
        EXPECT_TRUE(lib.written().empty());
        ASSERT_EQ(boxes.shown.size(), 1U);
        EXPECT_EQ(boxes.shown[0].text, message);
        EXPECT_EQ(window->PendingCmd(), kPendingBefore);
        EXPECT_EQ(ui.CH1->text(), QStringLiteral("x"));
        EXPECT_EQ(ui.random_ID->text(), QStringLiteral("x"));
    }
};

TEST_P(BadInput, InTheStationAddressEveryButtonSendsItsFrameOrRefuses) {
    const Input& in = GetParam();
    ui.Slaveaddr->setText(QString::fromUtf8(in.text));
    for (const Sender& s : kSenders) {
        SCOPED_TRACE(s.request);
        selectDefaults();
        std::optional<QString> frame;
        if (in.station) {
            frame = QString::fromLatin1(*in.station) + QLatin1Char(' ') +
                    QString::fromLatin1(s.request);
        }
        press(s.button, frame, QStringLiteral("地址无效(0~255)!"));
    }
}

TEST_P(BadInput, InTheAddressToWriteTheWriteSendsItOrRefuses) {
    const Input& in = GetParam();
    ui.fhGPRSaddr->setText(QString::fromUtf8(in.text));
    std::optional<QString> frame;
    if (in.address) {
        frame = QStringLiteral("01 06 00 01 ") + QString::fromLatin1(*in.address);
    }
    press(&ConsoleControls::Command21, frame, QStringLiteral("站地址无效(1~247)!"));
}

TEST_P(BadInput, InEachOffsetItsWriteAndTheWriteAllSendItOrRefuse) {
    const Input& in = GetParam();
    const TextBox fields[] = {&ConsoleControls::just1, &ConsoleControls::just2,
                              &ConsoleControls::just3, &ConsoleControls::just4};
    const Button writes[] = {&ConsoleControls::Command3, &ConsoleControls::Command13,
                             &ConsoleControls::Command15, &ConsoleControls::Command17};
    const char* registers[] = {"F4", "F5", "F6", "F7"};
    for (int channel = 0; channel < 4; ++channel) {
        for (TextBox field : fields) {
            (ui.*field)->setText(QStringLiteral("0"));
        }
        (ui.*fields[channel])->setText(QString::fromUtf8(in.text));
        const QString message = QStringLiteral("通道%1偏移值无效!").arg(channel + 1);

        std::optional<QString> single;
        std::optional<QString> all;
        if (in.offset) {
            single = QStringLiteral("01 06 01 %1 %2")
                         .arg(QLatin1String(registers[channel]), QLatin1String(*in.offset));
            QStringList data(4, QStringLiteral("00 00"));
            data[channel] = QString::fromLatin1(*in.offset);
            all = QStringLiteral("01 10 01 F4 00 04 08 ") + data.join(QLatin1Char(' '));
        }
        press(writes[channel], single, message);
        press(&ConsoleControls::Command19, all, message);
    }
}

INSTANTIATE_TEST_SUITE_P(Reliability, BadInput, ::testing::ValuesIn(kInputs),
                         [](const ::testing::TestParamInfo<Input>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
