/*
 * Sends addresses and files out to the desktop, with a second route for when the first reports
 * failure, and copies the clipboard into a plain value. Revealing a file falls back on the address
 * opener.
 */
#include "shell/desktop_open.h"

#include "platform/file_manager.h"
#include "support/ui_log.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMimeData>
#include <QProcess>
#include <QUrl>

void openWithDesktop(const QUrl &url) {
    if (QDesktopServices::openUrl(url)) return;
    // Where the platform plugin cannot open addresses (offscreen, some minimal sessions), the desktop's
    // own opener still can.
    if (QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)})) return;
    // Only the scheme, cut to 32 characters, reaches the log; the rest of the address stays out.
    uiLog(QStringLiteral("ui"), QStringLiteral("the desktop could not open a ") +
                                    logSafe(url.scheme().left(32)) + QStringLiteral(" address"));
}

Pasteboard pasteboardOf(const QClipboard &clipboard) {
    Pasteboard board;
    board.text = clipboard.text();
    if (const QMimeData *data = clipboard.mimeData(); data && data->hasUrls()) board.urls = data->urls();
    return board;
}

void revealWithDesktop(const QString &path) {
    const QString folder = QFileInfo(path).absolutePath();
    // `folder` is captured by value, so the callback does not need `path` to outlive this call.
    showInFileManager(path, [folder](bool shown) {
        if (!shown) openWithDesktop(QUrl::fromLocalFile(folder));
    });
}
