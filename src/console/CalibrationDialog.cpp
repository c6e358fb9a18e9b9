// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/CalibrationDialog.h"

#include "console/UserValues.h"
#include "console/ValueText.h"
#include "console/frmMain.h"
#include "device/Files.h"
#include "device/LocalTime.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>

namespace {

QFont SongTi(double points) {
    QFont font(QStringLiteral("宋体"));
    font.setPointSizeF(points);
    return font;
}

QString Degrees(int tenths) {
    return ValueText::Tenths(static_cast<std::int16_t>(tenths), QLocale()) + QStringLiteral("℃");
}

// Degrees as the user types them, to tenths within `min`..`max`; nothing when it is
// no number or has more than one decimal.
std::optional<int> TypedTenths(const QString& text, int min, int max) {
    const auto number = UserValues::ReadNumber(text, QLocale());
    if (!number) {
        return std::nullopt;
    }
    const double tenths = *number * 10;
    const double whole = std::round(tenths);
    if (std::abs(tenths - whole) > 1e-6 || whole < min || whole > max) {
        return std::nullopt;
    }
    return static_cast<int>(whole);
}

QString ChannelName(int index) {
    return QStringLiteral("通道%1").arg(index + 1);
}

} // namespace

CalibrationDialog::CalibrationDialog(frmMain& console, std::unique_ptr<Timer> timer,
                                     TickCounter& ticks, WallClock wallClockMs, PortName portName,
                                     QWidget* parent)
    : QWidget(parent, Qt::Window), run_(console, std::move(timer), ticks),
      wallClockMs_(std::move(wallClockMs)), portName_(std::move(portName)) {
    setWindowTitle(QStringLiteral("校准"));
    setFont(SongTi(10.5));
    buildControls();
    connect(&run_, &CalibrationRun::sampled, this, &CalibrationDialog::sampled);
    connect(&run_, &CalibrationRun::phaseChanged, this, &CalibrationDialog::phaseChanged);
    connect(&run_, &CalibrationRun::failed, this,
            [this](const QString& reason) { showStatus(reason, true); });
    phaseChanged(CalibrationRun::Phase::Idle);
}

CalibrationDialog::~CalibrationDialog() = default;

void CalibrationDialog::buildControls() {
    auto* layout = new QVBoxLayout(this);

    auto* setup = new QGroupBox(QStringLiteral("设置"), this);
    auto* form = new QGridLayout(setup);
    auto* channels = new QHBoxLayout;
    for (std::size_t i = 0; i < chkChannel.size(); ++i) {
        chkChannel[i] = new QCheckBox(QStringLiteral("CH%1").arg(i + 1), setup);
        channels->addWidget(chkChannel[i]);
    }
    chkChannel[0]->setChecked(true);
    form->addWidget(new QLabel(QStringLiteral("通道"), setup), 0, 0);
    form->addLayout(channels, 0, 1, 1, 3);
    form->addWidget(new QLabel(QStringLiteral("参考温度(℃)"), setup), 1, 0);
    txtReference = new QLineEdit(setup);
    txtReference->setToolTip(QStringLiteral("传感器所在的参考温度(冰水、干井炉、标准温度计)"));
    form->addWidget(txtReference, 1, 1);
    form->addWidget(new QLabel(QStringLiteral("最大离散(℃)"), setup), 1, 2);
    txtMaxSpread = new QLineEdit(ValueText::Tenths(3, QLocale()), setup);
    txtMaxSpread->setToolTip(QStringLiteral("采样的最大值与最小值之差超过它，通道即为未稳定"));
    form->addWidget(txtMaxSpread, 1, 3);
    form->addWidget(new QLabel(QStringLiteral("采样次数"), setup), 2, 0);
    spnSamples = new QSpinBox(setup);
    spnSamples->setRange(2, 1000);
    spnSamples->setValue(10);
    form->addWidget(spnSamples, 2, 1);
    form->addWidget(new QLabel(QStringLiteral("间隔(秒)"), setup), 2, 2);
    spnInterval = new QSpinBox(setup);
    spnInterval->setRange(1, 60);
    spnInterval->setValue(1);
    form->addWidget(spnInterval, 2, 3);
    form->addWidget(new QLabel(QStringLiteral("记录文件"), setup), 3, 0);
    txtRecord = new QLineEdit(setup);
    txtRecord->setToolTip(QStringLiteral("CSV，与 tmctl calibrate --record 相同；空则不记录"));
    form->addWidget(txtRecord, 3, 1, 1, 3);
    layout->addWidget(setup);

    auto* buttons = new QHBoxLayout;
    cmdSample = new QPushButton(QStringLiteral("开始采样"), this);
    cmdCompute = new QPushButton(QStringLiteral("计算"), this);
    cmdWrite = new QPushButton(QStringLiteral("写入"), this);
    for (QPushButton* button : {cmdSample, cmdCompute, cmdWrite}) {
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    connect(cmdSample, &QPushButton::clicked, this, &CalibrationDialog::startSampling);
    connect(cmdCompute, &QPushButton::clicked, this, &CalibrationDialog::compute);
    connect(cmdWrite, &QPushButton::clicked, this, [this] { run_.write(); });

    auto* figures = new QGroupBox(QStringLiteral("结果"), this);
    auto* grid = new QGridLayout(figures);
    const QStringList heads = {QString(), QStringLiteral("平均"), QStringLiteral("离散"),
                               QStringLiteral("偏移值"), QStringLiteral("写入后")};
    for (int column = 0; column < heads.size(); ++column) {
        grid->addWidget(new QLabel(heads[column], figures), 0, column);
    }
    for (std::size_t i = 0; i < lblMean.size(); ++i) {
        const int row = static_cast<int>(i) + 1;
        grid->addWidget(new QLabel(QStringLiteral("CH%1").arg(i + 1), figures), row, 0);
        for (auto* labels : {&lblMean, &lblSpread, &lblOffset, &lblAfter}) {
            (*labels)[i] = new QLabel(QStringLiteral("--"), figures);
        }
        grid->addWidget(lblMean[i], row, 1);
        grid->addWidget(lblSpread[i], row, 2);
        grid->addWidget(lblOffset[i], row, 3);
        grid->addWidget(lblAfter[i], row, 4);
    }
    layout->addWidget(figures);

    txtSamples = new QPlainTextEdit(this);
    txtSamples->setReadOnly(true);
    txtSamples->setMaximumBlockCount(2000);
    layout->addWidget(txtSamples, 1);

    lblStatus = new QLabel(this);
    lblStatus->setWordWrap(true);
    layout->addWidget(lblStatus);
    resize(460, 520);
}

void CalibrationDialog::showStatus(const QString& text, bool error) {
    QPalette palette = lblStatus->palette();
    palette.setColor(QPalette::WindowText, error ? QColor(200, 0, 0) : QColor(0, 0, 0));
    lblStatus->setPalette(palette);
    lblStatus->setText(text);
}

void CalibrationDialog::startSampling() {
    CalibrationRun::Settings settings;
    for (std::size_t i = 0; i < chkChannel.size(); ++i) {
        if (chkChannel[i]->isChecked()) {
            settings.channels.push_back(static_cast<int>(i));
        }
    }
    if (settings.channels.empty()) {
        showStatus(QStringLiteral("请选择通道"), true);
        return;
    }
    const auto reference = TypedTenths(txtReference->text(), -32767, 32767);
    if (!reference) {
        showStatus(QStringLiteral("参考温度无效(一位小数)"), true);
        return;
    }
    const auto spread = TypedTenths(txtMaxSpread->text(), 0, 1000);
    if (!spread) {
        showStatus(QStringLiteral("最大离散无效(0~100，一位小数)"), true);
        return;
    }
    const std::string record = txtRecord->text().trimmed().toStdString();
    if (!record.empty()) {
        if (const std::string refusal =
                device::RecordRefusal(record, device::kCalibrationRecordHeader);
            !refusal.empty()) {
            showStatus(QStringLiteral("记录文件不是校准记录，未写入: %1")
                           .arg(QString::fromStdString(record)),
                       true);
            return;
        }
    }
    settings.referenceTenths = *reference;
    settings.maxSpreadTenths = *spread;
    settings.samples = spnSamples->value();
    settings.interval = std::chrono::seconds(spnInterval->value());
    txtSamples->clear();
    computed_ = false;
    for (std::size_t i = 0; i < lblMean.size(); ++i) {
        for (QLabel* label : {lblMean[i], lblSpread[i], lblOffset[i], lblAfter[i]}) {
            label->setText(QStringLiteral("--"));
        }
    }
    if (const QString why = run_.start(settings); !why.isEmpty()) {
        showStatus(why, true);
    }
}

void CalibrationDialog::sampled(int number, const CalibrationRun::Sample& sample) {
    QString line = QStringLiteral("%1").arg(number, 3);
    if (!sample) {
        line += QStringLiteral("  无应答");
    } else {
        for (const auto& value : *sample) {
            line += QStringLiteral("  ") + (value ? Degrees(*value) : QStringLiteral("故障"));
        }
    }
    txtSamples->appendPlainText((run_.phase() == CalibrationRun::Phase::SamplingAfter
                                     ? QStringLiteral("写入后 ")
                                     : QStringLiteral("采样 ")) +
                                line);
}

void CalibrationDialog::phaseChanged(CalibrationRun::Phase phase) {
    using Phase = CalibrationRun::Phase;
    cmdSample->setEnabled(phase == Phase::Idle || phase == Phase::Sampled || phase == Phase::Done);
    cmdCompute->setEnabled(phase == Phase::Sampled);
    cmdWrite->setEnabled(phase == Phase::Sampled && computed_);
    switch (phase) {
    case Phase::ReadingOffsets:
        showStatus(QStringLiteral("读取偏移值…"));
        break;
    case Phase::SamplingBefore:
        showStatus(QStringLiteral("采样中…"));
        break;
    case Phase::Sampled:
        showRound();
        showStatus(QStringLiteral("采样完成，请按计算"));
        break;
    case Phase::Writing:
        showStatus(QStringLiteral("写入中…"));
        break;
    case Phase::SamplingAfter:
        showStatus(QStringLiteral("写入完成，再次采样…"));
        break;
    case Phase::Done:
        finished();
        break;
    case Phase::Idle:
        break;
    }
}

void CalibrationDialog::showRound() {
    for (const CalibrationRun::Channel& channel : run_.channels()) {
        const auto i = static_cast<std::size_t>(channel.index);
        if (!channel.before.tenths.empty()) {
            lblMean[i]->setText(Degrees(channel.before.Mean()));
            lblSpread[i]->setText(Degrees(channel.before.Spread()));
        }
        lblOffset[i]->setText(Degrees(channel.offsetBefore));
    }
}

void CalibrationDialog::compute() {
    QStringList refusals;
    for (const CalibrationRun::Channel& channel : run_.channels()) {
        const auto i = static_cast<std::size_t>(channel.index);
        const device::CalibrationRound& round = channel.before;
        switch (channel.plan.refusal) {
        case device::CalibrationRefusal::None:
            lblOffset[i]->setText(Degrees(channel.offsetBefore) + QStringLiteral(" → ") +
                                  Degrees(channel.plan.newOffset));
            break;
        case device::CalibrationRefusal::InError:
        case device::CalibrationRefusal::NoReading:
            refusals << ChannelName(channel.index) + QStringLiteral("故障(无温度)：请检查传感器");
            break;
        case device::CalibrationRefusal::NotSettled:
            refusals << ChannelName(channel.index) +
                            QStringLiteral("未稳定：%1次采样在%2~%3之间，离散%4，超过%5")
                                .arg(round.tenths.size())
                                .arg(Degrees(round.Low()), Degrees(round.High()),
                                     Degrees(round.Spread()),
                                     Degrees(run_.settings().maxSpreadTenths));
            break;
        case device::CalibrationRefusal::OffRange:
            refusals << ChannelName(channel.index) +
                            QStringLiteral("偏离参考温度%1：请检查传感器")
                                .arg(Degrees(std::abs(channel.plan.offReference)));
            break;
        }
    }
    computed_ = refusals.isEmpty();
    cmdWrite->setEnabled(computed_);
    if (computed_) {
        showStatus(QStringLiteral("请按写入"));
    } else {
        showStatus(refusals.join(QStringLiteral("\n")) + QStringLiteral("\n未写入"), true);
    }
}

void CalibrationDialog::finished() {
    QStringList said;
    for (const CalibrationRun::Channel& channel : run_.channels()) {
        const auto i = static_cast<std::size_t>(channel.index);
        if (channel.after && !channel.after->tenths.empty()) {
            lblAfter[i]->setText(Degrees(channel.after->Mean()));
        }
        lblOffset[i]->setText(Degrees(channel.offsetBefore) + QStringLiteral(" → ") +
                              Degrees(channel.offsetAfter));
        if (channel.result == "restored") {
            const int change = channel.plan.newOffset - channel.offsetBefore;
            said << ChannelName(channel.index) +
                        QStringLiteral("未按偏移变化(%1%2)移动：读数%3，应为%4；已写回原偏移%5")
                            .arg(change > 0 ? QStringLiteral("+") : QString(), Degrees(change),
                                 Degrees(channel.after->Mean()),
                                 Degrees(channel.before.Mean() + change),
                                 Degrees(channel.offsetBefore));
        }
    }
    const std::string record = txtRecord->text().trimmed().toStdString();
    if (!record.empty()) {
        // As tmctl's --record: never appended through a link planted in a shared folder.
        device::AppendFile file;
        bool empty = false;
        std::string why = file.open(record, empty);
        std::string rows = empty ? std::string(device::kCalibrationRecordHeader) + "\n" : "";
        const std::string time = device::IsoLocalTime(
            std::chrono::system_clock::time_point(std::chrono::milliseconds(wallClockMs_())));
        const std::string port = portName_().toStdString();
        for (const CalibrationRun::Channel& channel : run_.channels()) {
            const bool read = channel.after && !channel.after->tenths.empty();
            rows += device::CalibrationRecordLine(
                        {time, port, static_cast<int>(run_.station()), run_.moduleId(),
                         channel.index + 1, run_.settings().referenceTenths,
                         static_cast<int>(channel.before.tenths.size()), channel.before.Mean(),
                         channel.before.Spread(), channel.offsetBefore, channel.offsetAfter,
                         read ? channel.after->Mean() : 0, channel.result}) +
                    "\n";
        }
        if (why.empty()) {
            why = file.write(rows);
        }
        if (!why.empty()) {
            said << QStringLiteral("记录文件写入失败: %1").arg(QString::fromStdString(why));
        }
    }
    if (said.isEmpty()) {
        showStatus(QStringLiteral("校准完成"));
    } else {
        showStatus(said.join(QStringLiteral("\n")), true);
    }
}

void CalibrationDialog::closeEvent(QCloseEvent* event) {
    run_.stop();
    event->accept();
}
