// Manual networks on the service double: which drafts may be saved, what a save sends (with real
// PKCS#12 files, one in the older encryption), the busy guard, the replies, the editor forgetting the
// secrets, and exporting to a real file.

#include "doubles/fake_file_dialogs.h"
#include "doubles/file_size_limit.h"
#include "doubles/loop_watch.h"
#include "doubles/test_files.h"
#include "doubles/test_home.h"
#include "doubles/test_keys.h"
#include "model_rig.h"
#include "platform/pkcs12.h"

#include <QElapsedTimer>

#include <openssl/pkcs12.h>

#include <sys/stat.h>

namespace {

using Draft = AppModel::ManualDraft;

// Builds the path from the environment variable ZK4_SOURCE_DIR, which has to be set for the
// fixtures to be found. The name is appended as it is, so "../connected.json" reaches a file one
// folder above the certificates.
QString certificate(const char *name) {
    return qEnvironmentVariable("ZK4_SOURCE_DIR") + QStringLiteral("/tests/fixtures/certs/") +
           QString::fromLatin1(name);
}

// The smallest draft that a password network needs. Port, remote ID, group and secrets stay empty,
// so a test adds just what its case is about, and an empty port leaves the choice to the
// protocol's default.
Draft draft(const QString &proto, const QString &auth) {
    Draft d;
    d.name = QStringLiteral("Office");
    d.host = QStringLiteral("vpn.office.test");
    d.proto = proto;
    d.auth = auth;
    d.username = QStringLiteral("ada");
    return d;
}

// The status reply is scripted first because startUp() needs it. The push runs only if the start
// succeeded, and either failure reaches the caller's QVERIFY as false.
[[nodiscard]] bool up(ModelRig &rig) {
    const QJsonObject snap = snapshot(QStringLiteral("disconnected"), 1);
    rig.serveStatus(snap);
    return rig.startUp() && rig.pushState(snap);
}

// Fills the editor field by field through the model's own setter, so its side effects apply as
// they would for a user. The protocol goes in before the method: leaving ikev2 turns psk back into
// password, so in the other order a chosen method could be lost. keepsSecret is not copied; the
// editing test gets that state from editManualNetwork().
void setDraft(AppModel &model, const Draft &d) {
    // Comes first because it opens the editor whose draft the following calls fill.
    model.openManual();
    model.setManualField(&Draft::name, d.name);
    model.setManualField(&Draft::host, d.host);
    model.setManualField(&Draft::port, d.port);
    model.setManualField(&Draft::proto, d.proto);
    model.setManualField(&Draft::remoteID, d.remoteID);
    model.setManualField(&Draft::username, d.username);
    model.setManualField(&Draft::auth, d.auth);
    model.setManualField(&Draft::certPath, d.certPath);
    model.setManualField(&Draft::certPassword, d.certPassword);
    model.setManualField(&Draft::psk, d.psk);
    model.setManualField(&Draft::group, d.group);
}

// The most rounds of key derivation a PKCS#12 file may ask for and still be opened.
constexpr int kMaxRounds = 10'000;

// A PKCS#12 file at the edge of what is opened: many encrypted parts, each with the most rounds of key
// derivation allowed, so opening it takes a while on any machine.
QByteArray slowCertificate(int parts, const QString &passphrase) {
    // One key and one certificate serve all the parts; what makes the file slow is the encryption
    // around them. The caller gets the finished bytes, and all OpenSSL objects made on the way are
    // released here.
    const testkeys::Key key = testkeys::ecKey();
    const QByteArray pem = testkeys::certificate(key, QStringLiteral("slow"));
    // The BIO reads straight from the memory of pem without copying it, so pem has to live until
    // the certificate has been parsed. After that the BIO can go, as the X509 object stands on its
    // own.
    BIO *in = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    X509 *cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
    BIO_free(in);
    const QByteArray pass = passphrase.toUtf8();
    STACK_OF(PKCS7) *safes = nullptr;
    for (int i = 0; i < parts; ++i) {
        // Reset to null in each round, because PKCS12_add_cert() makes a new stack when it is
        // given none. A stack carried over would make later parts larger than earlier ones.
        STACK_OF(PKCS12_SAFEBAG) *bags = nullptr;
        PKCS12_add_cert(&bags, cert);
        // Encrypts the bags into one more part of safes with the full number of rounds. The bags
        // remain the caller's, so they are freed in the same round; cert is used again and is
        // freed after the loop.
        PKCS12_add_safe(&safes, bags, NID_aes_256_cbc, kMaxRounds, pass.constData());
        sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    }
    PKCS12 *p12 = PKCS12_add_safes(safes, 0);
    // The MAC covers the packed parts, so it is set after they are in place. A length of -1 takes
    // the passphrase up to its terminating zero, and the null salt and digest leave both choices
    // to OpenSSL.
    PKCS12_set_mac(p12, pass.constData(), -1, nullptr, 0, kMaxRounds, nullptr);
    unsigned char *der = nullptr;
    // Given a null pointer, i2d_PKCS12() allocates the buffer itself, which is why it is released
    // with OPENSSL_free() below.
    const int length = i2d_PKCS12(p12, &der);
    // Copies the bytes before the buffer is freed. A negative length reports a failed encoding and
    // becomes 0, which gives an empty array.
    QByteArray out(reinterpret_cast<const char *>(der), std::max(length, 0));
    OPENSSL_free(der);
    PKCS12_free(p12);
    sk_PKCS7_pop_free(safes, PKCS7_free);
    X509_free(cert);
    return out;
}

// Waits for the add_manual request with the given number and returns its parameters. If none
// arrives, the marker object makes the caller's comparison fail with something readable, where
// dereferencing the empty optional would be undefined.
QJsonObject savedParams(ModelRig &rig, int number = 1) {
    const auto request = rig.service.waitForRequest(QStringLiteral("networks.add_manual"), number);
    return request ? request->params : QJsonObject{{QStringLiteral("missing"), true}};
}

} // namespace

// The validity rows call a static check and need no service. The other tests build a ModelRig
// each, fill the editor through setDraft() or editManualNetwork(), save or export, and compare the
// request with what the model shows afterwards. A save that is expected to send nothing is
// followed by a fence request, so that the count of 0 is read late enough.
class tst_AppModelManual : public QObject {
    Q_OBJECT
private:
    // Lives as long as the test object, because the strings installed from it are needed by all
    // tests and the directory disappears with its owner.
    QTemporaryDir m_strings;

private Q_SLOTS:
    // The texts differ from one another, so a shown error identifies its key. label.export_failed
    // keeps an {error} placeholder, which is why the export test compares just the beginning of
    // that message.
    void initTestCase() {
        installTestStrings(m_strings,
                           {{QStringLiteral("label.cert_invalid"), QStringLiteral("Bad certificate")},
                            {QStringLiteral("label.manual_unsupported"), QStringLiteral("Unsupported")},
                            {QStringLiteral("label.export_failed"), QStringLiteral("Not exported: {error}")},
                            {QStringLiteral("svc.SVC-ERROR"), QStringLiteral("Something failed")},
                            {QStringLiteral("svc.SVC-HOST-BAD"), QStringLiteral("Bad host")}});
    }

    // Rows that share one draft change a single thing between them, so a row that fails points at
    // the rule concerned.
    void draftValidity_data() {
        QTest::addColumn<Draft>("d");
        QTest::addColumn<bool>("valid");
        QTest::newRow("a password network") << draft("ssl", "password") << true;
        Draft d = draft("ssl", "password");
        d.name = QStringLiteral(" \t");
        QTest::newRow("a blank name") << d << false;
        d = draft("ssl", "password");
        d.username = QStringLiteral("  ");
        QTest::newRow("password without a user") << d << false;
        // The range is 1 to 65535 with both ends included, and a leading plus is accepted. Inner
        // blanks and letters are refused, and so is a number of twenty digits, which is too large
        // for an integer type and must not wrap round into the range.
        const QList<std::pair<const char *, bool>> ports{
            {"+443", true},  {"1", true},      {"65535", true},
            {"0", false},    {"65536", false}, {"-5", false},
            {"44 3", false}, {"44a", false},   {"99999999999999999999", false}};
        for (const auto &[port, ok] : ports) {
            // Starts from a fresh draft for each port, so that the port is the one thing that
            // decides the row.
            d = draft("ssl", "password");
            d.port = QString::fromLatin1(port);
            QTest::newRow(qPrintable(QStringLiteral("port ") + d.port)) << d << ok;
        }
        d = draft("ssl", "psk");
        d.psk = QStringLiteral("k");
        QTest::newRow("psk with ssl is never valid") << d << false;
        // The key from the row before is still set; changing the protocol alone turns the same
        // draft valid.
        d.proto = QStringLiteral("ikev2");
        QTest::newRow("psk with ikev2 and a key") << d << true;
        d.psk.clear();
        QTest::newRow("psk without a key") << d << false;
        // The key field is still empty here. What makes the draft valid is the note that the
        // service already holds the secret for this method; the certificate rows below follow the
        // same rule.
        d.keepsSecret = QStringLiteral("psk");
        QTest::newRow("psk the service keeps") << d << true;
        d = draft("ikev2", "certificate");
        QTest::newRow("certificate without a file") << d << false;
        d.keepsSecret = QStringLiteral("certificate");
        QTest::newRow("certificate the service keeps") << d << true;
    }

    // QTEST compares the result with the column named "valid" of the current row.
    void draftValidity() {
        QFETCH(Draft, d);
        QTEST(AppModel::manualDraftValid(d), "valid");
    }

    // A pre-shared key works with ikev2 alone, so changing to ssl has to move the method to
    // password. The typed key stays in the draft and would be there again if the user went back.
    // No service is started, as the editor works without one.
    void leavingIkev2DropsTheKeyMethodOnly() {
        ModelRig rig;
        setDraft(rig.model, draft("ikev2", "psk"));
        rig.model.setManualField(&Draft::psk, QStringLiteral("secret"));
        int publishes = 0;
        // Hooked in after the draft has been filled, so the changes made by setDraft() are not
        // counted.
        rig.model.onChange = [&publishes] { ++publishes; };
        rig.model.setManualField(&Draft::proto, QStringLiteral("ssl"));
        QCOMPARE(rig.model.manual().auth, QStringLiteral("password"));
        QCOMPARE(rig.model.manual().psk, QStringLiteral("secret"));
        // Sets the protocol that is already there; the total of 2 below covers this call and the
        // real change before it.
        rig.model.setManualField(&Draft::proto, QStringLiteral("ssl"));
        QCOMPARE(publishes, 2);
    }

    // The expected objects are complete, so a row states both what is sent and, by leaving it out,
    // what is not: the group goes with ssl, remote_id with ikev2, and psk with the key method.
    void saveSends_data() {
        QTest::addColumn<Draft>("d");
        QTest::addColumn<QJsonObject>("expected");
        Draft d = draft("ssl", "password");
        d.name = QStringLiteral("  Office  ");
        d.host = QStringLiteral("  VPN.Office.TEST \n");
        d.group = QStringLiteral(" staff ");
        QTest::newRow("ssl: trimmed, lower-cased host, default port, group")
            << d << QJsonObject{{"name", "Office"},  {"host", "vpn.office.test"}, {"port", 443},
                                {"protocol", "ssl"}, {"username", "ada"},         {"auth", "password"},
                                {"group", "staff"}};
        // The blanks around the key must survive, since they may belong to the secret, whereas
        // name, host and group are trimmed in the row above. The port "+4500" is sent as the
        // number 4500.
        d = draft("ikev2", "psk");
        d.psk = QStringLiteral(" key ");
        d.port = QStringLiteral("+4500");
        d.group = QStringLiteral("ignored");
        QTest::newRow("ikev2 psk: remote_id even when empty, the key as typed, no group")
            << d << QJsonObject{{"name", "Office"},  {"host", "vpn.office.test"},
                                {"port", 4500},      {"protocol", "ikev2"},
                                {"username", "ada"}, {"remote_id", ""},
                                {"auth", "psk"},     {"psk", " key "}};
        // The port is left empty here too: ikev2 then sends 500, while the ssl row above sends
        // 443.
        d = draft("ikev2", "password");
        QTest::newRow("ikev2 default port")
            << d << QJsonObject{{"name", "Office"},    {"host", "vpn.office.test"}, {"port", 500},
                                {"protocol", "ikev2"}, {"username", "ada"},         {"remote_id", ""},
                                {"auth", "password"}};
    }

    // The draft passes through the editor's setters and the save, and the request is compared as a
    // whole, so an additional field fails the row as well.
    void saveSends() {
        QFETCH(Draft, d);
        QFETCH(QJsonObject, expected);
        ModelRig rig;
        QVERIFY(up(rig));
        setDraft(rig.model, d);
        rig.model.saveManualNetwork();
        QCOMPARE(savedParams(rig), expected);
    }

    // The refused files fail for different reasons: a passphrase that does not fit, content that
    // is no PKCS#12, a path that does not exist, and a pipe that would never deliver data. The
    // user sees the same text for all of them.
    void certificates_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("sent");
        QTest::newRow("a current file") << certificate("client.p12") << "s3cret" << true;
        QTest::newRow("older encryption opens too") << certificate("client-legacy.p12") << "old-pass" << true;
        QTest::newRow("a wrong passphrase") << certificate("client.p12") << "nope" << false;
        QTest::newRow("not a certificate") << certificate("../connected.json") << "" << false;
        QTest::newRow("a missing file") << certificate("gone.p12") << "" << false;
        QTest::newRow("a FIFO with no writer") << QStringLiteral("fifo") << "" << false;
    }

    // The certificate is opened with its passphrase before anything is sent, so a file that cannot
    // be used is reported by the model itself and no request goes out.
    void certificates() {
        QFETCH(QString, file);
        QFETCH(QString, password);
        QFETCH(bool, sent);
        const QTemporaryDir dir;
        // The row holds just a marker, because the pipe has to be made inside this run's temporary
        // directory.
        if (file == QLatin1String("fifo")) {
            file = dir.filePath(QStringLiteral("client.p12"));
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        }
        ModelRig rig;
        QVERIFY(up(rig));
        Draft d = draft("ikev2", "certificate");
        d.certPath = file;
        d.certPassword = password;
        setDraft(rig.model, d);
        rig.model.saveManualNetwork();
        if (!sent) {
            // The certificate is checked away from the main thread, so the error arrives some time
            // after saveManualNetwork() has returned and has to be waited for.
            QTRY_COMPARE(rig.model.manualError(), QStringLiteral("Bad certificate"));
            QVERIFY(!rig.model.manualBusy());
            // Sent after the failed save: once the fence has arrived, an add_manual sent earlier
            // would have been counted as well.
            rig.model.rpc().call(QStringLiteral("test.fence"));
            QVERIFY(rig.service.waitForRequest(QStringLiteral("test.fence")));
            QCOMPARE(rig.service.requestCount(QStringLiteral("networks.add_manual")), 0);
            return;
        }
        const QJsonObject params = savedParams(rig);
        // Decoding what was sent must give the file byte for byte: it is passed on as read and not
        // packed again, also for the older encryption.
        QCOMPARE(QByteArray::fromBase64(params.value(QStringLiteral("cert_p12_b64")).toString().toLatin1()),
                 readAll(file));
        QCOMPARE(params.value(QStringLiteral("cert_password")).toString(), password);
        // Checked on its own because fromBase64() skips characters outside its alphabet by
        // default, so a line break would go unnoticed in the comparison above.
        QVERIFY(!params.value(QStringLiteral("cert_p12_b64")).toString().contains(u'\n'));
    }

    void slowCertificateLeavesThePanelTurning() {
        // A file that takes long to open, as one at the edge of what is opened does: the main thread's
        // event loop keeps turning meanwhile, the save stays busy, and the file is sent in the end.
        const QString passphrase = QStringLiteral("slow");
        // 80 parts with 10,000 rounds each make 800,000 rounds of key derivation, and the MAC adds
        // more.
        const QByteArray bytes = slowCertificate(80, passphrase);
        QElapsedTimer opening;
        opening.start();
        // Opens the same bytes once on this thread to learn how long it takes on this machine. The
        // limits below are derived from that time and not fixed in advance.
        QVERIFY(pkcs12Opens(bytes, passphrase));
        const qint64 openMs = opening.elapsed();
        // Below 300 ms the allowed gap, a third of the opening time, would shrink under 100 ms,
        // where an ordinary pause could no longer be told from a blocked loop.
        QVERIFY2(openMs >= 300, qPrintable(QStringLiteral("opens in %1 ms: too fast to tell").arg(openMs)));
        const QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("slow.p12"));
        writeFile(path, bytes);

        ModelRig rig;
        QVERIFY(up(rig));
        Draft d = draft("ikev2", "certificate");
        d.certPath = path;
        d.certPassword = passphrase;
        setDraft(rig.model, d);
        // Starts before the save, so that a standstill inside saveManualNetwork() itself is
        // measured too.
        const LoopWatch loop;
        rig.model.saveManualNetwork();
        // Already true when the call returns, long before the file has been opened, so a second
        // save is held off during the whole opening.
        QVERIFY(rig.model.manualBusy());
        // The open on the worker takes about as long as the one above; a loaded or sanitized build can
        // make that longer than the usual wait for a request.
        const auto request = rig.service.waitForRequest(QStringLiteral("networks.add_manual"), 1,
                                                        std::chrono::milliseconds(5000 + 4 * openMs));
        QVERIFY(request);
        // Taken as soon as the request is there, so that decoding and comparing the large file
        // below do not count as a gap.
        const qint64 longestGap = loop.longestMs();
        QCOMPARE(QByteArray::fromBase64(
                     request->params.value(QStringLiteral("cert_p12_b64")).toString().toLatin1()),
                 bytes);
        // With an opening time of 900 ms, for example, the loop may stand still for less than 300
        // ms. Opening the file on the main thread would give a gap of about the full 900 ms.
        QVERIFY2(
            longestGap < openMs / 3,
            qPrintable(
                QStringLiteral("the loop stood still %1 ms of a %2 ms open").arg(longestGap).arg(openMs)));
    }

    // The record names the certificate method but holds no certificate. Editing must accept that
    // as a secret kept by the service, or the user would have to pick the file again for every
    // small change.
    void editingKeepsWhatTheServiceHolds() {
        ModelRig rig;
        QVERIFY(up(rig));
        const NetworkRecord record{{"profile_id", "prof-man-0001"},
                                   {"source", "manual"},
                                   {"user", "ada"},
                                   {"org_name", "Office"},
                                   {"manual", QJsonObject{{"host", "vpn.office.test"},
                                                          {"protocol", "ikev2"},
                                                          {"auth", "certificate"},
                                                          {"port", 500}}}};
        rig.model.editManualNetwork(record);
        // Valid without a file, by the same rule as the row "certificate the service keeps".
        QVERIFY(rig.model.manualDraftValid());
        rig.model.saveManualNetwork();
        const QJsonObject params = savedParams(rig);
        // The id tells the service which network to change. Leaving out cert_p12_b64 means that no
        // new certificate is being supplied.
        QCOMPARE(params.value(QStringLiteral("id")).toString(), QStringLiteral("prof-man-0001"));
        QVERIFY(!params.contains(QStringLiteral("cert_p12_b64")));
        QCOMPARE(params.value(QStringLiteral("auth")).toString(), QStringLiteral("certificate"));
    }

    // Follows one save from the open request to its answer: while it is open a second save is
    // ignored, and success closes the editor and empties its secrets.
    void secondSaveWhilePendingSendsNothingAndSuccessForgetsTheSecrets() {
        ModelRig rig;
        QVERIFY(up(rig));
        // The request stays unanswered until the test replies by its id, which holds the model in
        // the busy state for as long as needed.
        rig.service.setReply(QStringLiteral("networks.add_manual"), ScriptedReply::noAnswer());
        Draft d = draft("ikev2", "certificate");
        d.certPath = certificate("client.p12");
        d.certPassword = QStringLiteral("s3cret");
        setDraft(rig.model, d);
        // The method is certificate, so this key is not needed for the save. It is typed to show
        // that success clears every secret in the draft, not just the one in use.
        rig.model.setManualField(&Draft::psk, QStringLiteral("typed key"));
        rig.model.saveManualNetwork();
        const auto first = rig.service.waitForRequest(QStringLiteral("networks.add_manual"));
        QVERIFY(first);
        QVERIFY(rig.model.manualBusy());
        rig.model.saveManualNetwork();
        // Gives a wrongly sent second save the time to arrive before the requests are counted.
        rig.model.rpc().call(QStringLiteral("test.fence"));
        QVERIFY(rig.service.waitForRequest(QStringLiteral("test.fence")));
        QCOMPARE(rig.service.requestCount(QStringLiteral("networks.add_manual")), 1);

        // The answer says that the network existed already. That still counts as success, with a
        // note to the user.
        QVERIFY(
            rig.service.reply(first->id, ScriptedReply::withResult(QJsonObject{{"already_added", true}})));
        QTRY_VERIFY(!rig.model.manualBusy());
        QCOMPARE(rig.model.pane(), AppModel::Pane::status);
        QVERIFY(rig.model.manual().certPassword.isEmpty());
        QVERIFY(rig.model.manual().psk.isEmpty());
        QCOMPARE(rig.model.alreadyAddedNote(), QStringLiteral("label.network_already_added"));
        // The first status request belongs to the start; the second shows that the model asks for
        // a fresh status after the save.
        QVERIFY(rig.service.waitForRequest(QStringLiteral("status"), 2));
    }

    // The number decides first: -32601 means an unknown method. Otherwise the service code selects
    // the text, with a general one if it is missing. SVC-CERT-INVALID gets the wording used for a
    // file that the model itself cannot open.
    void saveFailures_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("serviceCode");
        QTest::addColumn<QString>("shown");
        QTest::newRow("unknown method") << -32601 << ""
                                        << "Unsupported";
        QTest::newRow("no service code") << -32000 << ""
                                         << "Something failed";
        QTest::newRow("certificate refused") << -32000 << "SVC-CERT-INVALID"
                                             << "Bad certificate";
        QTest::newRow("another code") << -32000 << "SVC-HOST-BAD"
                                      << "Bad host";
    }

    // After a failure the editor stays open and is no longer busy, so the user can correct the
    // draft and save again.
    void saveFailures() {
        QFETCH(int, code);
        QFETCH(QString, serviceCode);
        QFETCH(QString, shown);
        ModelRig rig;
        QVERIFY(up(rig));
        // An empty service code in the row becomes an absent one in the reply, which is a
        // different case from a code that is an empty string.
        rig.service.setReply(
            QStringLiteral("networks.add_manual"),
            ScriptedReply::withError(code, QStringLiteral("no"),
                                     serviceCode.isEmpty() ? std::nullopt : std::optional(serviceCode)));
        setDraft(rig.model, draft("ssl", "password"));
        rig.model.saveManualNetwork();
        QTRY_COMPARE(rig.model.manualError(), shown);
        QVERIFY(!rig.model.manualBusy());
        QCOMPARE(rig.model.pane(), AppModel::Pane::manual);
        QVERIFY(uiLogText().contains(QStringLiteral("manual save failed %1 %2").arg(code).arg(serviceCode)));
    }

    // Three exports to a real directory: one that succeeds, one into a folder that does not exist,
    // and one that runs out of room over the file written by the first.
    void exportWritesTheFileAndAFailedWriteIsShown() {
        ModelRig rig;
        QVERIFY(up(rig));
        const QString text = QStringLiteral(R"({"kind":"manual","name":"Office"})");
        rig.service.setReply(QStringLiteral("networks.export_manual"),
                             ScriptedReply::withResult(QJsonObject{{"text", text}}));
        QTemporaryDir dir;
        FakeFileDialogs dialogs;
        dialogs.answer = dir.filePath(QStringLiteral("out.zk4vpn"));
        rig.model.fileDialogs = &dialogs;
        NetworkRecord record{{"profile_id", "prof-man-0001"}, {"source", "manual"}, {"org_name", ""}};
        rig.model.editManualNetwork(record);
        // With the organisation name and the draft's name both empty, nothing is left to name the
        // file after, so the dialog has to suggest network.zk4vpn.
        rig.model.setManualField(&Draft::name, QString());
        rig.model.exportManualNetwork();
        QTRY_COMPARE(dialogs.asked.size(), 1);
        QCOMPARE(dialogs.asked.first().suggestedName, QStringLiteral("network.zk4vpn"));
        QCOMPARE(rig.service.requests(QStringLiteral("networks.export_manual")).first().params,
                 (QJsonObject{{"id", "prof-man-0001"}}));
        // The bytes on disk are the service's text unchanged; the model does not format the JSON
        // again.
        QCOMPARE(readAll(*dialogs.answer), text.toUtf8());
        QVERIFY(uiLogText().contains(QStringLiteral("manual network exported")));

        // The folder is never created, so the write fails after the user has picked the path, and
        // the error has to appear in the editor.
        dialogs.answer = dir.filePath(QStringLiteral("no-such-folder/out.zk4vpn"));
        rig.model.exportManualNetwork();
        QTRY_VERIFY(rig.model.manualError().startsWith(QStringLiteral("Not exported: ")));
        QVERIFY(uiLogText().contains(QStringLiteral("manual network export failed: ")));

        // A full disk: the earlier export stays whole instead of being cut short.
        dialogs.answer = dir.filePath(QStringLiteral("out.zk4vpn"));
        {
            // The limit of 16 is below the 33 bytes of the text, so the write breaks off partway.
            // The block ends the limit before the checks below, and the check on isActive() guards
            // against a limit that did not take hold, with which the export would simply succeed.
            const FileSizeLimit full(16);
            QVERIFY(full.isActive());
            rig.model.exportManualNetwork();
            QTRY_COMPARE(dialogs.asked.size(), 3); // the file is written as the dialog answers
        }
        // The first export used the same path, so its full text must still be there: the failed
        // write may not have touched the file.
        QCOMPARE(readAll(*dialogs.answer), text.toUtf8());
        QVERIFY(rig.model.manualError().startsWith(QStringLiteral("Not exported: ")));
        // Hidden files are listed too, so a temporary file left over from the failed write would
        // show up here.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.zk4vpn"});
    }
};

// Supplies the program's entry point; the moc output follows it because the class with Q_OBJECT is
// defined in this .cpp file and not in a header.
ZK4_TEST_GUILESS_MAIN(tst_AppModelManual)
#include "tst_app_model_manual.moc"
