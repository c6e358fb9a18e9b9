// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/SettingsStore.h"

#include <QMap>

// Settings read from another store, with every write kept in memory on top of
// it: a run that must leave the user's own settings as they are (the demo)
// still finds the ports the user mapped.
class MemorySettingsStore : public SettingsStore {
public:
    explicit MemorySettingsStore(SettingsStore& beneath) : beneath_(beneath) {}

    QString value(const QString& section, const QString& name,
                  const QString& fallback) const override;
    void setValue(const QString& section, const QString& name, const QString& value) override;
    QStringList names(const QString& section) const override;
    void reload() override { beneath_.reload(); }

private:
    static QString key(const QString& section, const QString& name);

    SettingsStore& beneath_;
    QMap<QString, QString> written_;
};
