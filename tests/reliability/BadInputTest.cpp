// Every text field that a request reads, with what a hurried technician types
// into it: each button that reads the field either sends exactly the frame
// its value defines or shows one clear message and sends nothing, leaving the
// pending code and the fields as they were.
#include "ConsoleFixture.h"

#include <QLocale>

#include <optional>
#include <string>

namespace {

using Button = QPushButton* frmMain::*;
using TextBox = QLineEdit* frmMain::*;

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
    {"MinusZero", "-0", "00", "00 00", "00 00"},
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
    {&frmMain::Command8, "03 00 28 00 01"},
    {&frmMain::Command9, "03 00 29 00 01"},
    {&frmMain::Command10, "03 00 2A 00 01"},
    {&frmMain::Command11, "03 00 2B 00 01"},
    {&frmMain::Command12, "03 00 28 00 04"},
    {&frmMain::Command29, "03 00 21 00 01"},
    {&frmMain::Command20, "03 00 01 00 01"},
    {&frmMain::Command7, "03 00 03 00 01"},
    {&frmMain::Command65, "03 00 08 00 01"},
    {&frmMain::Command55, "03 00 09 00 01"},
    {&frmMain::Command2, "03 01 F4 00 01"},
    {&frmMain::Command14, "03 01 F5 00 01"},
    {&frmMain::Command16, "03 01 F6 00 01"},
    {&frmMain::Command18, "03 01 F7 00 01"},
    {&frmMain::Command22, "03 01 F4 00 04"},
    {&frmMain::Command6, "06 00 03 00 05"},
    {&frmMain::Command64, "06 00 08 00 02"},
    {&frmMain::Command60, "06 00 09 00 01"},
    {&frmMain::Command21, "06 00 01 00 01"},
    {&frmMain::Command3, "06 01 F4 00 00"},
    {&frmMain::Command13, "06 01 F5 00 00"},
    {&frmMain::Command15, "06 01 F6 00 00"},
    {&frmMain::Command17, "06 01 F7 00 00"},
    {&frmMain::Command19, "10 01 F4 00 04 08 00 00 00 00 00 00 00 00"},
    {&frmMain::Command38, "06 00 25 5A A5"},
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
        window->bt->setCurrentIndex(5);
        window->usart_stop->setCurrentIndex(2);
        window->usart_PS->setCurrentIndex(1);
        window->fhGPRSaddr->setText(QStringLiteral("1"));
        window->Command24->click();
    }

    // Presses the button with every field as it is, and checks that it sent
    // exactly `frame` (frame text without CRC) or, with none, refused with `message`.
    void press(Button button, const std::optional<QString>& frame, const QString& message) {
        SCOPED_TRACE(std::string(GetParam().name) + ": " + (*window.*button)->text().toStdString() +
                     " -> " + frame.value_or(QStringLiteral("refused")).toStdString());
        lib.clearWritten();
        boxes.shown.clear();
        window->setPendingCmd(kPendingBefore);
        window->CH1->setText(QStringLiteral("x"));
        window->random_ID->setText(QStringLiteral("x"));
        (*window.*button)->click();

        if (frame) {
            ASSERT_EQ(lib.written().size(), 1U);
            EXPECT_EQ(GetHEXString(lib.written()[0].second), GetHEXString(framed(*frame)));
            EXPECT_TRUE(boxes.shown.empty());
            return;
        }
        EXPECT_TRUE(lib.written().empty());
        ASSERT_EQ(boxes.shown.size(), 1U);
        EXPECT_EQ(boxes.shown[0].text, message);
        EXPECT_EQ(window->PendingCmd(), kPendingBefore);
        EXPECT_EQ(window->CH1->text(), QStringLiteral("x"));
        EXPECT_EQ(window->random_ID->text(), QStringLiteral("x"));
    }
};

TEST_P(BadInput, InTheStationAddressEveryButtonSendsItsFrameOrRefuses) {
    const Input& in = GetParam();
    window->Slaveaddr->setText(QString::fromUtf8(in.text));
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
    window->fhGPRSaddr->setText(QString::fromUtf8(in.text));
    std::optional<QString> frame;
    if (in.address) {
        frame = QStringLiteral("01 06 00 01 ") + QString::fromLatin1(*in.address);
    }
    press(&frmMain::Command21, frame, QStringLiteral("站地址无效(0~65535)!"));
}

TEST_P(BadInput, InEachOffsetItsWriteAndTheWriteAllSendItOrRefuse) {
    const Input& in = GetParam();
    const TextBox fields[] = {&frmMain::just1, &frmMain::just2, &frmMain::just3, &frmMain::just4};
    const Button writes[] = {&frmMain::Command3, &frmMain::Command13, &frmMain::Command15,
                             &frmMain::Command17};
    const char* registers[] = {"F4", "F5", "F6", "F7"};
    for (int channel = 0; channel < 4; ++channel) {
        for (TextBox field : fields) {
            (*window.*field)->setText(QStringLiteral("0"));
        }
        (*window.*fields[channel])->setText(QString::fromUtf8(in.text));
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
        press(&frmMain::Command19, all, message);
    }
}

INSTANTIATE_TEST_SUITE_P(Reliability, BadInput, ::testing::ValuesIn(kInputs),
                         [](const ::testing::TestParamInfo<Input>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
