#pragma once

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>

// An X server of the caller's own (Xvfb, with Mesa's software OpenGL as a desktop without a graphics
// card has) and a tray host on it (trayer), so the programs run as on a desktop: with a tray, X round
// trips and the OpenGL driver. Nothing when Xvfb is not installed; without trayer there is no tray.
class XSession {
public:
    XSession() {
        const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (server.isEmpty()) return;
        int display = 90;
        while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)) ||
               QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)))
            ++display;
        m_display = QStringLiteral(":%1").arg(display);
        m_server.start(server,
                       {m_display, QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(display);
        if (!QTest::qWaitFor([&] { return QFile::exists(socket); }, 10000)) {
            m_display.clear();
            return;
        }
        const QString host = QStandardPaths::findExecutable(QStringLiteral("trayer"));
        if (host.isEmpty()) return;
        m_tray.setProcessEnvironment(environment(QProcessEnvironment::systemEnvironment()));
        m_tray.start(host, {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                            QStringLiteral("right"), QStringLiteral("--height"), QStringLiteral("24")});
        m_hasTray = m_tray.waitForStarted(5000);
        QTest::qWait(500);
    }
    ~XSession() {
        for (QProcess *process : {&m_tray, &m_server}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->terminate();
            if (!process->waitForFinished(5000)) process->kill();
        }
    }
    XSession(const XSession &) = delete;
    XSession &operator=(const XSession &) = delete;

    [[nodiscard]] bool available() const { return !m_display.isEmpty(); }
    [[nodiscard]] bool hasTray() const { return m_hasTray; }
    // `env` moved onto this server: its display, no offscreen platform, no session bus of the user's.
    [[nodiscard]] QProcessEnvironment environment(QProcessEnvironment env) const {
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("XAUTHORITY"));
        return env;
    }

private:
    QString m_display;
    QProcess m_server;
    QProcess m_tray;
    bool m_hasTray = false;
};

// `env` offscreen, or on the X server of `x`.
inline QProcessEnvironment onDisplay(QProcessEnvironment env, const XSession *x) {
    if (x) return x->environment(env);
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}
