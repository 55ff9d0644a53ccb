#pragma once

#include "approvals/approval_key_provider.h"
#include "service/rpc_client.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The params of a "consent" event.
using ConsentEvent = QJsonObject;

// Answers the service's "consent" events: asks the person at the keyboard to confirm (signing the
// service's input with the approval key when the event asks for it) and sends "consent.reply". One
// request is asked at a time; a result for a request that is no longer the one being asked is never
// sent. Main thread.
//
// The confirmation goes through the key store's UserVerifier: a fingerprint when the request allows only
// that, else (or as the fallback the request allows) the user's password. Results arrive on any thread
// and are moved to the main thread, where one for a request no longer asked is dropped.
class BiometricGate : public QObject {
    Q_OBJECT
public:
    BiometricGate(RpcClient &rpc, std::unique_ptr<ApprovalKeyProvider> key, std::function<void()> changed,
                  std::function<QString()> org, QObject *parent = nullptr);

    RpcClient &rpc;
    // The confirmation prompt open now; none while idle.
    std::shared_ptr<VerificationPrompt> ctx;
    // The "consent_id" being asked now; none while idle. The model shows the biometric wait while set.
    std::optional<qint64> askingID;
    // Called when a request starts being asked and when the gate returns to idle.
    const std::function<void()> changed;
    const std::function<QString()> org;
    const std::unique_ptr<ApprovalKeyProvider> key;

    void handleConsent(const ConsentEvent &params);

private:
    void plainBranch(qint64 id, bool allowPasscode);
    void signingBranch(qint64 id, const QJsonObject &sign);
    // The hop of every verifier reply: to the main thread, then dropped unless `id` is still asked.
    [[nodiscard]] std::function<void(VerifyResult)> onMainFor(qint64 id,
                                                              std::function<void(const VerifyResult &)> step);
    void firstResult(qint64 id, bool allowPasscode, const VerifyResult &result);
    void passwordFallback(qint64 id, std::optional<int> firstCode);
    void passwordResult(qint64 id, bool direct, std::optional<int> firstCode, const VerifyResult &result);
    void signingResult(qint64 id, quint64 request, const ApprovalKeyOutcome<QByteArray> &outcome);
    [[nodiscard]] QString reason() const;
    // Whether `request` (the number beginAsking() gave it) for `id` is the one on screen: a service may
    // end a request and ask again under the same id, and the first one's late answer is not the second's.
    [[nodiscard]] bool stillAsking(qint64 id, quint64 request) const;
    void beginAsking(qint64 id);
    void returnToIdle();
    void reply(qint64 id, bool ok, const QString &detail, const QString &method = {},
               const QString &sig = {});

    quint64 m_request = 0; // counts the requests asked, so each answer finds its own
};

// The wording of the biometric wait in the connection steps: "on_or_passcode" (anything else counts as
// "on") and whether a reader is present give the step key, whether to add the finger hint, and the
// sub-line key if any.
struct BiometricStepKeys {
    QString stepKey;
    bool fingerHint = false;
    std::optional<QString> subKey;

    bool operator==(const BiometricStepKeys &) const = default;
};
[[nodiscard]] BiometricStepKeys biometricStepKeys(const QString &requirement, bool readerPresent);
