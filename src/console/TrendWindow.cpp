// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/TrendWindow.h"

#include "console/TrendChart.h"
#include "console/TrendCsv.h"
#include "console/ValueText.h"
#include "console/frmMain.h"
#include "device/Quantities.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kNone = QStringLiteral("--");
QFont SongTi(double points) {
    QFont font(QStringLiteral("宋体"));
    font.setPointSizeF(points);
    return font;
}

QString Degrees(std::optional<std::int16_t> tenths) {
    return tenths ? ValueText::Tenths(*tenths, QLocale()) : kNone;
}

QString Latest(const TrendSample& sample, std::size_t channel) {
    if (sample.hasValue(channel)) {
        return ValueText::Tenths(sample.tenths[channel], QLocale());
    }
    if (sample.tenths[channel] == device::kTemperatureError) {
        return QStringLiteral("错误");
    }
    return QStringLiteral("无响应");
}

} // namespace

TrendWindow::TrendWindow(frmMain& console, std::unique_ptr<Timer> slotTimer, TickCounter& ticks,
                         TrendSampler::WallClock wallClockMs, QWidget* parent)
    : QWidget(parent, Qt::Window),
      sampler_(console, std::move(slotTimer), ticks, std::move(wallClockMs)) {
    setWindowTitle(QStringLiteral("温度曲线"));
    setFont(SongTi(10.5));
    buildControls();
    connect(&sampler_, &TrendSampler::sampleAdded, this, &TrendWindow::added);
    connect(&sampler_, &TrendSampler::stoppedBy, this, &TrendWindow::stoppedBy);
    showValues(nullptr);
    showRunState();
    // The axes as they will be, ticks and all, before the first sample.
    updatePlot();
    resize(760, 560);
}

TrendWindow::~TrendWindow() = default;

void TrendWindow::buildControls() {
    chart = new TrendChart(this);
    chart->setMinimumHeight(300);

    auto* values = new QGridLayout();
    values->addWidget(new QLabel(QStringLiteral("最新")), 0, 1, Qt::AlignCenter);
    values->addWidget(new QLabel(QStringLiteral("最小")), 0, 2, Qt::AlignCenter);
    values->addWidget(new QLabel(QStringLiteral("最大")), 0, 3, Qt::AlignCenter);
    for (std::size_t c = 0; c < TrendSample::kChannels; ++c) {
        const int row = static_cast<int>(c) + 1;
        chkChannel[c] = new QCheckBox(QStringLiteral("CH%1").arg(row), this);
        chkChannel[c]->setChecked(true);
        QPalette palette = chkChannel[c]->palette();
        palette.setColor(QPalette::WindowText, TrendChart::kColours[c]);
        chkChannel[c]->setPalette(palette);
        connect(chkChannel[c], &QCheckBox::toggled, this, &TrendWindow::updatePlot);
        lblLatest[c] = new QLabel(this);
        lblMin[c] = new QLabel(this);
        lblMax[c] = new QLabel(this);
        values->addWidget(chkChannel[c], row, 0);
        for (int column = 1; QLabel * label : {lblLatest[c], lblMin[c], lblMax[c]}) {
            label->setAlignment(Qt::AlignCenter);
            label->setMinimumWidth(80);
            values->addWidget(label, row, column++);
        }
    }

    cmdStart = new QPushButton(this);
    cboInterval = new QComboBox(this);
    for (int seconds : kIntervalsSeconds) {
        cboInterval->addItem(QStringLiteral("%1 秒").arg(seconds), seconds);
    }
    cboInterval->setCurrentIndex(0);
    cmdClear = new QPushButton(QStringLiteral("清除"), this);
    chkAll = new QCheckBox(QStringLiteral("显示全部"), this);
    chkAll->setToolTip(QStringLiteral("全部样本或最近十分钟；曲线放大或平移后，点击它复位"));
    cmdExportCsv = new QPushButton(QStringLiteral("导出CSV"), this);
    cmdExportPng = new QPushButton(QStringLiteral("导出图片"), this);
    chkRecord = new QCheckBox(QStringLiteral("记录到文件"), this);
    lblStatus = new QLabel(this);
    lblStatus->setWordWrap(true);

    auto* controls = new QGridLayout();
    controls->addWidget(cmdStart, 0, 0);
    controls->addWidget(new QLabel(QStringLiteral("间隔"), this), 0, 1, Qt::AlignRight);
    controls->addWidget(cboInterval, 0, 2);
    controls->addWidget(cmdClear, 0, 3);
    controls->addWidget(chkAll, 1, 0);
    controls->addWidget(cmdExportCsv, 1, 1);
    controls->addWidget(cmdExportPng, 1, 2);
    controls->addWidget(chkRecord, 1, 3);

    auto* lower = new QHBoxLayout();
    lower->addLayout(values);
    lower->addSpacing(24);
    lower->addLayout(controls);
    lower->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(chart, 1);
    layout->addLayout(lower);
    layout->addWidget(lblStatus);

    connect(cmdStart, &QPushButton::clicked, this, &TrendWindow::startStop);
    connect(cboInterval, &QComboBox::currentIndexChanged, this, &TrendWindow::intervalChanged);
    connect(cmdClear, &QPushButton::clicked, this, &TrendWindow::clearSamples);
    connect(chkAll, &QCheckBox::toggled, this, &TrendWindow::updatePlot);
    connect(chkAll, &QCheckBox::clicked, this, &TrendWindow::allClicked);
    connect(chart, &TrendChart::viewChanged, this, &TrendWindow::updatePlot);
    connect(chkRecord, &QCheckBox::clicked, this, &TrendWindow::recordToggled);
    offerExport(cmdExportCsv, QStringLiteral("温度曲线.csv"), QStringLiteral("CSV (*.csv)"),
                &TrendWindow::exportCsv);
    offerExport(cmdExportPng, QStringLiteral("温度曲线.png"), QStringLiteral("PNG (*.png)"),
                &TrendWindow::exportPng);
}

void TrendWindow::offerExport(QPushButton* button, const QString& suggested, const QString& filter,
                              Export write) {
    connect(button, &QPushButton::clicked, this, [this, button, suggested, filter, write] {
        const QString path = QFileDialog::getSaveFileName(this, button->text(), suggested, filter);
        if (!path.isEmpty()) {
            (this->*write)(path);
        }
    });
}

std::chrono::milliseconds TrendWindow::chosenInterval() const {
    return std::chrono::seconds{cboInterval->currentData().toInt()};
}

void TrendWindow::startStop() {
    if (sampler_.running()) {
        sampler_.stop();
        showRunState();
        return;
    }
    startSampling();
}

void TrendWindow::intervalChanged() {
    // A new interval is a new schedule, counted from now.
    if (sampler_.running()) {
        startSampling();
    }
}

void TrendWindow::startSampling() {
    const QString error = sampler_.start(chosenInterval());
    showRunState();
    if (!error.isEmpty()) {
        setStatus(error, true);
    }
}

void TrendWindow::allClicked() {
    // Zoomed, a click resets to the whole run, following the data again,
    // whichever way the box stood.
    if (!chart->zoomed()) {
        return;
    }
    chart->resetZoom();
    chkAll->setChecked(true);
    updatePlot();
}

void TrendWindow::clearSamples() {
    chart->resetZoom();
    sampler_.clear();
    showValues(nullptr);
    updatePlot();
    showRunState();
}

void TrendWindow::recordToggled(bool on) {
    if (!on) {
        stopRecord();
        return;
    }
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("记录到文件"), QStringLiteral("温度记录.csv"),
        QStringLiteral("CSV (*.csv)"), nullptr, QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty()) {
        chkRecord->setChecked(false);
        return;
    }
    startRecord(path);
}

QString TrendWindow::startRecord(const QString& path) {
    const QString error = record_.open(path);
    chkRecord->setChecked(error.isEmpty());
    if (error.isEmpty()) {
        chkRecord->setToolTip(path);
        showRunState();
    } else {
        setStatus(QStringLiteral("记录文件打开失败: ") + error, true);
    }
    return error;
}

void TrendWindow::stopRecord() {
    record_.close();
    chkRecord->setChecked(false);
    chkRecord->setToolTip(QString());
    showRunState();
}

QString TrendWindow::exportCsv(const QString& path) {
    const QString error = TrendCsv::Export(sampler_.store(), path);
    setStatus(error.isEmpty() ? QStringLiteral("已导出: ") + path
                              : QStringLiteral("导出失败: ") + error,
              !error.isEmpty());
    return error;
}

QString TrendWindow::exportPng(const QString& path) {
    const bool saved = chart->picture().save(path, "PNG");
    const QString error = saved ? QString() : QStringLiteral("无法写入 ") + path;
    setStatus(saved ? QStringLiteral("已导出: ") + path : QStringLiteral("导出失败: ") + error,
              !saved);
    return error;
}

void TrendWindow::added(const TrendSample& sample) {
    if (record_.isOpen()) {
        const QString error = record_.append(sample);
        if (!error.isEmpty()) {
            chkRecord->setChecked(false);
            setStatus(QStringLiteral("记录文件写入失败，记录已停止: ") + error, true);
        }
    }
    showValues(&sample);
    updatePlot();
    if (!lblStatus->property("alert").toBool()) {
        showRunState();
    }
}

void TrendWindow::stoppedBy(const QString& reason) {
    showRunState();
    setStatus(reason, true);
}

void TrendWindow::showRunState() {
    cmdStart->setText(sampler_.running() ? QStringLiteral("停止") : QStringLiteral("开始"));
    QString text = sampler_.running() ? QStringLiteral("采样中") : QStringLiteral("已停止");
    text +=
        QStringLiteral("，样本 %1，跳过 %2").arg(sampler_.store().size()).arg(sampler_.skipped());
    if (record_.isOpen()) {
        text += QStringLiteral("，记录到 ") + record_.path();
    }
    setStatus(text, false);
}

void TrendWindow::setStatus(const QString& text, bool alert) {
    lblStatus->setText(text);
    lblStatus->setProperty("alert", alert);
    QPalette palette = lblStatus->palette();
    palette.setColor(QPalette::WindowText, alert ? QColor(255, 0, 0) : QColor(0, 0, 0));
    lblStatus->setPalette(palette);
}

void TrendWindow::showValues(const TrendSample* latest) {
    const TrendStore& store = sampler_.store();
    for (std::size_t c = 0; c < TrendSample::kChannels; ++c) {
        lblLatest[c]->setText(latest ? Latest(*latest, c) : kNone);
        lblMin[c]->setText(Degrees(store.minimum(c)));
        lblMax[c]->setText(Degrees(store.maximum(c)));
    }
}

void TrendWindow::updatePlot() {
    for (std::size_t c = 0; c < TrendSample::kChannels; ++c) {
        chart->setChannelShown(c, chkChannel[c]->isChecked());
    }
    chart->setShowAll(chkAll->isChecked());
    chart->redraw(sampler_.store());
}

void TrendWindow::closeEvent(QCloseEvent* event) {
    sampler_.stop();
    showRunState();
    event->accept();
}
