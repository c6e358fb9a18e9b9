// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class SettingsStore;

// The virtual module of `tmconsole --demo`: a tmconsole-module-sim of its own on
// a pseudo-terminal whose link lies in a private folder, stopped when this object
// goes, and by the system should the console end without a word.
class DemoModule {
public:
    DemoModule() = default;
    ~DemoModule();
    DemoModule(const DemoModule&) = delete;
    DemoModule& operator=(const DemoModule&) = delete;

    // Starts the module and waits until it answers on its link; false with a
    // reason in error() when it does not.
    bool start();
    // The pseudo-terminal's link.
    QString link() const;
    const QString& error() const { return error_; }

    // Beside the console, else on PATH; empty when neither has it.
    static QString program();

    // What the module is: station 1, 9600 baud, 8N1, as the sim starts.
    static constexpr int kStation = 1;
    static constexpr int kBaudrateIndex = 5; // "9600" in the panel's rate list

private:
    QTemporaryDir dir_;
    QProcess process_;
    QString error_;
};

// Maps `link` as a port in `settings`, on the first number from 9 up that
// [Ports] leaves free, and makes it and the module's rate the panel's choice.
// Returns the number.
int MapDemoPort(SettingsStore& settings, const QString& link);
