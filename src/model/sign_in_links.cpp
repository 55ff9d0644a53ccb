/*
 * Rewrites sign-in addresses, builds the page's theme script, and reads what the page and its
 * callback addresses send back. Both decorating functions go through decorate(), which edits the
 * query as text, while the reading functions use parsed URLs. The script and the background colour
 * draw on one palette table, so they agree. Input that does not fit yields an empty or absent
 * result, or the unchanged address, and no state is kept beyond the compiled patterns.
 */
#include "model/sign_in_links.h"

#include "service/return_address.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrlQuery>

#include <array>

namespace {

const QString kLogin = QStringLiteral("login");

struct PaletteRow {
    const char *name;
    const char *light;
    const char *dark;
};

// Each name becomes a "--zk4-" property. The values go into single-quoted script strings without
// escaping, so none may contain a single quote or a backslash.
constexpr std::array<PaletteRow, 8> kPagePalette{{
    {"bg", "#ffffff", "#1b1b1f"},
    {"ink", "#3c3c43", "#dfdfd6"},
    {"muted", "#67676c", "#98989f"},
    {"line", "#e2e2e3", "rgba(255,255,255,.2)"},
    {"field", "#ffffff", "rgba(255,255,255,.09)"},
    {"accent", "#0056b3", "#4495ea"},
    {"brand-a", "#0056b3", "#0056b3"},
    {"brand-b", "#00b0f0", "#00b0f0"},
}};

// The decoded name of one raw "name=value" query piece.
QString pieceName(const QString &piece) {
    // A piece without "=" is all name. Decoding makes "%72t" count as "rt".
    const qsizetype equals = piece.indexOf(QLatin1Char('='));
    return QUrl::fromPercentEncoding(piece.left(equals < 0 ? piece.size() : equals).toUtf8());
}

QString encodedItem(const QString &name, const QString &value) {
    // ":" and "/" are allowed in a query as they stand; keeping them makes rt=zk4vpn://embedded readable.
    return QString::fromLatin1(QUrl::toPercentEncoding(name)) + QLatin1Char('=') +
           QString::fromLatin1(QUrl::toPercentEncoding(value, ":/"));
}

// Works on the address's own text so that everything not replaced stays exactly as the service wrote it.
QString decorate(const QString &url, const QStringList &reserved,
                 const QList<std::pair<QString, QString>> &add) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || !parsed.hasQuery()) return url;
    const qsizetype hash = url.indexOf(QLatin1Char('#'));
    const qsizetype question = url.indexOf(QLatin1Char('?'));
    // A "?" behind the "#" belongs to the fragment and starts no query.
    if (question < 0 || (hash >= 0 && hash < question)) return url;
    const qsizetype queryEnd = hash < 0 ? url.size() : hash;
    const QStringList pieces = url.mid(question + 1, queryEnd - question - 1).split(QLatin1Char('&'));

    bool hasLogin = false;
    QStringList kept;
    for (const QString &piece : pieces) {
        // Empty pieces, as in "a=1&&b=2", are dropped, so the join leaves single separators.
        if (piece.isEmpty()) continue;
        const QString name = pieceName(piece);
        if (name == kLogin) hasLogin = true;
        if (!reserved.contains(name)) kept.append(piece);
    }
    // Without a login item this is not a sign-in address, and the collected pieces are thrown
    // away.
    if (!hasLogin) return url;
    for (const auto &[name, value] : add)
        kept.append(encodedItem(name, value));
    const QString rebuilt = url.left(question + 1) + kept.join(QLatin1Char('&')) + url.mid(queryEnd);
    // The rebuilt text must still parse strictly; otherwise the caller gets the original address.
    return QUrl(rebuilt, QUrl::StrictMode).isValid() ? rebuilt : url;
}

QString themeName(bool dark) {
    return dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// The first item of that exact name, decoded; empty when absent or without a value.
QString firstItem(const QUrl &url, const QString &name) {
    // The first match decides even when its value is empty: "token=&token=x" gives an empty token.
    const QUrlQuery query(url);
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded))
        if (key == name) return value;
    return {};
}

} // namespace

bool isStepUpGrant(const QString &text) {
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    // $ would also match before a final line break; the length check keeps the match whole.
    return text.size() == 36 && pattern.match(text).hasMatch();
}

QString decorateLoginURL(const QString &url, bool dark, const QString &lang) {
    return decorate(url, {QStringLiteral("rt"), QStringLiteral("theme"), QStringLiteral("lang")},
                    {{QStringLiteral("rt"), QStringLiteral("zk4vpn://embedded")},
                     {QStringLiteral("theme"), themeName(dark)},
                     {QStringLiteral("lang"), lang}});
}

QString decorateSystemLoginURL(const QString &url, bool dark, const QString &lang) {
    return decorate(url, {QStringLiteral("theme"), QStringLiteral("lang")},
                    {{QStringLiteral("theme"), themeName(dark)}, {QStringLiteral("lang"), lang}});
}

QString pageBackground(bool dark) {
    // Looks the row up by name, so renaming "bg" in the palette would leave the background empty.
    for (const PaletteRow &row : kPagePalette)
        if (QLatin1String(row.name) == QLatin1String("bg")) return QLatin1String(dark ? row.dark : row.light);
    return {};
}

QString themeScript(bool dark) {
    // The script leaves at once unless the page's meta element says exactly "auto". The wrapping
    // function keeps its variables out of the page's global scope.
    QString script = QStringLiteral("(function(){var m=document.querySelector('meta[name=\"zk4-theme\"]');"
                                    "if(!m||m.content!=='auto')return;var r=document.documentElement;");
    // In the dark theme the first row adds r.style.setProperty('--zk4-bg','#1b1b1f'); to the
    // script.
    for (const PaletteRow &row : kPagePalette)
        script += QStringLiteral("r.style.setProperty('--zk4-") + QLatin1String(row.name) +
                  QStringLiteral("','") + QLatin1String(dark ? row.dark : row.light) + QStringLiteral("');");
    script += QStringLiteral("r.style.colorScheme='") + themeName(dark) + QStringLiteral("';})();");
    return script;
}

std::optional<HandOff> parseHandOffURL(const QString &text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    HandOff handOff;
    // The scheme alone is enough for an app link; plain http must also name a loopback host, and
    // the parsed host is what gets checked.
    if (scheme == QLatin1String("zk4vpn"))
        handOff.via = QStringLiteral("app-link");
    else if (scheme == QLatin1String("http") && isLoopbackHost(url.host().toLower()))
        handOff.via = QStringLiteral("loopback");
    else
        return std::nullopt;
    // A missing token does not reject the address, so callers must check for an empty one.
    handOff.token = firstItem(url, QStringLiteral("token"));
    const QString stepup = firstItem(url, QStringLiteral("stepup_tx"));
    // A malformed grant is left out while the rest of the hand-off stays valid.
    if (isStepUpGrant(stepup)) handOff.stepupTx = stepup;
    return handOff;
}

QString parsePageStep(const QVariant &value) {
    if (value.typeId() != QMetaType::QString) return {};
    QString step = value.toString().trimmed();
    // Quotes go after the outer blanks, so a quoted "Approve" becomes approve, but blanks inside
    // the quotes stay and make the result empty.
    while (step.startsWith(QLatin1Char('"')))
        step.remove(0, 1);
    while (step.endsWith(QLatin1Char('"')))
        step.chop(1);
    step = step.toLower();
    return step == QLatin1String("approve") || step == QLatin1String("step") ? step : QString();
}

QString loginEndReason(const QUrl &url) {
    return url.isValid() ? firstItem(url, QStringLiteral("end")) : QString();
}

QString redactLoginSecrets(const QString &text) {
    static const QRegularExpression secret(QStringLiteral("(login|token)=[^&\\s]*"),
                                           QRegularExpression::CaseInsensitiveOption);
    // replace() changes the string in place, hence the copy. The name keeps its case and the value
    // ends at "&" or white space: "Token=abc&x=1" becomes "Token=…&x=1".
    QString redacted = text;
    return redacted.replace(secret, QStringLiteral("\\1=\u2026"));
}

QString loginAddressForLog(const QString &url) {
    const QUrl parsed(url, QUrl::StrictMode);
    // The raw text is not returned here, since an address that does not parse could still carry
    // secrets.
    if (!parsed.isValid()) return {};
    return parsed.toString(QUrl::RemoveUserInfo | QUrl::RemovePort | QUrl::RemoveQuery |
                           QUrl::RemoveFragment);
}
