#pragma once

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTest>

// The environment of a measured program: its own home, data, configuration and runtime folders under
// `home`, so a run never reads or writes the user's files, and offscreen where there is no display.
inline QProcessEnvironment privateEnvironment(const QString &home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    QDir(home).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(home + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// Whether the program's log under the private `home` holds `text` within `ms` milliseconds.
inline bool waitForLog(const QString &home, const QString &text, int ms) {
    const QString path = home + QStringLiteral("/data/ZK4 Veyra/logs/ui.log");
    return QTest::qWaitFor(
        [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8());
        },
        ms);
}
