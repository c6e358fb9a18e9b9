// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/SettingsStore.h"

#include <QSettings>
#include <QStringList>

// The per-user store named after the executable: on Linux
// $XDG_CONFIG_HOME/tmconsole/tmconsole.conf, sections [Config] and [Ports].
class QtSettingsStore : public SettingsStore {
public:
    QtSettingsStore();
    // For tests: a store in an explicit INI file.
    explicit QtSettingsStore(const QString& iniPath);

    QString value(const QString& section, const QString& name,
                  const QString& fallback) const override;
    void setValue(const QString& section, const QString& name, const QString& value) override;
    QStringList names(const QString& section) const override;
    void reload() override { settings_.sync(); }

private:
    mutable QSettings settings_;
};
