/*
 * Offers a token to a web address on this machine with a single GET. deliver() has requestURL()
 * check the address and build the request, so nothing is sent unless the loopback test passes. The
 * network manager is created on the first send and reused, and the outcome comes later through
 * finished().
 */
#include "service/return_address.h"

#include "support/ui_log.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

bool isLoopbackHost(const QString &host) {
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") ||
           host == QLatin1String("::1");
}

bool isLoopbackReturnAddress(const QUrl &url) {
    return url.isValid() && url.scheme() == QLatin1String("http") && isLoopbackHost(url.host().toLower()) &&
           url.port() > 0 && url.userInfo().isEmpty();
}

ReturnAddress::ReturnAddress(QObject *parent)
    : QObject(parent) {}

ReturnAddress::~ReturnAddress() = default;

std::optional<QUrl> ReturnAddress::requestURL(const QString &rt, const QString &token,
                                              const std::optional<QString> &stepupTx) {
    QUrl url(rt, QUrl::StrictMode);
    if (!isLoopbackReturnAddress(url)) return std::nullopt;
    QUrlQuery query;
    // QUrlQuery leaves "+" as it is, and many servers read that as a space; encoding first turns
    // "a+b" into "a%2Bb".
    query.addQueryItem(QStringLiteral("token"), QString::fromLatin1(QUrl::toPercentEncoding(token)));
    if (stepupTx) query.addQueryItem(QStringLiteral("stepup_tx"), *stepupTx);
    url.setQuery(query);
    url.setFragment(QString());
    return url;
}

bool ReturnAddress::deliver(const QString &rt, const QString &token, const std::optional<QString> &stepupTx) {
    const std::optional<QUrl> url = requestURL(rt, token, stepupTx);
    if (!url) {
        const QUrl given(rt, QUrl::StrictMode);
        // The user part, query and fragment are cut before logging because they may carry
        // credentials.
        uiLog(QStringLiteral("web"),
              QStringLiteral("loopback fallback skipped: the return address is not "
                             "http to this machine with a port (") +
                  logSafe(given.isValid() ? given.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery |
                                                           QUrl::RemoveFragment)
                                          : QString()) +
                  QStringLiteral(")"));
        return false;
    }
    if (!m_network) m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(*url);
    request.setTransferTimeout(static_cast<int>(kTimeout.count()));
    // A redirect followed automatically could carry the request off the machine; here a 302 simply
    // ends it with that status.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = m_network->get(request);
    // With this object as context, the handler no longer runs once it is destroyed.
    QObject::connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QString error = reply->error() == QNetworkReply::NoError ? QString() : reply->errorString();
        uiLog(QStringLiteral("web"), QStringLiteral("loopback fallback ") + QString::number(status) +
                                         QLatin1Char(' ') + logSafe(error));
        Q_EMIT finished(status, error);
    });
    // True means only that the request was started.
    return true;
}
