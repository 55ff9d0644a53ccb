#pragma once

#include <QString>

#include <optional>

// What a save dialog proposes: its title, the file name it suggests and the one kind of file it offers
// ("Comma-separated text (*.csv)").
struct SaveQuestion {
    QString title;
    QString suggestedName;
    QString nameFilter;
};

// What an open dialog asks for: one existing file (no folders) of the kinds its name filters offer
// ("PKCS #12 (*.p12 *.pfx);;All files (*)").
struct OpenQuestion {
    QString title;
    QString nameFilter;
};

// Asks the user where to save a file, or which file to open. The desktop asks with its save dialog, brought
// to the front; tests answer themselves. Main thread.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The path the user chose; none when the dialog was cancelled.
    [[nodiscard]] virtual std::optional<QString> askSavePath(const SaveQuestion &question) = 0;
    // The file the user chose; none when the dialog was cancelled.
    [[nodiscard]] virtual std::optional<QString> askOpenPath(const OpenQuestion &question) = 0;
};
