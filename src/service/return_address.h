#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

// Exactly 127.0.0.1, localhost or ::1 (the host as QUrl gives it, lower case).
[[nodiscard]] bool isLoopbackHost(const QString &host);
// Where a refused token may be offered instead: http to 127.0.0.1, [::1] or localhost with an explicit
// port and no user part. Every other "rt" would send the token off the machine.
[[nodiscard]] bool isLoopbackReturnAddress(const QUrl &url);

// The loopback fallback of a refused sign-in token: one GET of the token to the service's local return
// address, 5 s at most, no redirect followed, the body unread; only its outcome is logged (tag "web").
// Main thread.
class ReturnAddress : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTimeout{5000};

    explicit ReturnAddress(QObject *parent = nullptr);
    ~ReturnAddress() override;

    // The request address: `rt` with its query replaced by the token (and the step-up grant id, which the
    // caller has checked). None when rt is not a loopback return address: the token stays home.
    [[nodiscard]] static std::optional<QUrl> requestURL(const QString &rt, const QString &token,
                                                        const std::optional<QString> &stepupTx);

    // Sends the token; false (and a log line) when the return address is not allowed.
    bool deliver(const QString &rt, const QString &token, const std::optional<QString> &stepupTx);

Q_SIGNALS:
    // A request ended: the HTTP status (0 without a response) and the error text (empty without one).
    void finished(int status, const QString &error);

private:
    QNetworkAccessManager *m_network = nullptr;
};
