/*
 * Recognises invitation and enrolment input in links, typed text and the clipboard, and rewrites
 * invitation links to one form. The link tests share the host from the build setting, through
 * inviteLinkHost() or the prefix built on it. For the clipboard, the candidates are gathered
 * first, files included, and then tested in order, so the first that passes wins. Nothing is
 * remembered between calls; the used links come in from the caller.
 */
#include "model/invite_link.h"

#include <QFile>

namespace {

// A file the clipboard points at is read only up to this size: an exported network or an invitation
// is a few kilobytes.
constexpr qint64 kMaxInputFileBytes = 1024 * 1024;

// Expects text already in lower case, so the keys "U" and "C" pass as well. It searches for the
// quoted keys and does not parse the JSON.
bool isJsonInvitation(const QString &lower) {
    return lower.startsWith(u'{') && lower.contains(QLatin1String("\"u\"")) &&
           lower.contains(QLatin1String("\"c\""));
}

bool passesPasteboardTest(const QString &candidate) {
    const QString lower = candidate.toLower();
    if (lower.startsWith(QLatin1String("zk4vpn://"))) return true;
    if (lower.startsWith(inviteLinkPrefix())) return true;
    // Tested on the text as written, so case counts here: {"enroll_x":1} passes, {"Enroll":1} does
    // not.
    if (isJsonInvitation(lower)) return true;
    return candidate.startsWith(u'{') && candidate.contains(QLatin1String("\"enroll"));
}

std::optional<QString> readSmallUtf8File(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // A longer file is cut at the limit, not refused.
    const QByteArray bytes = file.read(kMaxInputFileBytes);
    return QString::fromUtf8(bytes);
}

} // namespace

QString inviteLinkHost() {
    return QStringLiteral(ZK4_INVITE_HOST).toLower();
}

QString inviteLinkPrefix() {
    return QStringLiteral("https://") + inviteLinkHost() + QStringLiteral("/e");
}

bool isInviteLink(const QUrl &url) {
    if (url.scheme().isEmpty() || url.scheme().toLower() != QLatin1String("https")) return false;
    if (url.host().isEmpty() || url.host().toLower() != inviteLinkHost()) return false;
    QString path = url.path(QUrl::FullyDecoded);
    // Makes "/e/" count as "/e"; the size check keeps a bare "/" whole.
    if (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    return path == QLatin1String("/e") || path.startsWith(QLatin1String("/e/"));
}

QString canonicalInviteLink(const QUrl &url) {
    QString path = url.path(QUrl::FullyDecoded);
    if (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    // Below "/e" the rest of the path and the query are dropped: /e/abc?x=1#k ends as /e#k.
    if (!isInviteLink(url) || path == QLatin1String("/e")) return url.toString(QUrl::FullyEncoded);
    return QStringLiteral("https://") + inviteLinkHost() + QStringLiteral("/e#") +
           url.fragment(QUrl::FullyEncoded);
}

bool looksLikeEnrolment(const QString &text) {
    const QString lower = trimmedInput(text).toLower();
    return lower.startsWith(QLatin1String("zk4vpn://")) || lower.startsWith(inviteLinkPrefix()) ||
           isJsonInvitation(lower);
}

std::optional<QString> usedEnrolLinkTarget(const QString &input,
                                           const QHash<QString, QString> &usedEnrolLinks) {
    // The keys must have been stored trimmed, or the lookup misses them.
    const auto found = usedEnrolLinks.constFind(trimmedInput(input));
    if (found == usedEnrolLinks.cend() || found->isEmpty()) return std::nullopt;
    return *found;
}

std::optional<QString> enrollLinkFromPasteboard(const Pasteboard &pasteboard) {
    QStringList candidates{pasteboard.text};
    for (const QUrl &url : pasteboard.urls) {
        if (url.isLocalFile()) {
            // The suffix is case-sensitive. Any other local file is added as its "file:" address,
            // which passes no test, so its content is not read.
            if (!url.toLocalFile().endsWith(QLatin1String(".zk4vpn"))) {
                candidates.append(url.toString());
                continue;
            }
            if (const std::optional<QString> text = readSmallUtf8File(url.toLocalFile()))
                candidates.append(*text);
            continue;
        }
        candidates.append(url.toString());
    }
    for (const QString &candidate : std::as_const(candidates)) {
        const QString trimmed = trimmedInput(candidate);
        if (!trimmed.isEmpty() && passesPasteboardTest(trimmed)) return trimmed;
    }
    return std::nullopt;
}
