#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

// A software TPM (swtpm) of the test's own, on free local ports with a fresh state folder. The TPM
// provider finds it through TPM2OPENSSL_TCTI, which it reads each time it loads into a new library
// context; useEnvironment() points that setting here. swtpm has few object slots, so each test that
// makes keys starts its own.
class SoftwareTpm {
public:
    SoftwareTpm() {
        if (QStandardPaths::findExecutable(QStringLiteral("swtpm")).isEmpty()) return;
        // swtpm wants its control port right after the server port.
        for (int attempt = 0; attempt < 20 && !m_running; ++attempt) {
            const quint16 port = freePortPair();
            if (!port) continue;
            m_port = port;
            m_process.start(QStringLiteral("swtpm"),
                            {QStringLiteral("socket"), QStringLiteral("--tpm2"), QStringLiteral("--tpmstate"),
                             QStringLiteral("dir=") + m_state.path(), QStringLiteral("--server"),
                             QStringLiteral("type=tcp,port=%1,bindaddr=127.0.0.1").arg(port),
                             QStringLiteral("--ctrl"),
                             QStringLiteral("type=tcp,port=%1,bindaddr=127.0.0.1").arg(port + 1),
                             QStringLiteral("--flags"), QStringLiteral("not-need-init,startup-clear")});
            if (!m_process.waitForStarted(5000)) continue;
            m_running = waitForPort(port);
            if (!m_running) {
                m_process.kill();
                m_process.waitForFinished(2000);
            }
        }
    }
    ~SoftwareTpm() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000)) m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    SoftwareTpm(const SoftwareTpm &) = delete;
    SoftwareTpm &operator=(const SoftwareTpm &) = delete;

    [[nodiscard]] bool running() const { return m_running; }
    [[nodiscard]] QByteArray tcti() const {
        return "swtpm:host=127.0.0.1,port=" + QByteArray::number(m_port);
    }
    void useEnvironment() const { qputenv("TPM2OPENSSL_TCTI", tcti()); }
    // Stops the TPM process (it keeps its connections and answers nothing) and lets it go on: a TPM that
    // hangs.
    void pause() const { ::kill(pid_t(m_process.processId()), SIGSTOP); }
    void resume() const { ::kill(pid_t(m_process.processId()), SIGCONT); }

private:
    static quint16 freePortPair() {
        QTcpServer first;
        if (!first.listen(QHostAddress::LocalHost, 0)) return 0;
        const quint16 port = first.serverPort();
        QTcpServer second;
        if (port == 65535 || !second.listen(QHostAddress::LocalHost, port + 1)) return 0;
        return port;
    }
    static bool waitForPort(quint16 port) {
        for (int i = 0; i < 100; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            if (probe.waitForConnected(100)) return true;
            QTest::qWait(50);
        }
        return false;
    }

    QTemporaryDir m_state;
    QProcess m_process;
    quint16 m_port = 0;
    bool m_running = false;
};
