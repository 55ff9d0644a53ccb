#include "approvals/biometric_gate.h"

#include "approvals/secure_enclave_approval_key.h"
#include "doubles/service_double.h"
#include "doubles/test_home.h"
#include "support/ui_settings.h"

#include <atomic>

class tst_BiometricGate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void declinesEveryAskWithTheReasonTheServiceKnows_data();
    void declinesEveryAskWithTheReasonTheServiceKnows();
    void eventsThatAreNotAsksSendNothing();
    void biometricStepKeys_data();
    void biometricStepKeys();

private:
    std::unique_ptr<ServiceDouble> m_service;
    std::unique_ptr<RpcClient> m_rpc;
    QTemporaryDir m_keys;
};

void tst_BiometricGate::initTestCase() {
    m_service = std::make_unique<ServiceDouble>();
    m_rpc = std::make_unique<RpcClient>(m_service->socketPath());
    std::atomic<bool> up = false;
    m_rpc->onConnectionChange = [&up](bool isUp) { up = isUp; };
    m_rpc->start();
    QTRY_VERIFY(up);
    m_rpc->onConnectionChange = {};
    QFile key(m_keys.filePath(QStringLiteral("0b1c2d3e-0000-4000-8000-000000000001.key")));
    QVERIFY(key.open(QIODevice::WriteOnly));
    key.write("opaque");
}

void tst_BiometricGate::cleanupTestCase() {
    m_rpc->stop();
}

void tst_BiometricGate::init() {
    m_service->clearRecord();
    UiSettings::shared().approvalKeys = QMap<QString, QString>{
        {QStringLiteral("kid-present"), QStringLiteral("bio/0b1c2d3e-0000-4000-8000-000000000001")},
        {QStringLiteral("kid-gone"), QStringLiteral("pwd/0b1c2d3e-0000-4000-8000-00000000dead")},
        {QStringLiteral("kid-short"), QStringLiteral("bio/")},
        {QStringLiteral("kid-climb"), QStringLiteral("bio/../0b1c2d3e-0000-4000-8000-000000000001")},
    };
}

void tst_BiometricGate::declinesEveryAskWithTheReasonTheServiceKnows_data() {
    QTest::addColumn<QJsonObject>("event");
    QTest::addColumn<qint64>("consentID");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("changes");

    const auto ask = [](const QJsonValue &id, const QJsonValue &sign = QJsonValue::Undefined) {
        QJsonObject event{{QStringLiteral("action"), QStringLiteral("ask")},
                          {QStringLiteral("kind"), QStringLiteral("biometric")},
                          {QStringLiteral("reason"), QStringLiteral("connect")}};
        if (!id.isUndefined()) event.insert(QStringLiteral("consent_id"), id);
        if (!sign.isUndefined()) event.insert(QStringLiteral("sign"), sign);
        return event;
    };
    const auto sign = [](const QString &keyID, const QString &input = QStringLiteral("aGVsbG8=")) {
        return QJsonObject{{QStringLiteral("key_id"), keyID}, {QStringLiteral("input"), input}};
    };
    // Asking starts (one change) and ends (another); a request turned down before asking only ends.
    QTest::newRow("plain ask") << ask(7) << qint64(7) << "reader unavailable" << 2;
    QTest::newRow("no consent_id is request 0")
        << ask(QJsonValue::Undefined) << qint64(0) << "reader unavailable" << 2;
    QTest::newRow("sign that is not an object is plain")
        << ask(8, QStringLiteral("x")) << qint64(8) << "reader unavailable" << 2;
    QTest::newRow("unknown key") << ask(9, sign(QStringLiteral("kid-none"))) << qint64(9) << "no approval key"
                                 << 1;
    QTest::newRow("input not Base64") << ask(10, sign(QStringLiteral("kid-present"), QStringLiteral("**")))
                                      << qint64(10) << "no approval key" << 1;
    QTest::newRow("handle without a key part")
        << ask(11, sign(QStringLiteral("kid-short"))) << qint64(11) << "approval key unavailable" << 2;
    QTest::newRow("handle that climbs out of the folder")
        << ask(12, sign(QStringLiteral("kid-climb"))) << qint64(12) << "approval key unavailable" << 2;
    QTest::newRow("key file gone") << ask(13, sign(QStringLiteral("kid-gone"))) << qint64(13)
                                   << "approval key unavailable" << 2;
    QTest::newRow("key present, no signer here yet")
        << ask(14, sign(QStringLiteral("kid-present"))) << qint64(14) << "approval key unavailable" << 2;
}

void tst_BiometricGate::declinesEveryAskWithTheReasonTheServiceKnows() {
    QFETCH(QJsonObject, event);
    QFETCH(qint64, consentID);
    QFETCH(QString, detail);
    QFETCH(int, changes);

    int changed = 0;
    BiometricGate gate(
        *m_rpc, std::make_unique<SecureEnclaveApprovalKey>(m_keys.path()), [&changed] { ++changed; },
        [] { return QStringLiteral("Acme"); });
    gate.handleConsent(event);
    QCOMPARE(changed, changes);
    QCOMPARE(gate.askingID, std::nullopt);
    const auto reply = m_service->waitForRequest(QStringLiteral("consent.reply"));
    QVERIFY(reply);
    QCOMPARE(reply->params, (QJsonObject{{QStringLiteral("consent_id"), consentID},
                                         {QStringLiteral("ok"), false},
                                         {QStringLiteral("detail"), detail}}));
}

void tst_BiometricGate::eventsThatAreNotAsksSendNothing() {
    int changed = 0;
    BiometricGate gate(
        *m_rpc, std::make_unique<SecureEnclaveApprovalKey>(m_keys.path()), [&changed] { ++changed; },
        [] { return QString(); });
    gate.handleConsent(
        {{QStringLiteral("consent_id"), 1}, {QStringLiteral("action"), QStringLiteral("done")}});
    gate.handleConsent({{QStringLiteral("consent_id"), 2},
                        {QStringLiteral("action"), QStringLiteral("ask")},
                        {QStringLiteral("kind"), QStringLiteral("face")}});
    gate.handleConsent({{QStringLiteral("consent_id"), 3},
                        {QStringLiteral("action"), QStringLiteral("later")},
                        {QStringLiteral("kind"), QStringLiteral("biometric")}});
    // Asking for 4 makes a reply; it marks the end of what was sent.
    gate.handleConsent({{QStringLiteral("consent_id"), 4},
                        {QStringLiteral("action"), QStringLiteral("ask")},
                        {QStringLiteral("kind"), QStringLiteral("biometric")}});
    const auto reply = m_service->waitForRequest(QStringLiteral("consent.reply"));
    QVERIFY(reply);
    QCOMPARE(reply->params.value(QStringLiteral("consent_id")).toInteger(), 4);
    QCOMPARE(m_service->requestCount(QStringLiteral("consent.reply")), 1);
    QCOMPARE(changed, 2);
}

void tst_BiometricGate::biometricStepKeys_data() {
    QTest::addColumn<QString>("requirement");
    QTest::addColumn<bool>("reader");
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("finger");
    QTest::addColumn<QString>("sub"); // empty: none

    QTest::newRow("password allowed, reader")
        << "on_or_passcode" << true << "step.bio_wait" << true << "state.sub.bio_passcode_after";
    QTest::newRow("password allowed, no reader")
        << "on_or_passcode" << false << "step.passcode_wait" << false << "state.sub.passcode_only";
    QTest::newRow("on, no reader") << "on" << false << "step.bio_wait" << true << "";
    QTest::newRow("anything else counts as on") << "On_Or_Passcode" << true << "step.bio_wait" << true << "";
}

void tst_BiometricGate::biometricStepKeys() {
    QFETCH(QString, requirement);
    QFETCH(bool, reader);
    QFETCH(QString, step);
    QFETCH(bool, finger);
    QFETCH(QString, sub);
    const BiometricStepKeys expected{step, finger, sub.isEmpty() ? std::nullopt : std::optional(sub)};
    QVERIFY(::biometricStepKeys(requirement, reader) == expected);
}

ZK4_TEST_GUILESS_MAIN(tst_BiometricGate)
#include "tst_biometric_gate.moc"
