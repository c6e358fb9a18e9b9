// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/Timer.h"

#include <QTimer>

class QtTimer : public Timer {
    Q_OBJECT
public:
    explicit QtTimer(QObject* parent = nullptr);

    void setEnabled(bool on) override;
    bool isEnabled() const override;
    void setInterval(std::chrono::milliseconds interval) override;
    std::chrono::milliseconds interval() const override;

private:
    QTimer timer_;
};
