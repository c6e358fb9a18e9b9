// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console/frmMain.h"

#include "console/CalibrationDialog.h"
#include "console/PortList.h"
#include "console/TrendWindow.h"
#include "console/WindowIcon.h"
#include "modbus/FrameCodec.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include <QDateTime>

#include <algorithm>

namespace {

constexpr int kClientWidth = 468;
constexpr int kClientHeight = 637;

} // namespace

frmMain::frmMain(ConsoleServices services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      services_(std::move(services)),
      portFacts_(PortAccess::WithSystemDefaults(services_.portFacts)) {
    setWindowTitle(QStringLiteral("调试软件"));
    setWindowIcon(DrawWindowIcon());
    setFixedSize(kClientWidth, kClientHeight);
    buildControls();
    listFieldControls();

    exchange_ = std::make_unique<Exchange>(services_.library, services_.ticks, services_.makeTimer);
    connect(exchange_.get(), &Exchange::replied, this, &frmMain::HandleReply);
    connect(&exchange_->line(), &LineShare::sampleReplied, this, &frmMain::TrendSampleEnded);
    connect(&exchange_->line(), &LineShare::sampleMissed, this, &frmMain::TrendSampleEnded);
    connect(exchange_.get(), &Exchange::unanswered, this, &frmMain::NoReply);
    connectHandlers();
}

frmMain::~frmMain() = default;

void frmMain::byte_to_Integer(float& Nums, std::uint8_t a, std::uint8_t B) {
    Nums = ReplyDecoder::ByteToInteger(a, B);
}

std::vector<std::int32_t> frmMain::initArr_Long(const QString& sArr) {
    return ::initArr_Long(sArr.toStdString());
}

void frmMain::connectHandlers() {
    connect(cmdOpenPort, &QPushButton::clicked, this, &frmMain::cmdOpenPort_Click);
    connect(cmdClosePort, &QPushButton::clicked, this, &frmMain::cmdClosePort_Click);
    connect(qobject_cast<PortList*>(ComboPort), &PortList::opening, this,
            &frmMain::ComboPort_Opening);
    connect(Command23, &QPushButton::clicked, this, &frmMain::Command23_Click);
    connect(bt, &QComboBox::currentIndexChanged, this, &frmMain::bt_Change);
    connect(cmdTrend, &QPushButton::clicked, this, &frmMain::cmdTrend_Click);
    connect(cmdCalibrate, &QPushButton::clicked, this, &frmMain::cmdCalibrate_Click);
    // The trend lets go of the line before the scan takes it.
    connect(Command1, &QPushButton::clicked, this, [this] {
        emit lineLost(QStringLiteral("自动查找已开始，曲线已停止"));
        emit autoFindClicked();
    });
    buildPortMenu();
    connectCommandButtons();
}

void frmMain::cmdTrend_Click() {
    if (!trend_) {
        TrendSampler::WallClock wallClock = services_.wallClockMs;
        if (!wallClock) {
            wallClock = [] { return QDateTime::currentMSecsSinceEpoch(); };
        }
        trend_ = std::make_unique<TrendWindow>(*this, services_.makeTimer(nullptr), services_.ticks,
                                               std::move(wallClock), this);
    }
    trend_->show();
    trend_->raise();
    trend_->activateWindow();
}

void frmMain::cmdCalibrate_Click() {
    if (!calibration_) {
        TrendSampler::WallClock wallClock = services_.wallClockMs;
        if (!wallClock) {
            wallClock = [] { return QDateTime::currentMSecsSinceEpoch(); };
        }
        calibration_ = std::make_unique<CalibrationDialog>(
            *this, services_.makeTimer(nullptr), services_.ticks, std::move(wallClock),
            [this] { return ComboPort->currentText(); }, this);
    }
    calibration_->show();
    calibration_->raise();
    calibration_->activateWindow();
}

void frmMain::closeEvent(QCloseEvent* event) {
    Unload();
    event->accept();
}

void frmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (centred_) {
        return;
    }
    centred_ = true;
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        QRect frame = frameGeometry();
        frame.moveCenter(area.center());
        // Taller than the screen: keep the title bar reachable.
        move(std::max(frame.left(), area.left()), std::max(frame.top(), area.top()));
    }
    txtMonitor->setFocus();
}
