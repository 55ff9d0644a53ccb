#include "shell/desktop_open.h"

#include "support/ui_log.h"

#include <QDesktopServices>
#include <QUrl>

void openWithDesktop(const QUrl &url) {
    if (QDesktopServices::openUrl(url)) return;
    uiLog(QStringLiteral("ui"), QStringLiteral("the desktop could not open a ") +
                                    logSafe(url.scheme().left(32)) + QStringLiteral(" address"));
}
