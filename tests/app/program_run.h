#pragma once

#include "doubles/test_files.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <csignal>

// The built program run as a user runs it: offscreen, in a home of its own (HOME and the XDG folders in
// a fresh temporary directory), so runs never share a log, settings or the one-instance lock.
class ProgramRun {
public:
    explicit ProgramRun(QString program = QStringLiteral(ZK4_PROGRAM))
        : m_program(std::move(program)) {
        const QString root = m_home.path();
        m_env.insert(QStringLiteral("HOME"), root);
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        m_env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // No test reaches the real system service or the desktop's own session bus.
        m_env.insert(QStringLiteral("ZK4_RPC_SOCKET"), root + QStringLiteral("/no-service.sock"));
        m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                     QStringLiteral("unix:path=") + root + QStringLiteral("/no-bus"));
        m_env.remove(QStringLiteral("ZK4_SHOT_HEIGHT"));
        QDir(root).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(root + QStringLiteral("/runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ~ProgramRun() {
        for (QProcess *process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
            delete process;
        }
    }
    ProgramRun(const ProgramRun &) = delete;
    ProgramRun &operator=(const ProgramRun &) = delete;

    [[nodiscard]] QString home() const { return m_home.path(); }
    void setEnv(const QString &name, const QString &value) { m_env.insert(name, value); }
    [[nodiscard]] QString logPath() const { return home() + QStringLiteral("/data/ZK4 Veyra/logs/ui.log"); }
    [[nodiscard]] QString log() const { return QString::fromUtf8(readAll(logPath())); }

    // Starts one more process of the program in this home; it is killed, if still running, at the end.
    QProcess &start(const QStringList &arguments) {
        auto *process = new QProcess;
        process->setProcessEnvironment(m_env);
        process->start(m_program, arguments);
        m_processes.append(process);
        return *process;
    }

    // Runs the event loop until the log holds the text.
    [[nodiscard]] bool waitForLog(const QString &text,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return QTest::qWaitFor([&] { return log().contains(text); }, int(timeout.count()));
    }

    // Waits for the process to end; false when it did not within the time-out.
    [[nodiscard]] static bool finished(QProcess &process,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
        return process.waitForFinished(int(timeout.count()));
    }

private:
    QString m_program;
    QTemporaryDir m_home;
    QProcessEnvironment m_env = QProcessEnvironment::systemEnvironment();
    QList<QProcess *> m_processes;
};

#ifdef ZK4_CMAKE
// The build tree installed under `prefix` by the project's own install rules, as a packager installs it;
// false, with cmake's complaint on the test's output, when the install fails.
[[nodiscard]] inline bool installBuildInto(const QString &prefix) {
    QProcess install;
    install.start(QStringLiteral(ZK4_CMAKE), {QStringLiteral("--install"), QStringLiteral(ZK4_BUILD_DIR),
                                              QStringLiteral("--prefix"), prefix});
    if (install.waitForFinished(60000) && install.exitStatus() == QProcess::NormalExit &&
        install.exitCode() == 0)
        return true;
    qWarning("install failed: %s", install.readAllStandardError().constData());
    return false;
}
#endif
