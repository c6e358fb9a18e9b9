// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>

#include <chrono>

// A periodic window timer: an on/off switch, an interval and a tick that reaches
// every subscriber in the order they subscribed (direct connections).
// Switching it on, or changing the interval while it runs, starts the period afresh.
class Timer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void setEnabled(bool on) = 0;
    virtual bool isEnabled() const = 0;
    virtual void setInterval(std::chrono::milliseconds interval) = 0;
    virtual std::chrono::milliseconds interval() const = 0;

signals:
    void tick();
};
