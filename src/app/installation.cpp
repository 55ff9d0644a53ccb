/*
 * Decides whether a program is installed purely from its folder's name and the presence of a
 * desktop entry beside it.
 */
#include "app/installation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString Installation::identifier() const {
    return isInstalled() ? QString::fromLatin1(kDesktopFileId) : QString();
}

Installation Installation::of(const QString &programPath) {
    Installation installation;
    installation.programPath = programPath;
    const QFileInfo program(programPath);
    const QDir bin = program.absoluteDir();
    if (bin.dirName() != QLatin1String("bin")) return installation;
    // For /opt/x/bin/prog this gives /opt/x/share/applications/zk4vpn.desktop; cleanPath folds the
    // ".." and the doubled slash.
    const QString desktopFile =
        QDir::cleanPath(bin.absoluteFilePath(QStringLiteral("../share/applications/")) + QLatin1Char('/') +
                        QLatin1String(kDesktopFileId) + QStringLiteral(".desktop"));
    if (QFileInfo(desktopFile).isFile()) installation.desktopFile = desktopFile;
    return installation;
}

Installation Installation::current() {
    return of(QCoreApplication::applicationFilePath());
}
