// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/MemorySettingsStore.h"

QString MemorySettingsStore::key(const QString& section, const QString& name) {
    return section + QLatin1Char('/') + name;
}

QString MemorySettingsStore::value(const QString& section, const QString& name,
                                   const QString& fallback) const {
    const auto written = written_.constFind(key(section, name));
    return written != written_.cend() ? *written : beneath_.value(section, name, fallback);
}

void MemorySettingsStore::setValue(const QString& section, const QString& name,
                                   const QString& value) {
    written_.insert(key(section, name), value);
}

QStringList MemorySettingsStore::names(const QString& section) const {
    QStringList names = beneath_.names(section);
    const QString prefix = key(section, QString());
    for (auto it = written_.cbegin(); it != written_.cend(); ++it) {
        const QString name = it.key().mid(prefix.size());
        if (it.key().startsWith(prefix) && !names.contains(name)) {
            names.append(name);
        }
    }
    return names;
}
