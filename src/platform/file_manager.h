#pragma once

#include <QDBusConnection>
#include <QString>

#include <functional>

// Shows a file selected in the user's file manager, through org.freedesktop.FileManager1.ShowItems on
// the bus. `done` runs later on the calling thread: true when a file manager took the request, false
// when none answered (the caller then opens the file's folder instead). Nothing blocks.
void showInFileManager(const QString &path, std::function<void(bool shown)> done,
                       QDBusConnection bus = QDBusConnection::sessionBus());
