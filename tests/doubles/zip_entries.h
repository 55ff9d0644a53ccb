/*
 * Reads a whole zip archive into memory through libzip, so that a test can compare entry names and
 * contents in a single map.
 */
#pragma once

#include <QFile>
#include <QMap>
#include <QString>

#include <optional>

#include <zip.h>

// Every entry of a zip archive, name -> bytes, read back with libzip; none when it does not open.
inline std::optional<QMap<QString, QByteArray>> zipEntries(const QString &path) {
    int code = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!archive) return std::nullopt;
    QMap<QString, QByteArray> entries;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        // An entry that cannot be described or opened is left out instead of failing the whole
        // call.
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0) continue;
        zip_file_t *file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (!file) continue;
        QByteArray bytes(qsizetype(stat.size), '\0');
        const zip_int64_t read = zip_fread(file, bytes.data(), stat.size);
        zip_fclose(file);
        // A read that yields fewer bytes than the stated size shortens the buffer to what came.
        if (read >= 0) bytes.truncate(qsizetype(read));
        // A name that occurs twice keeps the bytes of the later entry.
        entries.insert(QString::fromUtf8(stat.name), bytes);
    }
    zip_close(archive);
    return entries;
}
