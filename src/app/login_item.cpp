#include "app/login_item.h"

#include "support/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QByteArray kGroup = QByteArrayLiteral("[Desktop Entry]");

// The program path as one quoted Exec argument. Two layers of escaping apply: the Exec rules (inside
// double quotes a backslash goes before '"', '`', '$' and '\'; '%' is doubled), then the value rules of
// the file format, under which every backslash is written twice. None for a path with a control
// character, which no desktop reads back as written.
std::optional<QByteArray> quotedExec(const QString &path) {
    QString exec = QStringLiteral("\"");
    for (const QChar c : path) {
        if (c.category() == QChar::Other_Control) return std::nullopt;
        if (c == u'%') {
            exec += QStringLiteral("%%");
        } else if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
            exec += QLatin1Char('\\');
            exec += c;
        } else {
            exec += c;
        }
    }
    exec += QLatin1Char('"');
    exec.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return exec.toUtf8();
}

// The value of a key in the [Desktop Entry] group, trimmed; none when absent.
std::optional<QByteArray> entryValue(const QByteArray &contents, const QByteArray &key) {
    bool inGroup = false;
    for (const QByteArray &raw : contents.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inGroup = line == kGroup;
            continue;
        }
        if (!inGroup || line.startsWith('#')) continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0 || line.left(equals).trimmed() != key) continue;
        return line.mid(equals + 1).trimmed();
    }
    return std::nullopt;
}

} // namespace

XdgAutostart::XdgAutostart(QString autostartFolder, QString programPath)
    : m_folder(std::move(autostartFolder))
    , m_programPath(std::move(programPath)) {}

QString XdgAutostart::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart");
}

QString XdgAutostart::entryPath() const {
    return m_folder + QStringLiteral("/zk4vpn.desktop");
}

QByteArray XdgAutostart::entryFor(const QString &programPath) {
    const std::optional<QByteArray> exec = quotedExec(programPath);
    if (!exec) return {};
    return kGroup +
           QByteArrayLiteral("\n"
                             "Type=Application\n"
                             "Name=ZK4 Veyra\n"
                             "Exec=") +
           *exec +
           QByteArrayLiteral("\n"
                             "Terminal=false\n"
                             "NoDisplay=true\n"
                             "X-GNOME-Autostart-enabled=true\n");
}

bool XdgAutostart::isEnabled() const {
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray contents = file.read(64 * 1024);
    if (entryValue(contents, QByteArrayLiteral("Hidden")) == QByteArrayLiteral("true")) return false;
    return entryValue(contents, QByteArrayLiteral("X-GNOME-Autostart-enabled")) != QByteArrayLiteral("false");
}

std::optional<QString> XdgAutostart::enable() {
    const QByteArray entry = entryFor(m_programPath);
    if (entry.isEmpty()) return QStringLiteral("the program's path cannot be written in a desktop entry");
    if (!QDir().mkpath(m_folder)) return QStringLiteral("cannot create ") + m_folder;
    return writeFileAtomically(entryPath(), entry);
}

std::optional<QString> XdgAutostart::disable() {
    QFile file(entryPath());
    if (!file.exists() || file.remove()) return std::nullopt;
    return file.errorString();
}
