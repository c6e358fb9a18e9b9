// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/ProgramLanguage.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPushButton>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

QString CancelText() {
    const QDialogButtonBox box(QDialogButtonBox::Cancel);
    return box.button(QDialogButtonBox::Cancel)->text();
}

TEST(ProgramLanguage, QtsOwnButtonsSpeakTheWindowsLanguage) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!QFileInfo::exists(folder + QStringLiteral("/qtbase_zh_CN.qm"))) {
        GTEST_SKIP() << "Qt's Chinese translations are not installed in " << folder.toStdString();
    }
    ASSERT_EQ(CancelText(), QStringLiteral("Cancel")) << "another test left a translator installed";
    QTranslator* translator = UseProgramLanguage();
    ASSERT_NE(translator, nullptr);
    EXPECT_EQ(CancelText(), QStringLiteral("取消"));
    QCoreApplication::removeTranslator(translator);
    delete translator;
}

} // namespace
