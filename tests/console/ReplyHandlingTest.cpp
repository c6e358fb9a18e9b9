// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ConsoleFixture.h"

#include <chrono>
#include <map>
#include <string>

namespace {

using ReplyHandling = ConsoleFixture;

using namespace std::chrono_literals;
using ReplyDecoder::Field;

// Everything a reply may fill, as shown: texts, and the lists' entry texts.
std::map<Field, QString> Shown(const ConsoleControls& w) {
    // Two of these maps are compared whole, so a field that changes without being named in a case
    // fails the test just as a wrong text does.
    return {{Field::CH1, w.CH1->text()},
            {Field::CH2, w.CH2->text()},
            {Field::CH3, w.CH3->text()},
            {Field::CH4, w.CH4->text()},
            {Field::just1, w.just1->text()},
            {Field::just2, w.just2->text()},
            {Field::just3, w.just3->text()},
            {Field::just4, w.just4->text()},
            {Field::random_ID, w.random_ID->text()},
            {Field::fhGPRSaddr, w.fhGPRSaddr->text()},
            {Field::bt, w.bt->currentText()},
            {Field::usart_stop, w.usart_stop->currentText()},
            {Field::usart_PS, w.usart_PS->currentText()}};
}

// As a read leaves them: text fields blank, bt on 2400 (a read keeps it),
// the other two lists without a selection.
void BlankFields(const ConsoleControls& w) {
    for (QLineEdit* field : {w.CH1, w.CH2, w.CH3, w.CH4, w.just1, w.just2, w.just3, w.just4,
                             w.random_ID, w.fhGPRSaddr}) {
        field->setText(QStringLiteral(" "));
    }
    // The baud cases expect 9600, so a start on another entry makes their change visible, and
    // Baud_0C_OutsideTheList can show that the list stays where it was.
    w.bt->setCurrentIndex(3);
    w.usart_stop->setCurrentIndex(-1);
    w.usart_PS->setCurrentIndex(-1);
}

// How the test closes the frame: Right has framed() build it from the case's text, Wrong spoils
// the last byte of that frame, and None sends the written bytes unchanged, with a CRC if the text
// spells one out.
enum class Crc { Right, Wrong, None };

// One delivery and its result. The same bytes mean different things under different pending codes:
// F8 00 gives the error text under code 3 but -204.8 under code 31.
struct ReplyCase {
    const char* name;
    std::int32_t pending;
    const char* reply; // frame text without CRC
    Crc crc;
    // Fields left out of this map must keep what BlankFields() put there; an empty map therefore
    // states that nothing changes.
    std::map<Field, QString> filled; // fields that change, as shown afterwards
    bool logged;
    const char* note = nullptr; // the line that explains the reply, after it
};

std::string Name(const ::testing::TestParamInfo<ReplyCase>& info) {
    return info.param.name;
}

class Replies : public ConsoleFixture, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(Replies, FillOnlyTheFieldsTheirDataCarries) {
    const ReplyCase& c = GetParam();
    openPort();
    BlankFields(ui);
    window->setPendingCmd(c.pending);
    // Taken after the blanking and before the delivery, then overlaid with the case's texts, so
    // the untouched fields are expected in their blank state.
    std::map<Field, QString> expected = Shown(ui);
    for (const auto& [field, text] : c.filled) {
        expected[field] = text;
    }

    ByteArray reply = GetByteArrForHexString(c.reply, " ");
    if (c.crc != Crc::None) {
        reply = framed(QString::fromLatin1(c.reply));
    }
    if (c.crc == Crc::Wrong) {
        // Flipping the lowest bit of the last byte spoils the CRC and leaves the data intact: 79
        // C5 becomes 79 C4, so the frame is turned down for its checksum and not for its content.
        reply.back() ^= 0x01;
    }
    const QString before = monitor();
    lib.deliver(kPort, reply);
    // A lone burst is decoded 500 ms after delivery (200 ms until OnComm, 300 ms on Timer1), so
    // 1000 ms leaves room to spare.
    clock.advance(1000ms);

    EXPECT_EQ(Shown(ui), expected);
    QString logLine = QStringLiteral("接收: \n") + FrameText(reply) + QLatin1Char('\n');
    if (c.note) {
        logLine += QString::fromUtf8(c.note) + QLatin1Char('\n');
    }
    EXPECT_EQ(monitor(), c.logged ? before + logLine : before);
    // Decoding leaves the pending code in place, which is what lets a further reply to the same
    // read be decoded without a new click.
    EXPECT_EQ(window->PendingCmd(), c.pending);
    EXPECT_FALSE(window->Timer1().isEnabled());
}

const QString kError = QStringLiteral("错误");

// Temperatures and offsets are signed sixteen-bit tenths, high byte first: 00 FD is 253 and shows
// 25.3, FF F1 is -15 and shows -1.5. The ID and the address are unsigned whole numbers, so FF FF
// shows 65535. The byte count limits the reading: with count 04 and eight data bytes, just two
// registers are filled. A frame with a right CRC is logged even if nothing in it can be shown, as
// with one data byte or a list index out of range; code -1 is the exception.
INSTANTIATE_TEST_SUITE_P(
    ReplyHandling, Replies,
    ::testing::Values(
        ReplyCase{"Temperature1_00FD",
                  2,
                  "01 03 02 00 FD",
                  Crc::Right,
                  {{Field::CH1, QStringLiteral("25.3")}},
                  true},
        ReplyCase{"Temperature2_F800_IsAnError",
                  3,
                  "01 03 02 F8 00",
                  Crc::Right,
                  {{Field::CH2, kError}},
                  true},
        ReplyCase{"Temperature3_F801",
                  4,
                  "01 03 02 F8 01",
                  Crc::Right,
                  {{Field::CH3, QStringLiteral("-204.7")}},
                  true},
        ReplyCase{"Temperature4_FFF1",
                  5,
                  "01 03 02 FF F1",
                  Crc::Right,
                  {{Field::CH4, QStringLiteral("-1.5")}},
                  true},
        ReplyCase{"AllTemperatures",
                  6,
                  "01 03 08 00 FD 00 FA F8 00 00 05",
                  Crc::Right,
                  {{Field::CH1, QStringLiteral("25.3")},
                   {Field::CH2, QStringLiteral("25")},
                   {Field::CH3, kError},
                   {Field::CH4, QStringLiteral("0.5")}},
                  true},
        ReplyCase{"AllTemperatures_OneRegisterReply",
                  6,
                  "01 03 02 00 FD",
                  Crc::Right,
                  {{Field::CH1, QStringLiteral("25.3")}},
                  true},
        ReplyCase{"AllTemperatures_ByteCountOfTwoRegisters",
                  6,
                  "01 03 04 00 01 00 02 00 03 00 04",
                  Crc::Right,
                  {{Field::CH1, QStringLiteral("0.1")}, {Field::CH2, QStringLiteral("0.2")}},
                  true},
        ReplyCase{"Offset1_F800_IsANumber",
                  31,
                  "01 03 02 F8 00",
                  Crc::Right,
                  {{Field::just1, QStringLiteral("-204.8")}},
                  true},
        ReplyCase{"Offset4_0000",
                  34,
                  "01 03 02 00 00",
                  Crc::Right,
                  {{Field::just4, QStringLiteral("0")}},
                  true},
        ReplyCase{"AllOffsets",
                  35,
                  "01 03 08 00 0A FF F6 00 00 00 7F",
                  Crc::Right,
                  {{Field::just1, QStringLiteral("1")},
                   {Field::just2, QStringLiteral("-1")},
                   {Field::just3, QStringLiteral("0")},
                   {Field::just4, QStringLiteral("12.7")}},
                  true},
        ReplyCase{"RandomId_FFFF",
                  8,
                  "01 03 02 FF FF",
                  Crc::Right,
                  {{Field::random_ID, QStringLiteral("65535")}},
                  true},
        ReplyCase{"StationAddress_0005",
                  9,
                  "01 03 02 00 05",
                  Crc::Right,
                  {{Field::fhGPRSaddr, QStringLiteral("5")}},
                  true},
        ReplyCase{"StationAddress_FFFF",
                  9,
                  "01 03 02 FF FF",
                  Crc::Right,
                  {{Field::fhGPRSaddr, QStringLiteral("65535")}},
                  true},
        ReplyCase{"StationAddress_OneDataByte", 9, "01 03 02 00", Crc::Right, {}, true},
        ReplyCase{"Baud_05",
                  10,
                  "01 03 02 00 05",
                  Crc::Right,
                  {{Field::bt, QStringLiteral("9600")}},
                  true},
        ReplyCase{"Baud_08_Becomes9600",
                  10,
                  "01 03 02 00 08",
                  Crc::Right,
                  {{Field::bt, QStringLiteral("9600")}},
                  true},
        ReplyCase{"Baud_0C_OutsideTheList", 10, "01 03 02 00 0C", Crc::Right, {}, true},
        ReplyCase{"StopBits_02",
                  50,
                  "01 03 02 00 02",
                  Crc::Right,
                  {{Field::usart_stop, QStringLiteral("2.0")}},
                  true},
        ReplyCase{"StopBits_03_OutsideTheList", 50, "01 03 02 00 03", Crc::Right, {}, true},
        ReplyCase{"Parity_01",
                  51,
                  "01 03 02 00 01",
                  Crc::Right,
                  {{Field::usart_PS, QStringLiteral("ODD")}},
                  true},
        ReplyCase{"WrongCrc", 2, "01 03 02 00 FD", Crc::Wrong, {}, false},
        ReplyCase{"StrayByteBeforeReply", 2, "FF 01 03 02 00 FD 79 C5", Crc::None, {}, false},
        ReplyCase{"OneByte", 2, "01", Crc::None, {}, false},
        ReplyCase{"NoDataBytes", 2, "01 03 00", Crc::Right, {}, true},
        ReplyCase{
            "ExceptionReply", 6, "01 83 02", Crc::Right, {}, true, "异常应答 02：非法数据地址"},
        ReplyCase{"ExceptionReplyLongEnoughToRead",
                  2,
                  "01 83 02 00 FD",
                  Crc::Right,
                  {},
                  true,
                  "异常应答 02：非法数据地址"},
        ReplyCase{"WriteEchoWhilePendingZero", 0, "01 06 00 01 00 05", Crc::Right, {}, true},
        ReplyCase{"UnknownPendingCode", 7, "01 03 02 00 FD", Crc::Right, {}, true},
        ReplyCase{"AutoFindPendingMinusOne", -1, "01 03 02 00 FD", Crc::Right, {}, false}),
    Name);

// Takes the path from the button to the field, so the click supplies the pending code that the
// table sets by hand.
TEST_F(ReplyHandling, ReplyToChannelOneShowsAndLogsTheKnownFrame) {
    openPort();
    ui.Command8->click();
    lib.deliver(kPort, GetByteArrForHexString("01 03 02 00 FD 79 C5", " "));
    clock.advance(1000ms);
    EXPECT_EQ(ui.CH1->text(), QStringLiteral("25.3"));
    EXPECT_TRUE(monitor().endsWith(QStringLiteral("接收: \n01 03 02 00 FD 79 C5\n")));
}

// Poll ticks at 50, 100, 150 ... ms: bytes delivered at 0 are read at 50, the
// silence exceeds 100 ms at 200 (OnComm), and Timer1 fires 300 ms later.
TEST_F(ReplyHandling, ReplyIsDecodedThreeHundredMillisecondsAfterTheLastBurst) {
    openPort();
    ui.Command8->click();
    lib.deliver(kPort, framed(QStringLiteral("01 03 02 00 FD")));
    clock.advance(200ms);
    EXPECT_TRUE(window->Timer1().isEnabled());
    EXPECT_EQ(window->Timer1().interval(), 300ms);
    // 200 + 299 = 499 ms, one step short of the decode at 500 ms; the checks on both sides of the
    // last millisecond pin the delay exactly.
    clock.advance(299ms);
    EXPECT_EQ(ui.CH1->text(), QStringLiteral(" "));
    clock.advance(1ms);
    EXPECT_EQ(ui.CH1->text(), QStringLiteral("25.3"));
    EXPECT_FALSE(window->Timer1().isEnabled());
}

TEST_F(ReplyHandling, BurstsLessThanTheReplyWaitApartAreOneReply) {
    openPort();
    ui.Command8->click();
    const ByteArray reply = framed(QStringLiteral("01 03 02 00 FD"));
    // The first burst is 01 03 02, a header without data, and the second brings the two data bytes
    // and the CRC. Decoding either alone would leave CH1 without 25.3.
    lib.deliver(kPort, ByteArray(reply.begin(), reply.begin() + 3));
    clock.advance(220ms); // read at 50, OnComm at 200: Timer1 due at 500
    lib.deliver(kPort, ByteArray(reply.begin() + 3, reply.end()));
    clock.advance(479ms); // read at 250, OnComm at 400 restarts Timer1: due at 700
    EXPECT_EQ(ui.CH1->text(), QStringLiteral(" "));
    clock.advance(1ms);
    EXPECT_EQ(ui.CH1->text(), QStringLiteral("25.3"));
    EXPECT_EQ(monitor().count(QStringLiteral("接收")), 1);
}

TEST_F(ReplyHandling, ASecondReplyToTheSameReadOverwritesTheFirst) {
    openPort();
    ui.Command20->click();
    lib.deliver(kPort, framed(QStringLiteral("01 03 02 00 05")));
    clock.advance(1000ms);
    EXPECT_EQ(ui.fhGPRSaddr->text(), QStringLiteral("5"));
    // No click comes between the replies: the code set by Command20 is still pending, so 00 07
    // goes to the same field.
    lib.deliver(kPort, framed(QStringLiteral("01 03 02 00 07")));
    clock.advance(1000ms);
    EXPECT_EQ(ui.fhGPRSaddr->text(), QStringLiteral("7"));
}

TEST_F(ReplyHandling, WhileAutoFindRunsOnCommLeavesTheReplyTimerAlone) {
    openPort();
    window->setPendingCmd(Pending::kAutoFind);
    lib.deliver(kPort, framed(QStringLiteral("01 03 02 00 FD")));
    // At 300 ms OnComm has had its turn at 200 ms, and a timer started there would still be
    // running until 500 ms, so the check below would see it.
    clock.advance(300ms);
    EXPECT_FALSE(window->Timer1().isEnabled());
    // The bytes stay for the scanner to take.
    EXPECT_EQ(window->oComm().DataLen(), 7);
}

TEST_F(ReplyHandling, ReplyTextsUseTheUsersDecimalSeparator) {
    // The default locale is shared by the whole process, so it must be German before the reply is
    // decoded and is put back to C as soon as the texts exist; otherwise later tests would get
    // commas too.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    openPort();
    ui.Command12->click();
    lib.deliver(kPort, framed(QStringLiteral("01 03 08 00 FD FF F1 00 FA 00 05")));
    clock.advance(1000ms);
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(ui.CH1->text(), QStringLiteral("25,3"));
    EXPECT_EQ(ui.CH2->text(), QStringLiteral("-1,5"));
    EXPECT_EQ(ui.CH3->text(), QStringLiteral("25"));
    EXPECT_EQ(ui.CH4->text(), QStringLiteral("0,5"));
}

// High byte first: FF F1 is 65521, less 65536 gives -15. A float holds each sixteen-bit integer
// exactly, so plain equality is enough.
TEST(ReplyDecoderTest, ByteToIntegerIsSixteenBitTwosComplement) {
    const struct {
        std::uint8_t a, b;
        float value;
    } cases[] = {{0xFF, 0xF1, -15},    {0x00, 0xFD, 253},   {0x7F, 0xFF, 32767},
                 {0x80, 0x00, -32768}, {0xF8, 0x00, -2048}, {0xFF, 0xFF, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(ReplyDecoder::ByteToInteger(c.a, c.b), c.value);
    }
}

// The value handed in, 7, is the one to keep if nothing is decoded. Two registers under code 35
// give 10 and -10; the result carries the last raw number, -10, while the text shows its tenth,
// -1. The exception reply is framed but fills nothing, so 7 comes back.
TEST(ReplyDecoderTest, ReplyValueCarriesOverOnlyFromDecodedSteps) {
    const QLocale c = QLocale::c();
    const auto full = ReplyDecoder::Decode(35, FrameWithCrc("01 03 04 00 0A FF F6"), 7.0F, c);
    EXPECT_TRUE(full.framed);
    EXPECT_EQ(full.replyValue, -10.0F);
    ASSERT_EQ(full.updates.size(), 2U);
    EXPECT_EQ(full.updates[1], (ReplyDecoder::FieldUpdate{Field::just2, QStringLiteral("-1")}));

    const auto bad = ReplyDecoder::Decode(2, FrameWithCrc("01 83 02"), 7.0F, c);
    EXPECT_TRUE(bad.framed);
    EXPECT_TRUE(bad.updates.empty());
    EXPECT_EQ(bad.replyValue, 7.0F);
}

// Code 31 is used because an offset shows F8 00 as a number; a temperature code would give the
// error text for that one value.
TEST(ReplyDecoderTest, ValueTextsOfEverySixteenBitValueHaveOneDecimalAtMost) {
    const QLocale c = QLocale::c();
    for (int raw = -32768; raw <= 32767; ++raw) {
        // Made unsigned before the shift, so -1 becomes FFFF and splits into FF and FF instead of
        // a negative number.
        const auto bytes = static_cast<std::uint16_t>(raw);
        const auto result =
            ReplyDecoder::Decode(31,
                                 FrameWithCrc(QStringLiteral("01 03 02 %1 %2")
                                                  .arg(bytes >> 8, 2, 16, QLatin1Char('0'))
                                                  .arg(bytes & 0xFF, 2, 16, QLatin1Char('0'))
                                                  .toStdString()),
                                 0.0F, c);
        ASSERT_EQ(result.updates.size(), 1U);
        // The g format drops a trailing zero, so 250 gives 25 and 253 gives 25.3; seven digits are
        // more than the five that -3276.8 needs.
        const QString expected = QString::number(raw / 10.0, 'g', 7);
        ASSERT_EQ(result.updates[0].text, expected) << raw;
    }
}

} // namespace
