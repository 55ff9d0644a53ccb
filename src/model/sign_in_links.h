#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>

#include <optional>

// The stateless rules every sign-in surface shares: decorating the sign-in address, recognising a token
// hand-off, reading the page's step and the end reason, and keeping sign-in secrets out of the log.
// Pure functions; the model and the sign-in screens call them on the main thread.

// What a hand-off address carries.
struct HandOff {
    QString via;                     // "app-link" (zk4vpn://) or "loopback" (http to this machine)
    QString token;                   // empty when the address carries none
    std::optional<QString> stepupTx; // present only when it is a step-up grant id
    bool operator==(const HandOff &) const = default;
};

// A step-up grant id: a UUID in its 8-4-4-4-12 hexadecimal form, either case, nothing around it.
[[nodiscard]] bool isStepUpGrant(const QString &text);

// The address for the embedded page: an address with a "login" item gets, in place of its "rt", "theme"
// and "lang" items, rt=zk4vpn://embedded, theme=dark|light and lang. Retained items keep their original
// encoding byte for byte. Any other address (or one that does not parse) comes back unchanged.
[[nodiscard]] QString decorateLoginURL(const QString &url, bool dark, const QString &lang);
// The same for the browser: only "theme" and "lang" are replaced; the service's "rt" stays.
[[nodiscard]] QString decorateSystemLoginURL(const QString &url, bool dark, const QString &lang);

// The one-line script that gives a page declaring <meta name="zk4-theme" content="auto"> the panel's
// palette as "--zk4-…" custom properties and its colour scheme.
[[nodiscard]] QString themeScript(bool dark);
// The page palette's background ("--zk4-bg") as a colour name.
[[nodiscard]] QString pageBackground(bool dark);

// A token hand-off address: any zk4vpn: address, or http to exactly 127.0.0.1, localhost or [::1] (any
// port and path). The host is parsed, never compared as a prefix: http://localhost.evil.example is not
// a hand-off. None for anything else, https included.
[[nodiscard]] std::optional<HandOff> parseHandOffURL(const QString &text);

// "approve", "step" or empty: a text trimmed of blanks and quotes, lower-cased; anything else is empty.
[[nodiscard]] QString parsePageStep(const QVariant &value);

// The first "end" item's value of a callback address; empty when there is none.
[[nodiscard]] QString loginEndReason(const QUrl &url);

// Every "login=…" and "token=…" (any case, also as the end of a longer name) becomes "name=…".
[[nodiscard]] QString redactLoginSecrets(const QString &text);

// A sign-in address as it may be logged: scheme, host and path, never its query or fragment (the query
// carries one-time sign-in secrets under many names). Empty when it does not parse.
[[nodiscard]] QString loginAddressForLog(const QString &url);
