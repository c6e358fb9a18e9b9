// SPDX-FileCopyrightText: 2026 The tmconsole developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/DemoModule.h"

#include "platform/SettingsStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace {

const QString kProgram = QStringLiteral("tmconsole-module-sim");
constexpr int kStartMs = 5000;
constexpr int kStopMs = 2000;
constexpr int kFirstDemoPort = 9;

} // namespace

DemoModule::~DemoModule() {
    if (process_.state() == QProcess::NotRunning) {
        return;
    }
    process_.terminate();
    if (!process_.waitForFinished(kStopMs)) {
        process_.kill();
        process_.waitForFinished(kStopMs);
    }
}

QString DemoModule::program() {
    const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + kProgram;
    if (QFileInfo(beside).isExecutable()) {
        return beside;
    }
    return QStandardPaths::findExecutable(kProgram);
}

QString DemoModule::link() const {
    return dir_.filePath(QStringLiteral("ttyMODULE"));
}

bool DemoModule::start() {
    const QString path = program();
    if (path.isEmpty()) {
        error_ = QStringLiteral("找不到虚拟模块程序 %1").arg(kProgram);
        return false;
    }
    if (!dir_.isValid()) {
        error_ = QStringLiteral("无法创建临时文件夹: %1").arg(dir_.errorString());
        return false;
    }
#ifdef Q_OS_LINUX
    // The module goes with the console even when the console is killed.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(path, {QStringLiteral("--link"), link()});
    const QDeadlineTimer deadline(kStartMs);
    QByteArray said;
    while (!said.contains("ready ") &&
           process_.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
        said += process_.readAllStandardOutput();
    }
    if (!said.contains("ready ")) {
        error_ = QStringLiteral("虚拟模块 %1 未能启动: %2").arg(path, process_.errorString());
        return false;
    }
    // It logs every frame; the console's monitor shows them already.
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, &process_,
                     [this] { process_.readAllStandardOutput(); });
    return true;
}

int MapDemoPort(SettingsStore& settings, const QString& link) {
    const QString ports = QStringLiteral("Ports");
    const QStringList taken = settings.names(ports);
    int number = kFirstDemoPort;
    while (taken.contains(QStringLiteral("COM%1").arg(number), Qt::CaseInsensitive)) {
        ++number;
    }
    settings.setValue(ports, QStringLiteral("COM%1").arg(number), link);
    settings.setValue(QStringLiteral("Config"), QStringLiteral("ComPort"), link);
    settings.setValue(QStringLiteral("Config"), QStringLiteral("Baudrate"),
                      QString::number(DemoModule::kBaudrateIndex));
    return number;
}
