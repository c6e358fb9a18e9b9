// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/QtSettingsStore.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {
QString applicationName() {
    const QString path = QCoreApplication::applicationFilePath();
    const QString base = QFileInfo(path).completeBaseName();
    return base.isEmpty() ? QStringLiteral("tmconsole") : base;
}
} // namespace

QtSettingsStore::QtSettingsStore()
    // The native format is an INI file on Linux, named .conf: the store a
    // technician finds where every other desktop program keeps its own.
    : settings_(QSettings::NativeFormat, QSettings::UserScope, applicationName(),
                applicationName()) {}

QtSettingsStore::QtSettingsStore(const QString& iniPath)
    : settings_(iniPath, QSettings::IniFormat) {}

QString QtSettingsStore::value(const QString& section, const QString& name,
                               const QString& fallback) const {
    return settings_.value(section + QLatin1Char('/') + name, fallback).toString();
}

void QtSettingsStore::setValue(const QString& section, const QString& name, const QString& value) {
    settings_.setValue(section + QLatin1Char('/') + name, value);
    settings_.sync();
}

QStringList QtSettingsStore::names(const QString& section) const {
    settings_.beginGroup(section);
    QStringList keys = settings_.childKeys();
    settings_.endGroup();
    return keys;
}
