/*
 * Runs xdg-settings as a child process and hands on its trimmed output. A finish, a failed start
 * and the time-out can each end the wait; the first one answers and later ones are ignored.
 */
#include "platform/default_browser_linux.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

void LinuxDefaultBrowser::identify(std::function<void(const QString &)> done) {
    auto *process = new QProcess(QCoreApplication::instance());
    // Shared, because each handler holds its own copy of `answer` and all must see that one has
    // already answered.
    auto answered = std::make_shared<bool>(false);
    const auto answer = [process, answered, done](const QString &identifier) {
        if (std::exchange(*answered, true)) return;
        process->deleteLater();
        done(identifier);
    };
    QObject::connect(
        process, &QProcess::finished, process, [process, answer](int code, QProcess::ExitStatus status) {
            const bool ok = status == QProcess::NormalExit && code == 0;
            answer(ok ? QString::fromUtf8(process->readAllStandardOutput()).trimmed() : QString());
        });
    QObject::connect(process, &QProcess::errorOccurred, process, [answer](QProcess::ProcessError error) {
        // A crash also emits finished(), which answers for it; a failed start does not.
        if (error == QProcess::FailedToStart) answer(QString());
    });
    QTimer::singleShot(kTimeout, process, [process, answer] {
        process->kill();
        answer(QString());
    });
    process->start(QStringLiteral("xdg-settings"),
                   {QStringLiteral("get"), QStringLiteral("default-web-browser")});
}
