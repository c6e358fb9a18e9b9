// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ConsoleFixture.h"

#include "console/CalibrationDialog.h"
#include "device/Calibration.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <array>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The console on the fake library with a module in memory: it reports base plus
// offset per channel, takes single offset writes unless it ignores them, and the
// tests keep a log of each frame and when it went out.
class CalibrationDialogTest : public ConsoleFixture {
protected:
    std::array<std::int16_t, 4> base = {362, 374, 0, 1000};
    std::array<std::int16_t, 4> offsets = {0, 0, 0, 0};
    bool ignoresWrites = false;
    struct Sent {
        std::uint64_t atMs;
        QString frame;
    };
    std::vector<Sent> sent;

    static QString Words(const std::array<std::int16_t, 4>& values) {
        QString text;
        for (const std::int16_t v : values) {
            const auto raw = static_cast<std::uint16_t>(v);
            text += QStringLiteral(" %1 %2")
                        .arg(raw >> 8, 2, 16, QLatin1Char('0'))
                        .arg(raw & 0xFF, 2, 16, QLatin1Char('0'));
        }
        return text.toUpper();
    }

    void SetUp() override {
        settings.setValue(QStringLiteral("Config"), QStringLiteral("Baudrate"),
                          QStringLiteral("5"));
        lib.responder = [this](int, int, const ByteArray& frame) -> std::optional<ByteArray> {
            const ByteArray body(frame.begin(), frame.end() - 2);
            const QString text = FrameText(body);
            sent.push_back({clock.elapsedMs(), text});
            if (text == QStringLiteral("01 03 00 21 00 01")) {
                return framed(QStringLiteral("01 03 02 12 34"));
            }
            if (text == QStringLiteral("01 03 01 F4 00 04")) {
                return framed(QStringLiteral("01 03 08") + Words(offsets));
            }
            if (text == QStringLiteral("01 03 00 28 00 04")) {
                std::array<std::int16_t, 4> reported{};
                for (std::size_t i = 0; i < 4; ++i) {
                    reported[i] = static_cast<std::int16_t>(base[i] + offsets[i]);
                }
                return framed(QStringLiteral("01 03 08") + Words(reported));
            }
            if (body.size() == 6 && body[1] == 0x06 && body[2] == 0x01 && body[3] >= 0xF4) {
                if (!ignoresWrites) {
                    offsets[body[3] - 0xF4] = static_cast<std::int16_t>((body[4] << 8) | body[5]);
                }
                return frame;
            }
            return std::nullopt;
        };
    }

    CalibrationDialog& openDialog() {
        ui.cmdCalibrate->click();
        auto* dialog = window->findChild<CalibrationDialog*>();
        EXPECT_NE(dialog, nullptr);
        return *dialog;
    }

    void sampleTwoChannels(CalibrationDialog& dialog, const QString& reference, int samples) {
        dialog.chkChannel[1]->setChecked(true);
        dialog.txtReference->setText(reference);
        dialog.spnSamples->setValue(samples);
        dialog.cmdSample->click();
        clock.advance(std::chrono::milliseconds(samples * 1000 + 1000));
    }

    std::vector<QString> writes() const {
        std::vector<QString> out;
        for (const Sent& s : sent) {
            if (s.frame.startsWith(QStringLiteral("01 06"))) {
                out.push_back(s.frame);
            }
        }
        return out;
    }
};

TEST_F(CalibrationDialogTest, SamplesComputesWritesAndRecordsAsTmctlDoes) {
    openPort();
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("cal.csv"));
    CalibrationDialog& dialog = openDialog();
    dialog.txtRecord->setText(record);
    sampleTwoChannels(dialog, QStringLiteral("37"), 3);
    EXPECT_EQ(dialog.run().phase(), CalibrationRun::Phase::Sampled)
        << dialog.lblStatus->text().toStdString();
    // ID, offsets, then a sample a second through the console's own read-all.
    std::vector<std::uint64_t> samples;
    for (const Sent& s : sent) {
        if (s.frame == QStringLiteral("01 03 00 28 00 04")) {
            samples.push_back(s.atMs);
        }
    }
    ASSERT_EQ(samples.size(), 3U);
    EXPECT_EQ(samples[1] - samples[0], 1000U);
    EXPECT_EQ(samples[2] - samples[1], 1000U);
    EXPECT_EQ(ui.CH1->text(), QStringLiteral("36.2")) << "the window shows each sample";

    dialog.cmdCompute->click();
    EXPECT_EQ(dialog.lblOffset[0]->text(), QStringLiteral("0℃ → 0.8℃"));
    EXPECT_EQ(dialog.lblOffset[1]->text(), QStringLiteral("0℃ → -0.4℃"));
    ASSERT_TRUE(dialog.cmdWrite->isEnabled());
    dialog.cmdWrite->click();
    clock.advance(6s);
    EXPECT_EQ(dialog.run().phase(), CalibrationRun::Phase::Done);
    EXPECT_EQ(writes(), (std::vector<QString>{QStringLiteral("01 06 01 F4 00 08"),
                                              QStringLiteral("01 06 01 F5 FF FC")}));
    EXPECT_EQ(dialog.lblAfter[0]->text(), QStringLiteral("37℃"));
    EXPECT_EQ(dialog.lblStatus->text(), QStringLiteral("校准完成"));

    std::ifstream file(record.toStdString());
    std::stringstream text;
    text << file.rdbuf();
    const std::string csv = text.str();
    EXPECT_EQ(csv.rfind(std::string(device::kCalibrationRecordHeader) + "\n", 0), 0U) << csv;
    EXPECT_NE(csv.find(",COM3,1,4660,1,37.0,3,36.2,0.0,0.0,0.8,37.0,ok\n"), std::string::npos)
        << csv;
    EXPECT_NE(csv.find(",COM3,1,4660,2,37.0,3,37.4,0.0,0.0,-0.4,37.0,ok\n"), std::string::npos);
}

TEST_F(CalibrationDialogTest, RefusesInChineseAsTmctlDoesAndWritesNothing) {
    openPort();
    base[1] = 200; // 17.0 off the reference
    CalibrationDialog& dialog = openDialog();
    sampleTwoChannels(dialog, QStringLiteral("37"), 2);
    dialog.cmdCompute->click();
    EXPECT_FALSE(dialog.cmdWrite->isEnabled());
    EXPECT_EQ(dialog.lblStatus->text(),
              QStringLiteral("通道2偏离参考温度17℃：请检查传感器\n未写入"));
    dialog.cmdWrite->click();
    clock.advance(3s);
    EXPECT_TRUE(writes().empty());
}

TEST_F(CalibrationDialogTest, PutsBackTheOldOffsetWhenTheChannelDoesNotFollow) {
    openPort();
    ignoresWrites = true;
    offsets = {3, 0, 0, 0};
    CalibrationDialog& dialog = openDialog();
    dialog.txtReference->setText(QStringLiteral("37"));
    dialog.spnSamples->setValue(2);
    dialog.cmdSample->click();
    clock.advance(3s);
    dialog.cmdCompute->click();
    dialog.cmdWrite->click();
    clock.advance(4s);
    EXPECT_EQ(dialog.run().phase(), CalibrationRun::Phase::Done);
    // 36.5 needs +0.5: offset 0.3 becomes 0.8, which the module acknowledges and ignores.
    EXPECT_EQ(writes(), (std::vector<QString>{QStringLiteral("01 06 01 F4 00 08"),
                                              QStringLiteral("01 06 01 F4 00 03")}));
    EXPECT_EQ(dialog.lblStatus->text(),
              QStringLiteral("通道1未按偏移变化(+0.5℃)移动：读数36.5℃，应为37℃；已写回原偏移0.3℃"));
}

} // namespace
