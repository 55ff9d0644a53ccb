#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>
#include <variant>

// The program's own files are the user's alone (the log, ui.json, the panel's place, pictures): made
// 0600 in 0700 folders. And a file the program reads or appends to is never reached through a link, nor
// opened when it is a FIFO or a device, which would hand another local user's file to it or block it.

// Makes `path` and its missing parents, and leaves `path` itself 0700. False when it cannot be made, or is
// not a folder of this user's.
bool makePrivateFolder(const QString &path);

// Whether `path` itself (not a link) is a folder of this user's that no one else may enter.
[[nodiscard]] bool isPrivateFolder(const QString &path);

// `path` opened for reading when it is a regular file reached without a link; otherwise why not. Never
// blocks: the open does not wait for a FIFO's writer, and the type is checked on the opened file.
[[nodiscard]] std::variant<std::unique_ptr<QFile>, QString> openRegularFile(const QString &path);

// `path` opened for appending, made 0600 when it is new; none when it is a link or not a regular file.
[[nodiscard]] std::unique_ptr<QFile> openPrivateAppend(const QString &path);
