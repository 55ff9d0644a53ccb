// Sign-in addresses from the service and hand-off addresses from pages and the browser, through the
// rules every sign-in surface shares, and the loopback return address a refused token may go to.

#include "fuzz_env.h"
#include "model/sign_in_links.h"
#include "service/return_address.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzEnv();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(fuzzBytes(data, size));

    if (const std::optional<HandOff> handOff = parseHandOffURL(text)) {
        const QUrl url(text, QUrl::StrictMode);
        // A hand-off is our own scheme or plain http to this machine: never another host.
        if (handOff->via == QLatin1String("loopback")) {
            FUZZ_CHECK(url.scheme().toLower() == QLatin1String("http"));
            FUZZ_CHECK(isLoopbackHost(url.host().toLower()));
        } else {
            FUZZ_CHECK(handOff->via == QLatin1String("app-link"));
        }
        FUZZ_CHECK(!handOff->stepupTx || isStepUpGrant(*handOff->stepupTx));
    }

    for (const bool dark : {false, true}) {
        (void)decorateLoginURL(text, dark, QStringLiteral("de"));
        (void)decorateSystemLoginURL(text, dark, QStringLiteral("en"));
    }
    const QString embedded = decorateLoginURL(text, true, QStringLiteral("fr"));
    if (embedded != text) {
        // A decorated address sends the page back to the panel, and only there.
        const QUrlQuery query(QUrl(embedded).query());
        FUZZ_CHECK(query.queryItemValue(QStringLiteral("rt"), QUrl::FullyDecoded) ==
                   QLatin1String("zk4vpn://embedded"));
    }

    (void)loginEndReason(QUrl(text));
    (void)parsePageStep(text);
    const QString redacted = redactLoginSecrets(text);
    // Nothing that follows "token=" or "login=" survives into the log.
    static const QRegularExpression secret(QStringLiteral("(login|token)=[^&\\s\u2026]"),
                                           QRegularExpression::CaseInsensitiveOption);
    FUZZ_CHECK(!secret.match(redacted).hasMatch());
    const QString logged = loginAddressForLog(text);
    FUZZ_CHECK(!logged.contains(QLatin1Char('?')) && !logged.contains(QLatin1Char('#')));

    const QString token = QStringLiteral("tok-123");
    if (const std::optional<QUrl> request = ReturnAddress::requestURL(text, token, std::nullopt)) {
        // The token only ever goes to this machine, and goes whole.
        FUZZ_CHECK(isLoopbackReturnAddress(*request));
        FUZZ_CHECK(QUrlQuery(*request).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded) == token);
    }
    return 0;
}
