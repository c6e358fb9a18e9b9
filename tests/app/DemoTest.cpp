// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

// tmconsole --demo as a user starts it: the program itself, its virtual module
// found on PATH, a settings folder of the user's own.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace {

// Every file under `root` with its bytes: the folder as it stands.
std::map<QString, QByteArray> Snapshot(const QString& root) {
    std::map<QString, QByteArray> files;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        files[path] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(folder)");
    }
    return files;
}

// The processes whose parent is `parent`.
QList<qint64> Children(qint64 parent) {
    QList<qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!isPid || !stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // pid (name) state ppid ...: the name may hold spaces, so count from its end.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == parent) {
            children << pid;
        }
    }
    return children;
}

// Running, not gone and not a zombie that no one has reaped yet.
bool Alive(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

TEST(Demo, RunsItsOwnModuleAndLeavesTheSettingsFolderUntouched) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    // A user's settings: a rate, a port, and COM9 already mapped.
    const QString conf = config.filePath(QStringLiteral("tmconsole/tmconsole.conf"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(conf).path()));
    QFile file(conf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Config]\nBaudrate=3\nComPort=COM1\n\n[Ports]\nCOM9=/dev/tmconsole-no-such-tty\n");
    file.close();
    const auto before = Snapshot(config.path());

    QProcess console;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("PATH"), QStringLiteral(TM_MODULE_SIM_DIR ":") + env.value("PATH"));
    console.setProcessEnvironment(env);
    console.start(QStringLiteral(TM_CONSOLE), {QStringLiteral("--demo")});
    ASSERT_TRUE(console.waitForStarted());
    QByteArray said;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            said += console.readAllStandardOutput();
            return said.contains('\n');
        },
        20000))
        << said.toStdString();
    // COM9 is the user's: the module takes the next number.
    EXPECT_TRUE(said.startsWith("tmconsole: virtual module on COM10 (")) << said.toStdString();
    const QList<qint64> module = Children(console.processId());
    ASSERT_EQ(module.size(), 1);
    EXPECT_TRUE(Alive(module.front()));

    const qsizetype open = said.indexOf('(');
    const QString link = QString::fromUtf8(said.mid(open + 1, said.indexOf(')') - open - 1));
    EXPECT_TRUE(QFileInfo::exists(link)) << link.toStdString();

    // As the session's end or Ctrl-C: the console closes as through its close box.
    console.terminate();
    ASSERT_TRUE(console.waitForFinished(10000));
    EXPECT_EQ(console.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(console.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(link).path())) << "the module's folder stayed";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Alive(module.front()); }, 5000))
        << "the virtual module outlived the console";
    EXPECT_EQ(Snapshot(config.path()), before);
}

} // namespace
