#pragma once

#include <QString>

// Where the program runs from. Installed means: the program sits in <prefix>/bin with its desktop entry
// in <prefix>/share/applications, as the install rules lay it out. Only an installed program has an
// identity the desktop knows (its desktop-file id), posts notifications and registers itself to start at
// login; a program run from a build folder does none of that.
struct Installation {
    static constexpr const char *kDesktopFileId = "zk4vpn";

    QString programPath;
    QString desktopFile; // empty: not installed

    [[nodiscard]] bool isInstalled() const { return !desktopFile.isEmpty(); }
    // The desktop-file id when installed, else empty ("bundle=none" in the start line).
    [[nodiscard]] QString identifier() const;

    // The installation of the program at programPath.
    [[nodiscard]] static Installation of(const QString &programPath);
    // This process's own.
    [[nodiscard]] static Installation current();
};
