/*
 * Answers questions about the arguments by searching the stored list afresh on each call, and
 * reduces links to text fit for the log. Picking a link and logging the arguments apply the same
 * link test, so an argument that could be picked is logged only as a summary. That summary reads a
 * sign-in link through the same query parser that callers get.
 */
#include "app/command_line.h"

#include "model/invite_link.h"
#include "model/sign_in_links.h"
#include "support/ui_log.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <cmath>
#include <limits>

CommandLine::CommandLine(QStringList arguments)
    : m_arguments(std::move(arguments)) {}

bool CommandLine::has(const QString &option) const {
    return m_arguments.contains(option);
}

// The next argument is taken as it stands, even when it is itself an option: "--screenshot --pane"
// gives "--pane".
std::optional<QString> CommandLine::value(const QString &option) const {
    const qsizetype at = m_arguments.indexOf(option);
    if (at < 0 || at + 1 >= m_arguments.size()) return std::nullopt;
    return m_arguments.at(at + 1);
}

std::optional<int> shotHeightOverride(const QString &value) {
    // QString::toDouble forgives blanks around the number; the variable must not have any.
    static const QRegularExpression decimal(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!decimal.match(value).hasMatch()) return std::nullopt;
    bool ok = false;
    const double height = value.toDouble(&ok);
    if (!ok || !std::isfinite(height)) return std::nullopt;
    const double rounded = std::round(height);
    // Checked on the rounded double, because converting an out-of-range double to int is
    // undefined. "0.5" rounds to 1 and passes; "0.4" rounds to 0 and gives none.
    if (rounded < 1 || rounded > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(rounded);
}

std::optional<QString> CommandLine::networkFile() const {
    for (qsizetype i = 0; i < m_arguments.size(); ++i) {
        const QString &argument = m_arguments.at(i);
        static const QStringList withValue{QStringLiteral("--screenshot"), QStringLiteral("--pane"),
                                           QStringLiteral("--theme"), QStringLiteral("--lang"),
                                           QStringLiteral("--status")};
        // Only the argument just before decides: in "--screenshot a.zk4vpn b.zk4vpn" the first
        // name is the option's value, so b.zk4vpn is returned.
        const bool optionValue = i > 0 && withValue.contains(m_arguments.at(i - 1));
        if (!optionValue && !argument.startsWith(QLatin1String("--")) &&
            argument.endsWith(QLatin1String(".zk4vpn"), Qt::CaseInsensitive))
            return argument;
    }
    return std::nullopt;
}

std::optional<QString> CommandLine::link() const {
    for (const QString &argument : m_arguments)
        if (argument.startsWith(QLatin1String("zk4vpn:"), Qt::CaseInsensitive) ||
            isInviteLink(QUrl(argument, QUrl::StrictMode)))
            return argument;
    return std::nullopt;
}

QString CommandLine::forLog() const {
    QStringList shown;
    for (const QString &argument : m_arguments) {
        const bool isLink = argument.startsWith(QLatin1String("zk4vpn:"), Qt::CaseInsensitive) ||
                            isInviteLink(QUrl(argument, QUrl::StrictMode));
        shown << (isLink ? linkForLog(argument) : redactLoginSecrets(argument));
    }
    return shown.join(QLatin1Char(' '));
}

LoginLink parseLoginLink(const QUrl &url) {
    LoginLink link;
    QString stepup;
    bool seenToken = false;
    bool seenEnd = false;
    bool seenStepup = false;
    // An item counts as seen even when its value is empty, so "token=&token=x" leaves the token
    // empty. The exchange runs only after the key matches, so other keys do not use up the flag.
    for (const auto &[key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("token") && !std::exchange(seenToken, true)) link.token = value;
        if (key == QLatin1String("end") && !std::exchange(seenEnd, true)) link.end = value;
        if (key == QLatin1String("stepup_tx") && !std::exchange(seenStepup, true)) stepup = value;
    }
    // A value that fails the test leaves stepupTx unset; token and end are kept regardless.
    if (isStepUpGrant(stepup)) link.stepupTx = stepup;
    return link;
}

QString linkForLog(const QString &link) {
    const QUrl url(link, QUrl::StrictMode);
    const QString length = QString::number(link.size()) + QStringLiteral(" chars)");
    // Must come before the scheme test, which would label an invitation web link as a zk4vpn:
    // link.
    if (isInviteLink(url)) return QStringLiteral("invitation link (https, ") + length;
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("zk4vpn"))
        return QStringLiteral("zk4vpn: link (") + length;
    const QString host = url.host().toLower();
    if (host != QLatin1String("login"))
        return QStringLiteral("zk4vpn://") + logSafe(host.left(32)) + QStringLiteral(" (") + length;
    const LoginLink login = parseLoginLink(url);
    return QStringLiteral("zk4vpn://login token=") +
           (login.token.isEmpty() ? QStringLiteral("missing") : QStringLiteral("present")) +
           (login.end.isEmpty() ? QString() : QStringLiteral(" end=") + logSafe(login.end)) +
           (login.stepupTx ? QStringLiteral(" stepup_tx=present") : QString());
}
