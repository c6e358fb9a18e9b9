// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/SettingsStore.h"

#include <QMap>

// An in-memory settings store keyed "Section/Name".
class FakeSettingsStore : public SettingsStore {
public:
    QMap<QString, QString> values;

    QString value(const QString& section, const QString& name,
                  const QString& fallback) const override {
        return values.value(section + QLatin1Char('/') + name, fallback);
    }
    void setValue(const QString& section, const QString& name, const QString& value) override {
        values.insert(section + QLatin1Char('/') + name, value);
    }
    QStringList names(const QString& section) const override {
        QStringList out;
        const QString prefix = section + QLatin1Char('/');
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            if (it.key().startsWith(prefix)) {
                out.append(it.key().mid(prefix.size()));
            }
        }
        return out;
    }
};
