/*
 * Puts LinuxUserVerifier through its two ways of confirming the user, a password checked by PAM
 * and a finger on a reader, alone and side by side. The prompt and the reader are doubles: a test
 * calls evaluate, then plays the user through the prompt's answer or the scan's finish, and looks
 * at the result and at what was closed or cancelled. Results are stored under a mutex, so the
 * callback may run on another thread than the waiting test. initTestCase has to come first, since
 * it writes the password file and sets the user name that the PAM cases rely on.
 */
#include "platform/pam_password_check.h"
#include "platform/user_verifier_linux.h"

#include "doubles/fake_fingerprint_reader.h"
#include "doubles/scripted_password_prompt.h"
#include "support/localization.h"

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
    void fingerprintOnlyNeedsAReader();
    void fingerprintRoads_data();
    void fingerprintRoads();
    void aDroppedHandleStillAnswers();
    void withdrawingStopsTheReaderAndThePrompt();
    void enrolledFingersComeFromTheReader();

private:
    // The user whose password stands in the password file, set by initTestCase.
    QString m_user;
};

void tst_UserVerifierLinux::initTestCase() {
    const QString passdb = qEnvironmentVariable("ZK4_PAM_PASSDB");
    // A skip in initTestCase skips the whole class, so without the wrapper no password reaches the
    // machine's own PAM setup.
    if (passdb.isEmpty() || qEnvironmentVariable("PAM_WRAPPER") != QLatin1String("1"))
        QSKIP("pam_wrapper is not preloaded");
    m_user = currentUserName();
    QFile users(passdb);
    // Truncating drops the entries of an earlier run. The file is closed, and so flushed, when
    // this function returns, before the first password is checked.
    QVERIFY(users.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // One line holds user, password and service. For a user "alice" it reads "alice:right
    // horse:zk4vpn", so the password counts only for that user and that service.
    users.write(QStringLiteral("%1:right horse:zk4vpn\n").arg(m_user).toUtf8());
}

void tst_UserVerifierLinux::passwordIsCheckedWithPam_data() {
    // No value means that the user cancelled the prompt; an empty string is a password that was
    // entered and has to be refused as a wrong one.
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
    // The answer is set before evaluate, since this test never calls the prompt's answer itself.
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
    // The result is read under the lock the callback writes it with, as the PAM check may finish
    // on another thread while this one polls.
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 const QMutexLocker locked(&lock);
                                 return result.has_value();
                             })(),
                             10'000);
    QCOMPARE(prompts.reasons, QStringList{QStringLiteral("confirm for Acme")});
    QTEST(result->ok, "ok");
    QFETCH(int, code);
    // The code means something only for a failure; the 0 in the successful row is a filler.
    if (!result->ok) QCOMPARE(result->code, std::optional<int>(code));
    // "horse" is part of both the right and the wrong password, so this one check finds either of
    // them in a message.
    QVERIFY(!result->message.contains(QStringLiteral("horse")));
    // Withdrawing after the end sends nothing more.
    prompt->invalidate();
    // Gives a late second close the time to arrive before the count is read.
    QTest::qWait(20);
    QCOMPARE(prompts.closed, 1);
}

void tst_UserVerifierLinux::unknownServiceIsRefused() {
    // A service without a file falls to "other", which denies.
    const VerifyResult denied =
        checkPasswordWithPam(QStringLiteral("no-such-service"), m_user, QStringLiteral("right horse"));
    QVERIFY(!denied.ok);
    // The same user and password pass under zk4vpn, so the refusal above comes from the service
    // and not from the credentials. The last check changes only the user, which must be enough for
    // a refusal.
    QVERIFY(checkPasswordWithPam(QStringLiteral("zk4vpn"), m_user, QStringLiteral("right horse")).ok);
    QVERIFY(!checkPasswordWithPam(QStringLiteral("zk4vpn"), QStringLiteral("someone-else"),
                                  QStringLiteral("right horse"))
                 .ok);
}

namespace {

// The one reply of an evaluation, however it comes.
struct Reply {
    QMutex lock;
    std::optional<VerifyResult> result;
    // The returned function keeps a pointer to this Reply, so the object must stay in place until
    // the last callback has run.
    [[nodiscard]] std::function<void(VerifyResult)> sink() {
        return [this](const VerifyResult &r) {
            const QMutexLocker locked(&lock);
            // On a second reply QVERIFY marks the test as failed and leaves the lambda, so the
            // first result is kept.
            QVERIFY(!result); // exactly once
            result = r;
        };
    }
    [[nodiscard]] bool wait() {
        // Runs the event loop while it polls; false means that no reply came within ten seconds.
        return QTest::qWaitFor(
            [this] {
                const QMutexLocker locked(&lock);
                return result.has_value();
            },
            10'000);
    }
};

} // namespace

void tst_UserVerifierLinux::enrolledFingersComeFromTheReader() {
    ScriptedPasswordPrompts prompts;
    auto reader = std::make_shared<FakeFingerprintReader>();
    reader->fingers = QStringList{QStringLiteral("left-thumb"), QStringLiteral("right-thumb")};
    // The outer optional says whether the callback came at all, the inner one whether the reader
    // could tell.
    std::optional<std::optional<QStringList>> answer;
    const auto keep = [&answer](const std::optional<QStringList> &fingers) { answer = fingers; };
    // The verifier is a temporary that is gone after this statement, and the answer is compared
    // right away, so it has to arrive without another turn of the event loop.
    LinuxUserVerifier(prompts.factory(), reader).enrolledFingers(keep);
    QCOMPARE(answer, std::optional(reader->fingers));
    // Without the reset, a callback that never came would leave the first answer standing.
    answer.reset();
    LinuxUserVerifier(prompts.factory()).enrolledFingers(keep); // no reader: nobody can tell
    QVERIFY(answer && !answer->has_value());
}

void tst_UserVerifierLinux::fingerprintOnlyNeedsAReader() {
    ScriptedPasswordPrompts prompts;
    auto reader = std::make_shared<FakeFingerprintReader>();
    reader->isPresent = false;
    LinuxUserVerifier verifier(prompts.factory(), reader);
    QCOMPARE(verifier.canEvaluate(VerifyPolicy::biometrics).code, VerifyError::biometryNotAvailable);
    QVERIFY(verifier.canEvaluate(VerifyPolicy::ownerAuthentication).ok);
    Reply reply;
    // A refusal returns no handle, and its reply is read below without waiting, so it must be
    // delivered inside evaluate. Neither a prompt nor a scan may have been started for it.
    QVERIFY(!verifier.evaluate(VerifyPolicy::biometrics, QStringLiteral("x"), reply.sink()));
    QCOMPARE(reply.result->code, std::optional<int>(VerifyError::biometryNotAvailable));
    QVERIFY(prompts.reasons.isEmpty());
    QVERIFY(reader->scans.isEmpty());

    reader->isPresent = true; // the probe's answer is read at each ask
    QVERIFY(verifier.canEvaluate(VerifyPolicy::biometrics).ok);
    // With no way to show a prompt both policies are refused, even the fingerprint one with a
    // reader at hand.
    LinuxUserVerifier withoutPrompts({}, reader);
    QVERIFY(!withoutPrompts.canEvaluate(VerifyPolicy::biometrics).ok);
    QVERIFY(!withoutPrompts.canEvaluate(VerifyPolicy::ownerAuthentication).ok);
}

void tst_UserVerifierLinux::fingerprintRoads_data() {
    QTest::addColumn<bool>("either");   // fingerprint or password; else fingerprint only
    QTest::addColumn<bool>("reader");   // a reader with enrolled fingers
    QTest::addColumn<int>("finger");    // 0 no finger result, 1 a match, else the failure's code
    QTest::addColumn<QString>("typed"); // after the finger; "-" cancel, empty: nothing typed
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("scanCancelled");

    // A finger that does not match and a reader that went away are separate codes, and each must
    // reach the caller unchanged when only the fingerprint was allowed.
    const int miss = VerifyError::authenticationFailed, gone = VerifyError::biometryDisconnected;
    QTest::newRow("fingerprint only: a match") << false << true << 1 << "" << true << 0 << false;
    QTest::newRow("fingerprint only: no match ends it")
        << false << true << miss << "" << false << miss << false;
    QTest::newRow("fingerprint only: reader gone ends it")
        << false << true << gone << "" << false << gone << false;
    QTest::newRow("fingerprint only: cancel lets the reader go")
        << false << true << 0 << "-" << false << int(VerifyError::userCancel) << true;
    QTest::newRow("either: a match, nothing typed") << true << true << 1 << "" << true << 0 << false;
    QTest::newRow("either: no match, then the right password")
        << true << true << miss << "right horse" << true << 0 << false;
    QTest::newRow("either: no match, then a wrong password")
        << true << true << miss << "wrong horse" << false << miss << false;
    // finger is 0 here, so the scan is still running when the password settles the matter; it then
    // has to be cancelled.
    QTest::newRow("either: the password first lets the reader go")
        << true << true << 0 << "right horse" << true << 0 << true;
    QTest::newRow("either without a reader: the password alone")
        << true << false << 0 << "right horse" << true << 0 << false;
}

void tst_UserVerifierLinux::fingerprintRoads() {
    QFETCH(bool, either);
    QFETCH(bool, reader);
    QFETCH(int, finger);
    QFETCH(QString, typed);
    ScriptedPasswordPrompts prompts;
    // Keeps the prompt open until answer is called, which lets a row play the finger first and the
    // password second.
    prompts.hold = true;
    auto fingers = std::make_shared<FakeFingerprintReader>();
    fingers->isPresent = reader;
    LinuxUserVerifier verifier(prompts.factory(), fingers);
    Reply reply;
    const auto policy = either ? VerifyPolicy::ownerAuthentication : VerifyPolicy::biometrics;
    const auto handle =
        verifier.evaluate(policy, QStringLiteral("confirm a request from Acme"), reply.sink());
    QVERIFY(handle);
    QCOMPARE(prompts.reasons, QStringList{QStringLiteral("confirm a request from Acme")});
    // The prompt is told what to offer: the fingerprint only with a reader present, the password
    // only when the policy allows either.
    QCOMPARE(prompts.offers.first().fingerprint, reader);
    QCOMPARE(prompts.offers.first().password, either);
    // The scan starts inside evaluate, next to the open prompt, and not after the password was
    // tried.
    QCOMPARE(fingers->scans.size(), reader ? 1 : 0);
    if (reader) {
        QCOMPARE(prompts.fingerLines, QStringList{localized(QStringLiteral("bio.finger.starting"))});
        fingers->scans.first()->state(FingerState::touch);
        QCOMPARE(prompts.fingerLines.last(), localized(QStringLiteral("bio.finger.touch")));
    }
    if (finger != 0) {
        // Any finger value other than 0 and 1 is itself the code the scan fails with: the "no
        // match" rows pass authenticationFailed through here.
        fingers->scans.first()->finish(finger == 1 ? VerifyResult::success()
                                                   : VerifyResult::failed(finger, QStringLiteral("x")));
        // A failed finger with the password offered leaves the prompt open and says so.
        if (finger != 1 && either)
            QCOMPARE(prompts.fingerLines.last(), localized(QStringLiteral("bio.finger.use_password")));
    }
    // An empty text leaves the prompt unanswered, and "-" becomes a cancel. answer has to return
    // true, which shows that a failed finger had not closed the prompt.
    if (!typed.isEmpty())
        QVERIFY(prompts.answer(typed == QLatin1String("-") ? std::nullopt : std::optional<QString>(typed)));
    QVERIFY(reply.wait());
    QTEST(reply.result->ok, "ok");
    QFETCH(int, code);
    if (!reply.result->ok) QCOMPARE(reply.result->code, std::optional<int>(code));
    // Without a reader there is no scan, so the reader flag has to be tested before first() is
    // called on the list.
    QTEST(reader && fingers->scans.first()->cancelled, "scanCancelled");
    // The prompt goes with a finger's end; one answered by the user has closed itself.
    QCOMPARE(prompts.closed, typed.isEmpty() ? 1 : 0);
}

// The cards model drops the handle of its prompt: the prompt must still answer.
void tst_UserVerifierLinux::aDroppedHandleStillAnswers() {
    ScriptedPasswordPrompts prompts;
    prompts.hold = true;
    LinuxUserVerifier verifier(prompts.factory());
    Reply reply;
    // The returned handle is destroyed at the end of this statement. That must not withdraw the
    // request; only a call to invalidate does.
    std::ignore = verifier.evaluate(VerifyPolicy::ownerAuthentication, QStringLiteral("x"), reply.sink());
    QVERIFY(prompts.isOpen());
    QCOMPARE(prompts.closed, 0);
    QVERIFY(prompts.answer(QStringLiteral("right horse")));
    QVERIFY(reply.wait());
    QVERIFY(reply.result->ok);
}

void tst_UserVerifierLinux::withdrawingStopsTheReaderAndThePrompt() {
    ScriptedPasswordPrompts prompts;
    prompts.hold = true;
    auto fingers = std::make_shared<FakeFingerprintReader>();
    LinuxUserVerifier verifier(prompts.factory(), fingers);
    Reply reply;
    const auto handle =
        verifier.evaluate(VerifyPolicy::ownerAuthentication, QStringLiteral("x"), reply.sink());
    // Withdrawn before finger or password gave an answer: the caller still gets its one reply,
    // with appCancel, and both the prompt and the scan are ended.
    handle->invalidate();
    QVERIFY(reply.wait());
    QCOMPARE(reply.result->code, std::optional<int>(VerifyError::appCancel));
    QCOMPARE(prompts.closed, 1);
    QVERIFY(fingers->scans.first()->cancelled);
    // Nothing the reader or the user does afterwards makes a second reply (Reply checks).
    fingers->scans.first()->finish(VerifyResult::success());
    // The prompt is closed by now, so it must not accept an answer any more.
    QVERIFY(!prompts.answer(QStringLiteral("right horse")));
    // A repeated invalidate is allowed and must stay silent; a reply from it would trip the check
    // in Reply.
    handle->invalidate();
}

QTEST_GUILESS_MAIN(tst_UserVerifierLinux)
#include "tst_user_verifier_linux.moc"
