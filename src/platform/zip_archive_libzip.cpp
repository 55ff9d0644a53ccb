/*
 * Packs files through libzip in two phases: the loop only registers each file as a source, and
 * zip_close then reads, compresses and writes them all.
 */
#include "platform/zip_archive.h"

#include <QFile>

#include <zip.h>

namespace {

QString zipErrorText(zip_t *archive) {
    return QString::fromUtf8(zip_strerror(archive));
}

} // namespace

std::optional<QString> writeZipArchive(const QString &path, const QString &folder, const QStringList &names) {
    int code = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString why = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        return why;
    }
    for (const QString &name : names) {
        const QByteArray source = QFile::encodeName(folder + QLatin1Char('/') + name);
        // Length 0 means "to the end of the file" (libzip 1.7 has no ZIP_LENGTH_TO_END).
        zip_source_t *file = zip_source_file(archive, source.constData(), 0, 0);
        // A missing or unreadable file can pass this check and surface only at zip_close.
        if (!file) {
            // The text is copied first, since zip_discard frees the archive that owns it.
            const QString why = zipErrorText(archive);
            zip_discard(archive);
            return why;
        }
        if (zip_file_add(archive, name.toUtf8().constData(), file, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            // A successful add hands the source to the archive, so it is freed here only after a
            // refusal.
            zip_source_free(file);
            const QString why = zipErrorText(archive);
            zip_discard(archive);
            return why;
        }
    }
    if (zip_close(archive) != 0) {
        const QString why = zipErrorText(archive);
        // A failed zip_close leaves the archive open, so it still has to be discarded.
        zip_discard(archive);
        return why;
    }
    return std::nullopt;
}
