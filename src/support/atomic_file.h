#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Replaces the file at `path` with `data` in one step: the bytes go to a temporary file beside it, which
// is renamed over the old one only when every byte reached the disk. On any failure (a full disk, a size
// limit, a folder in the way) the temporary file is removed, the old file stays as it was and the error's
// description is returned; none on success. The file is 0600, and a link at `path` is replaced, never
// written through. Every file the program writes whole goes through here.
[[nodiscard]] std::optional<QString> writeFileAtomically(const QString &path, const QByteArray &data);
