// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/frmSplash.h"

#include "app/AutoSizeLabel.h"
#include "app/SongTi.h"
#include "app/SplashPicture.h"
#include "app/StartUp.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>

using namespace std::chrono_literals;

namespace {
constexpr QSize kClientSize{801, 712};
constexpr QRect kFrame1Geometry{0, 642, 802, 67};
constexpr QRect kLabel1Geometry{9, 18, 484, 19};
constexpr QPoint kLinkPosition{484, 36};
constexpr auto kTickInterval = 100ms;
const QColor kLinkHover{0, 0, 255};
const QColor kLinkRest{0, 0, 0};

bool isLeftButton(QEvent* event) {
    return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
}

bool releasedInside(QWidget* widget, QEvent* event) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    return mouse->button() == Qt::LeftButton &&
           widget->rect().contains(mouse->position().toPoint());
}
} // namespace

frmSplash::frmSplash(SplashServices services, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), services_(std::move(services)),
      timer1_(services_.makeTimer(this)) {
    setObjectName(QStringLiteral("frmSplash"));
    // Splash-type windows do not end the program by default; this one must
    // when it is the last window (a click before the hand-over).
    setAttribute(Qt::WA_QuitOnClose);
    setFixedSize(kClientSize);
    buildControls();

    timer1_->setInterval(kTickInterval);
    timer1_->setEnabled(false);
    connect(timer1_.get(), &Timer::tick, this, &frmSplash::Timer1_Timer);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        setGeometry(
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, kClientSize, screen->geometry()));
    }
    Form_Load();
}

frmSplash::~frmSplash() = default;

void frmSplash::buildControls() {
    Frame1 = new QGroupBox(QStringLiteral("版权信息"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFont(SongTi(9));
    Frame1->setGeometry(kFrame1Geometry);
    Frame1->setMouseTracking(true);
    Frame1->installEventFilter(this);

    Label1 = new QLabel(Frame1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(SongTi(9));
    Label1->setGeometry(kLabel1Geometry);

    labURL = new AutoSizeLabel(Frame1);
    labURL->setObjectName(QStringLiteral("labURL"));
    labURL->setFont(SongTi(9));
    labURL->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    labURL->move(kLinkPosition);
    labURL->setMouseTracking(true);
    labURL->installEventFilter(this);
}

void frmSplash::Form_Load() {
    Label1->setText(QStringLiteral("vuvivuravi") + ' ' + "V1.0");
}

void frmSplash::Form_Activate() {
    // Switching a running timer on again would restart its period.
    if (timer1_->isEnabled() != SplashTimerOn) {
        timer1_->setEnabled(SplashTimerOn);
    }
}

void frmSplash::Form_Click() {
    timer1_->setEnabled(false);
    close();
}

void frmSplash::Timer1_Timer() {
    if (handingOver_) {
        return;
    }
    ++tickCount_;
    if (tickCount_ == kHandOverTick) {
        SplashTimerOn = false;
        handingOver_ = true;
        services_.showMainWindow();
        handingOver_ = false;
    } else if (tickCount_ == kCloseTick) {
        timer1_->setEnabled(false);
        tickCount_ = 0;
        close();
    }
}

void frmSplash::labURL_Click() {
    services_.shellOpen(labURL->text(), QString(), SW_SHOWNOACTIVATE);
}

void frmSplash::setLinkColour(const QColor& colour) {
    QPalette palette = labURL->palette();
    palette.setColor(QPalette::WindowText, colour);
    labURL->setPalette(palette);
}

bool frmSplash::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) {
        Form_Activate();
    }
    return QWidget::event(event);
}

void frmSplash::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Desktops keep splash-type windows out of the focus, so the window system
    // may never activate this one; being shown is its first activation.
    Form_Activate();
}

void frmSplash::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintSplashPicture(painter);
}

void frmSplash::mousePressEvent(QMouseEvent* event) {
    surfacePressed_ = event->button() == Qt::LeftButton;
}

void frmSplash::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = surfacePressed_ && releasedInside(this, event);
    surfacePressed_ = false;
    if (click) {
        Form_Click();
    }
}

bool frmSplash::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == labURL) {
        if (type == QEvent::MouseMove) {
            setLinkColour(kLinkHover);
            return true;
        }
        if (type == QEvent::MouseButtonPress) {
            linkPressed_ = isLeftButton(event);
            return true;
        }
        if (type == QEvent::MouseButtonRelease) {
            const bool click = linkPressed_ && releasedInside(labURL, event);
            linkPressed_ = false;
            if (click) {
                labURL_Click();
            }
            return true;
        }
    } else if (watched == Frame1) {
        if (type == QEvent::MouseMove) {
            setLinkColour(kLinkRest);
            return true;
        }
        // The frame and the product label have no click of their own; the
        // press must not fall through to the picture, whose click closes.
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
            type == QEvent::MouseButtonDblClick) {
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
