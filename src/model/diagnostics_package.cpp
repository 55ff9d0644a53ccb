/*
 * Gathers the interface's own files and packs a diagnostics archive. uiDiagnosticFiles reads the
 * logs and settings that can be read and adds a generated description. writeDiagnosticsZip chooses
 * one set of files, writes it to a temporary folder, zips that folder's files and renames the
 * archive into place. Each failure returns its text at once, and the temporary objects remove what
 * they hold as they go out of scope.
 */
#include "model/diagnostics_package.h"

#include "platform/zip_archive.h"
#include "support/app_version.h"
#include "support/atomic_file.h"
#include "support/clock.h"
#include "support/localization.h"
#include "support/ui_log.h"
#include "support/ui_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

namespace {

std::optional<QString> readUtf8(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    // Bytes that are not valid UTF-8 count as unreadable, so the caller leaves the file out
    // instead of packing damaged text.
    if (decoder.hasError()) return std::nullopt;
    return text;
}

QString loginName() {
    // The account database is asked first; the USER variable is used only when it has no entry.
    if (const passwd *entry = getpwuid(getuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

bool writableName(const QString &name) {
    // The name becomes a path inside the temporary folder. Without "/" and a leading "." it cannot
    // be ".." or point into another folder.
    return !name.isEmpty() && !name.contains(u'/') && !name.startsWith(u'.');
}

} // namespace

QString uiAboutText() {
    const QString now = Clock::current().now().toUTC().toString(Qt::ISODate);
    return QStringLiteral("ZK4 Veyra UI ") + appVersion() + u'\n' + QSysInfo::prettyProductName() + u'\n' +
           now + u'\n' + QStringLiteral("machine ") + QSysInfo::machineHostName() + u'\n' +
           QStringLiteral("user ") + loginName() + u'\n' + QStringLiteral("lang ") + uiLanguage() +
           QStringLiteral(" theme ") + UiSettings::shared().theme + u'\n';
}

DiagnosticFiles uiDiagnosticFiles() {
    DiagnosticFiles files;
    const QList<std::pair<QString, QString>> sources{
        {QStringLiteral("ui.log"), uiLogURL()},
        {QStringLiteral("ui.log.1"), logsDirectory() + QStringLiteral("/ui.log.1")},
        {QStringLiteral("ui.json"), uiSettingsURL()}};
    for (const auto &[name, path] : sources) {
        if (const std::optional<QString> text = readUtf8(path)) files.insert(name, *text);
    }
    files.insert(QStringLiteral("ui-about.txt"), uiAboutText());
    return files;
}

std::optional<QString> writeDiagnosticsZip(const QString &destination,
                                           const std::optional<DiagnosticFiles> &serviceFiles,
                                           const DiagnosticFiles &uiFiles) {
    // QTemporaryDir makes the folder 0700: the log and the service's files are the user's alone.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/zk4-diag-XXXXXX"));
    if (!folder.isValid()) return folder.errorString();

    DiagnosticFiles set;
    // An empty map counts as no answer. When the service did send files, uiFiles is not added to
    // them.
    if (serviceFiles && !serviceFiles->isEmpty()) {
        set = *serviceFiles;
    } else {
        set = uiFiles;
        set.insert(QStringLiteral("summary.txt"), QString::fromLatin1(kNoServiceSummary));
    }
    QStringList names;
    for (auto it = set.cbegin(); it != set.cend(); ++it) {
        // A refused name is skipped without failing the package, and names lists only the files
        // really written.
        if (!writableName(it.key())) continue;
        if (const std::optional<QString> error =
                writeFileAtomically(folder.filePath(it.key()), it.value().toUtf8()))
            return it.key() + QStringLiteral(": ") + *error;
        names.append(it.key());
    }

    // The archive is made beside the destination and renamed over it only when complete, so a failed
    // package never costs the file the user chose to replace.
    const QFileInfo target(destination);
    QTemporaryFile partial(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                           QStringLiteral(".XXXXXX"));
    if (!partial.open()) return partial.errorString();
    // open() has created the file under its unique name; closing it keeps that name for
    // writeZipArchive to fill.
    partial.close();
    if (const std::optional<QString> error = writeZipArchive(partial.fileName(), folder.path(), names))
        return *error;
    // POSIX rename replaces an existing target in one step, but only within one file system, which
    // is why the partial file lies in the same folder.
    if (std::rename(QFile::encodeName(partial.fileName()).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    // After the rename the temporary name is gone, so there is nothing left to remove. The earlier
    // returns leave automatic removal on, which deletes the partial archive.
    partial.setAutoRemove(false);
    return std::nullopt;
}
