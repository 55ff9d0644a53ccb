#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Writes a zip archive at `path` holding the named files of `folder`, each as an entry at the
// archive's root under its own name (UTF-8 names, deflated). An existing file at `path` is replaced.
// None on success, else why not. Any thread.
[[nodiscard]] std::optional<QString> writeZipArchive(const QString &path, const QString &folder,
                                                     const QStringList &names);
