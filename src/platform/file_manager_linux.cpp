/*
 * Sends one asynchronous D-Bus request to show a file and turns the reply into a yes or no for
 * `done`.
 */
#include "platform/file_manager.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QUrl>

namespace {

constexpr int kCallTimeoutMs = 10'000;

} // namespace

void showInFileManager(const QString &path, std::function<void(bool)> done, QDBusConnection bus) {
    if (!bus.isConnected()) {
        if (done) done(false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    // The watcher has no parent and deletes itself in the handler; a timeout arrives there as an
    // error too.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done = std::move(done)](QDBusPendingCallWatcher *finished) {
                         const bool shown = !finished->isError();
                         finished->deleteLater();
                         if (done) done(shown);
                     });
}
