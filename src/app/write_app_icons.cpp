// Build step: writes the program's icon into a hicolor theme tree for `cmake --install`:
//   <root>/hicolor/scalable/apps/zk4vpn.svg and <root>/hicolor/<n>x<n>/apps/zk4vpn.png for each size.
//
//   zk4-write-icons <root>

#include "shell/app_icon.h"
#include "support/atomic_file.h"

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QImageWriter>

#include <cstdio>

namespace {

// Succeeds over an existing folder too, so a repeated run works; a failure is printed with its
// path and returned, which lets main go on with the other files.
bool write(const QString &path, const QByteArray &content) {
    if (!QDir().mkpath(QFileInfo(path).path())) {
        std::fprintf(stderr, "zk4-write-icons: cannot create the folder of %s\n", qPrintable(path));
        return false;
    }
    if (const std::optional<QString> error = writeFileAtomically(path, content)) {
        std::fprintf(stderr, "zk4-write-icons: %s: %s\n", qPrintable(path), qPrintable(*error));
        return false;
    }
    return true;
}

// Encodes into memory, so that the PNGs go through the same atomic write() as the SVG.
QByteArray png(const QImage &image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

} // namespace

int main(int argc, char **argv) {
    // Drawing needs no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // QGuiApplication has already taken Qt's own options, such as -platform, out of argc, so they
    // don't count here.
    if (argc != 2) {
        std::fputs("usage: zk4-write-icons <root>\n", stderr);
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    const QString name = QString::fromLatin1(AppIcon::kName);
    bool ok = write(root.filePath(QStringLiteral("hicolor/scalable/apps/") + name + QStringLiteral(".svg")),
                    AppIcon::svg());
    for (const int size : AppIcon::kPixelSizes) {
        // arg() replaces both %1 marks: 48 gives hicolor/48x48/apps/.
        const QString folder = QStringLiteral("hicolor/%1x%1/apps/").arg(size);
        // write() stands before && ok so that it runs even after an earlier failure; the other way
        // round, one bad file would skip all later sizes.
        ok = write(root.filePath(folder + name + QStringLiteral(".png")), png(AppIcon::image(size))) && ok;
    }
    return ok ? 0 : 1;
}
