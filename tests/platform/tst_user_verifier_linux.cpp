#include "platform/pam_password_check.h"
#include "platform/user_verifier_linux.h"

#include "doubles/scripted_password_prompt.h"

#include <QTemporaryDir>
#include <QtTest>

#include <optional>

// PAM runs for real: pam_wrapper (preloaded by the test's environment) reads our service files from
// PAM_WRAPPER_SERVICE_DIR, and pam_matrix checks passwords against a file of our own, so no system
// account is touched.
class tst_UserVerifierLinux : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void passwordIsCheckedWithPam_data();
    void passwordIsCheckedWithPam();
    void unknownServiceIsRefused();
    void fingerprintIsNotOfferedHere();

private:
    QString m_user;
};

void tst_UserVerifierLinux::initTestCase() {
    const QString passdb = qEnvironmentVariable("ZK4_PAM_PASSDB");
    if (passdb.isEmpty() || qEnvironmentVariable("PAM_WRAPPER") != QLatin1String("1"))
        QSKIP("pam_wrapper is not preloaded");
    m_user = currentUserName();
    QFile users(passdb);
    QVERIFY(users.open(QIODevice::WriteOnly | QIODevice::Truncate));
    users.write(QStringLiteral("%1:right horse:zk4vpn\n").arg(m_user).toUtf8());
}

void tst_UserVerifierLinux::passwordIsCheckedWithPam_data() {
    QTest::addColumn<std::optional<QString>>("typed");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("code");
    QTest::newRow("right password") << std::optional<QString>(QStringLiteral("right horse")) << true << 0;
    QTest::newRow("wrong password") << std::optional<QString>(QStringLiteral("wrong horse")) << false
                                    << VerifyError::authenticationFailed;
    QTest::newRow("empty password") << std::optional<QString>(QString()) << false
                                    << VerifyError::authenticationFailed;
    QTest::newRow("cancelled") << std::optional<QString>() << false << VerifyError::userCancel;
}

void tst_UserVerifierLinux::passwordIsCheckedWithPam() {
    QFETCH(std::optional<QString>, typed);
    ScriptedPasswordPrompts prompts;
    prompts.typed = typed;
    LinuxUserVerifier verifier(prompts.factory());
    QVERIFY(verifier.canEvaluate(VerifyPolicy::ownerAuthentication).ok);
    std::optional<VerifyResult> result;
    QMutex lock;
    auto prompt = verifier.evaluate(VerifyPolicy::ownerAuthentication, QStringLiteral("confirm for Acme"),
                                    [&](const VerifyResult &r) {
                                        const QMutexLocker locked(&lock);
                                        result = r;
                                    });
    QVERIFY(prompt);
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 const QMutexLocker locked(&lock);
                                 return result.has_value();
                             })(),
                             10'000);
    QCOMPARE(prompts.reasons, QStringList{QStringLiteral("confirm for Acme")});
    QTEST(result->ok, "ok");
    QFETCH(int, code);
    if (!result->ok) QCOMPARE(result->code, std::optional<int>(code));
    QVERIFY(!result->message.contains(QStringLiteral("horse")));
    // Withdrawing after the end sends nothing more.
    prompt->invalidate();
    QTest::qWait(20);
    QCOMPARE(prompts.closed, 1);
}

void tst_UserVerifierLinux::unknownServiceIsRefused() {
    // A service without a file falls to "other", which denies.
    const VerifyResult denied =
        checkPasswordWithPam(QStringLiteral("no-such-service"), m_user, QStringLiteral("right horse"));
    QVERIFY(!denied.ok);
    QVERIFY(checkPasswordWithPam(QStringLiteral("zk4vpn"), m_user, QStringLiteral("right horse")).ok);
    QVERIFY(!checkPasswordWithPam(QStringLiteral("zk4vpn"), QStringLiteral("someone-else"),
                                  QStringLiteral("right horse"))
                 .ok);
}

void tst_UserVerifierLinux::fingerprintIsNotOfferedHere() {
    ScriptedPasswordPrompts prompts;
    LinuxUserVerifier verifier(prompts.factory());
    QCOMPARE(verifier.canEvaluate(VerifyPolicy::biometrics).code, VerifyError::biometryNotAvailable);
    std::optional<VerifyResult> result;
    std::ignore = verifier.evaluate(VerifyPolicy::biometrics, QStringLiteral("x"),
                                    [&](const VerifyResult &r) { result = r; });
    QVERIFY(result && !result->ok);
    QVERIFY(prompts.reasons.isEmpty());
    LinuxUserVerifier without({});
    QVERIFY(!without.canEvaluate(VerifyPolicy::ownerAuthentication).ok);
}

QTEST_GUILESS_MAIN(tst_UserVerifierLinux)
#include "tst_user_verifier_linux.moc"
