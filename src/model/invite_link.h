#pragma once

#include "model/input_text.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// The web host of invitation links, a setting of the build (ZK4_INVITE_HOST), lower case.
[[nodiscard]] QString inviteLinkHost();

// "https://" + the invitation-link host + "/e": what an invitation link starts with.
[[nodiscard]] QString inviteLinkPrefix();

// An https link on the invitation-link host whose path is exactly "/e" or starts with "/e/"; scheme
// and host compared without regard to case, the path exactly.
[[nodiscard]] bool isInviteLink(const QUrl &url);

// The enrolment text for a link: an invitation link below "/e" becomes "https://<host>/e#<fragment>";
// every other link is given back as its whole text.
[[nodiscard]] QString canonicalInviteLink(const QUrl &url);

// Whether a text (trimmed, lower-cased) looks like an enrolment input: a "zk4vpn://" link, a text
// starting with the invitation-link prefix, or JSON with the keys "u" and "c".
[[nodiscard]] bool looksLikeEnrolment(const QString &text);

// The network an enrolment input (trimmed) already gave on this device; none when unknown or empty.
[[nodiscard]] std::optional<QString> usedEnrolLinkTarget(const QString &input,
                                                         const QHash<QString, QString> &usedEnrolLinks);

// What the desktop's clipboard holds: its plain text, then the addresses it carries, in order.
struct Pasteboard {
    QString text;
    QList<QUrl> urls;
};

// The first clipboard entry that is an enrolment input: the plain text, then each address (a local
// file ending in ".zk4vpn" is read as UTF-8 instead), each trimmed; none when no entry passes.
[[nodiscard]] std::optional<QString> enrollLinkFromPasteboard(const Pasteboard &pasteboard);
