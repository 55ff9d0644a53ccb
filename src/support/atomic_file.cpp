#include "support/atomic_file.h"

#include <QFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>

#include <stdio.h>
#include <unistd.h>

std::optional<QString> writeFileAtomically(const QString &path, const QByteArray &data) {
    // Not QSaveFile: it writes through a link to the link's target, wherever that is, and gives a new
    // file the umask's mode. A temporary file is the user's alone (0600) from the moment it exists, and
    // the rename replaces whatever stands at `path`, a link included, never the link's target.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open()) return file.errorString();
    // A short write shows as a failed flush (ENOSPC, EFBIG): the temporary file goes, the old one stays.
    if (file.write(data) != data.size() || !file.flush() || file.error() != QFileDevice::NoError)
        return file.errorString();
    if (::fsync(file.handle()) != 0) return QString::fromLocal8Bit(std::strerror(errno));
    const QByteArray from = QFile::encodeName(file.fileName());
    file.close();
    if (::rename(from.constData(), QFile::encodeName(path).constData()) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    file.setAutoRemove(false);
    return std::nullopt;
}
