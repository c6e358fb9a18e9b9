// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

// Per-user settings: text values by section and name, read with a default.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual QString value(const QString& section, const QString& name,
                          const QString& fallback) const = 0;
    virtual void setValue(const QString& section, const QString& name, const QString& value) = 0;
    virtual QStringList names(const QString& section) const = 0;
    // Reads again what another program (an editor on [Ports]) may have written
    // since; a store that no one else writes has nothing to do.
    virtual void reload() {}
};
