#include "support/atomic_file.h"

#include <QSaveFile>

std::optional<QString> writeFileAtomically(const QString &path, const QByteArray &data) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    // QSaveFile keeps small writes in a buffer, and when flushing that buffer fails at commit (ENOSPC,
    // EFBIG) Qt 6.4 still renames the short temporary file over the good one and reports success. So the
    // buffer is flushed and checked here, while the write can still be cancelled.
    if (file.write(data) != data.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        const QString why = file.errorString();
        file.cancelWriting();
        return why;
    }
    if (!file.commit()) return file.errorString();
    return std::nullopt;
}
