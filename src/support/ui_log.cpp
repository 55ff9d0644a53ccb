#include "support/ui_log.h"

#include "support/atomic_file.h"
#include "support/private_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

namespace {

// A log larger than this becomes ui.log.1 before the next line is added.
constexpr qint64 kRotateAboveBytes = 2'000'000;

QMutex &logLock() {
    static QMutex lock;
    return lock;
}

QString olderLogPath() {
    return logsDirectory() + QStringLiteral("/ui.log.1");
}

// QDateTime::toString with a format always writes in the C locale, so digits and separators do not
// follow the user's locale, and it keeps no shared state: safe from every thread without the lock.
QString timeStamp() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// The caller's text, cut to kMaxLogTextChars with "…" at the end when it is longer. A cut never splits a
// surrogate pair.
QString capped(const QString &text) {
    if (text.size() <= kMaxLogTextChars) return text;
    qsizetype keep = kMaxLogTextChars - 1;
    if (text.at(keep - 1).isHighSurrogate()) --keep;
    return text.left(keep) + QChar(0x2026);
}

} // namespace

QString appSupportDirectory() {
    static const QString dir =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/ZK4 Veyra");
    return dir;
}

QString logsDirectory() {
    static const QString dir = appSupportDirectory() + QStringLiteral("/logs");
    return dir;
}

QString uiLogURL() {
    static const QString file = logsDirectory() + QStringLiteral("/ui.log");
    return file;
}

void uiLog(const QString &tag, const QString &text) {
    const QByteArray line =
        (timeStamp() + QStringLiteral(" [") + tag + QStringLiteral("] ") + capped(text) + QLatin1Char('\n'))
            .toUtf8();

    const QMutexLocker locker(&logLock());
    // The log says what the user did and where they connect: it is theirs alone.
    if (!makePrivateFolder(appSupportDirectory()) || !makePrivateFolder(logsDirectory())) return;

    const QFileInfo current(uiLogURL());
    if (!current.isSymLink() && current.exists() && current.size() > kRotateAboveBytes) {
        QFile::remove(olderLogPath());
        QFile::rename(uiLogURL(), olderLogPath());
    }

    // One open that appends and creates: a file that cannot be opened costs this line only, never the
    // lines already in the log. A link (or anything but a file) in its place is never written through:
    // a new log with this line replaces it.
    if (const std::unique_ptr<QFile> file = openPrivateAppend(uiLogURL())) {
        file->write(line);
        return;
    }
    (void)writeFileAtomically(uiLogURL(), line);
}

QString logSafe(const QString &outside) {
    QString safe;
    safe.reserve(outside.size());
    for (const QChar c : outside) {
        switch (c.unicode()) {
        case u'\r':
            safe += QStringLiteral("\\r");
            continue;
        case u'\n':
            safe += QStringLiteral("\\n");
            continue;
        case u'\t':
            safe += QStringLiteral("\\t");
            continue;
        default:
            break;
        }
        // Control characters, and the Unicode line and paragraph separators that some viewers break on.
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            safe += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            safe += c;
    }
    return safe;
}
