// A credentials form against a keyring that takes every call and never answers: the panel's event loop
// keeps turning, the form is shown after the keyring's time-out as with no remembered password, and
// "Remember password" sends the reply at once and logs the store that failed.
#include "doubles/loop_watch.h"
#include "doubles/silent_secret_service.h"
#include "doubles/test_home.h"
#include "model_rig.h"
#include "platform/secret_store_linux.h"

#include <QElapsedTimer>

#include <chrono>

using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds kTimeout = 1s;

QJsonObject credentialsForm() {
    return {{QStringLiteral("form"),
             QJsonObject{{QStringLiteral("form_id"), 7},
                         {QStringLiteral("fields"),
                          QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("username")},
                                                 {QStringLiteral("type"), QStringLiteral("text")}},
                                     QJsonObject{{QStringLiteral("name"), QStringLiteral("password")},
                                                 {QStringLiteral("type"), QStringLiteral("password")}}}}}}};
}

} // namespace

class tst_SilentKeyring : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void formIsShownAfterTheTimeOut();
    void rememberedPasswordDoesNotHoldTheReply();

private:
    // Starts the model on a manual network, pushes the form and waits until it is on screen: how long
    // that took, -1 when it never came.
    static qint64 showForm(ModelRig &rig);

    std::unique_ptr<SilentSecretService> m_keyring;
    std::unique_ptr<LinuxSecretStore> m_store;
};

void tst_SilentKeyring::initTestCase() {
    m_keyring = std::make_unique<SilentSecretService>();
    QVERIFY(m_keyring->isUp());
    m_store = std::make_unique<LinuxSecretStore>(kTimeout);
}

qint64 tst_SilentKeyring::showForm(ModelRig &rig) {
    if (!rig.startUp() || !rig.pushState(manualNetworkSnapshot())) return -1;
    QElapsedTimer shown;
    shown.start();
    if (!rig.service.pushEvent(QStringLiteral("form"), credentialsForm())) return -1;
    if (!QTest::qWaitFor([&] { return rig.model.formAsk().has_value(); }, 10'000)) return -1;
    return shown.elapsed();
}

void tst_SilentKeyring::formIsShownAfterTheTimeOut() {
    ModelRig rig(m_store.get());
    const int before = m_keyring->calls();
    const LoopWatch loop;
    const qint64 shownAfter = showForm(rig);
    QVERIFY2(shownAfter >= 0, "the form was never shown");
    // Shown once the keyring's time-out has passed, and not much later.
    QVERIFY2(shownAfter >= kTimeout.count() - 50 && shownAfter < kTimeout.count() + 2000,
             qPrintable(QString::number(shownAfter)));
    QVERIFY2(loop.longestMs() < 500, qPrintable(QString::number(loop.longestMs())));
    QVERIFY2(m_keyring->calls() > before, "the keyring was not asked");

    // Shown as with nothing remembered: the user name filled in, the password and its switch not.
    QCOMPARE(rig.model.pane(), AppModel::Pane::login);
    QCOMPARE(rig.model.formAsk()->values.value(QStringLiteral("username")), QStringLiteral("ada"));
    QVERIFY(!rig.model.formAsk()->values.contains(QStringLiteral("password")));
    QVERIFY(!rig.model.formAsk()->remember);
    QVERIFY(uiLogText().contains(QStringLiteral("keychain: reading the password of man-1 failed: the "
                                                "keyring did not answer")));
}

void tst_SilentKeyring::rememberedPasswordDoesNotHoldTheReply() {
    ModelRig rig(m_store.get());
    QVERIFY(showForm(rig) >= 0);
    const LoopWatch loop;
    rig.model.setFormValue(QStringLiteral("password"), QStringLiteral("s3cret"));
    rig.model.setFormRemember(true);
    QElapsedTimer sent;
    sent.start();
    rig.model.submitForm();
    const auto reply = rig.service.waitForRequest(QStringLiteral("form.reply"));
    QVERIFY(reply);
    QVERIFY2(sent.elapsed() < 500, qPrintable(QString::number(sent.elapsed())));
    QCOMPARE(reply->params.value(QStringLiteral("values")).toObject().value(QStringLiteral("password")),
             QStringLiteral("s3cret"));
    QTRY_VERIFY(!rig.model.formAsk());

    // The store gives up after the time-out and says so, without the password.
    QTRY_VERIFY_WITH_TIMEOUT(uiLogText().contains(QStringLiteral("keychain: storing the password of man-1 "
                                                                 "failed: the keyring did not answer")),
                             int(kTimeout.count()) + 3000);
    QVERIFY(!uiLogText().contains(QStringLiteral("s3cret")));
    QVERIFY2(loop.longestMs() < 500, qPrintable(QString::number(loop.longestMs())));
}

ZK4_TEST_GUILESS_MAIN(tst_SilentKeyring)
#include "tst_silent_keyring.moc"
