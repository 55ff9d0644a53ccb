/*
 * Creates and opens files through POSIX calls, so that owner, type and link checks can be made
 * where Qt's own functions do not offer them. Both open functions take the same path: open without
 * following a link, check the descriptor's type, then wrap it in a QFile.
 */
#include "support/private_files.h"

#include <QDir>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Takes over `fd` in either outcome: the QFile closes it later, or it is closed here on failure.
// Callers must not close it afterwards.
std::unique_ptr<QFile> fileOf(int fd, QIODevice::OpenMode mode) {
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

} // namespace

bool makePrivateFolder(const QString &path) {
    if (!QDir().mkpath(path)) return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // lstat describes a link itself, so a link to a folder is refused even though mkpath accepts
    // it.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    // The mask includes the special bits, so 02700 is reset as well as 0755.
    return (info.st_mode & 07777) == 0700 || ::chmod(native.constData(), 0700) == 0;
}

bool isPrivateFolder(const QString &path) {
    struct stat info {};
    // Only group and other bits matter: 0500 passes, while 0750 leaves 050 and fails.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

std::variant<std::unique_ptr<QFile>, QString> openRegularFile(const QString &path) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP) return QStringLiteral("it is a symbolic link");
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return QStringLiteral("it is not a regular file");
    }
    // Reads of a regular file never wait; blocking mode keeps QFile's reads whole.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::unique_ptr<QFile> file = fileOf(fd, QIODevice::ReadOnly);
    if (!file) return QStringLiteral("it cannot be opened");
    return file;
}

std::unique_ptr<QFile> openPrivateAppend(const QString &path) {
    // The mode applies only on creation; an existing file keeps its own permissions.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return fileOf(fd, QIODevice::WriteOnly | QIODevice::Append);
}
