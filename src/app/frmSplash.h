// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/SplashServices.h"

#include <QWidget>

#include <cstdint>
#include <memory>

class AutoSizeLabel;
class QGroupBox;
class QLabel;

// The borderless start-up window: a picture, a copyright frame with the
// product text and a link label. Its timer hands over to the main window at
// the 15th tick and closes the splash at the 20th; a click on the picture
// closes it at once.
class frmSplash : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHandOverTick = 15;
    static constexpr int kCloseTick = 20;

    explicit frmSplash(SplashServices services, QWidget* parent = nullptr);
    ~frmSplash() override;

    Timer& Timer1() { return *timer1_; }

    QGroupBox* Frame1 = nullptr;
    QLabel* Label1 = nullptr;
    AutoSizeLabel* labURL = nullptr;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void Form_Load();
    void Form_Activate();
    void Form_Click();
    void Timer1_Timer();
    void labURL_Click();
    void setLinkColour(const QColor& colour);

    SplashServices services_;
    std::unique_ptr<Timer> timer1_;
    std::int32_t tickCount_ = 0;
    // Ticks that fall due while the main window loads (its message box runs a
    // nested event loop) are not counted: the splash then closes 5 ticks after
    // the main window has actually appeared.
    bool handingOver_ = false;
    bool surfacePressed_ = false;
    bool linkPressed_ = false;
};
