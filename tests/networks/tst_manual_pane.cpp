// The manual-network pane clicked and typed in offscreen, on the model over the service double: the
// rows for each protocol and method, a network added (SSL, IKEv2 with a key, IKEv2 with a real
// certificate, one in the older encryption) through the header's Save, then edited, exported to a
// file, imported again through the enrolment pane and removed.

#include "doubles/test_files.h"
#include "doubles/test_home.h"
#include "networks/enroll_pane.h"
#include "networks/manual_pane.h"
#include "networks/remove_network_block.h"
#include "networks/title_row_button.h"
#include "pane_rig.h"
#include "shell/form_field.h"
#include "shell/header_bar.h"
#include "shell/primary_button.h"
#include "shell/segmented_picker.h"

#include <QLineEdit>

namespace {

using Draft = AppModel::ManualDraft;

// Works the editor through the user's own controls and checks the draft in the model, the rows on
// screen and the requests that reach the double. Fields are addressed by the draft member they
// edit, so one helper serves them all. Choosing another protocol has the pane made again, so the
// tests ask the pane for its fields and pickers after such a change instead of keeping old
// pointers. The later tests carry a draft through saving, exporting, importing and removing, with
// the fake dialogs standing in for the user's choices.
QString certificate(const char *name) {
    // The fixtures are found from ZK4_SOURCE_DIR in the environment. If it is unset the value is
    // empty and the path starts at /tests, where the files will not be found.
    return qEnvironmentVariable("ZK4_SOURCE_DIR") + QStringLiteral("/tests/fixtures/certs/") +
           QString::fromLatin1(name);
}

// Types key by key, so the model sees each step as it would from a user. A failed QVERIFY leaves
// this helper only; the failure is recorded but the calling test runs on.
void type(ManualPane *pane, QString Draft::*member, const QString &text) {
    FormField *field = pane->field(member);
    QVERIFY(field);
    field->field()->clear();
    QTest::keyClicks(field->field(), text);
}

// Finds the segment by its key, not by its position, because the options differ between protocols.
// It returns right after the click, as the click may have the pane made again and the picker with
// it.
void pick(SegmentedPicker *picker, const QString &key) {
    QVERIFY(picker);
    for (qsizetype i = 0; i < picker->options().size(); ++i) {
        if (picker->options().at(i).first != key) continue;
        QTest::mouseClick(picker, Qt::LeftButton, {}, picker->segmentRect(i).center());
        return;
    }
    QFAIL("no such segment");
}

// The organisation and user sit at the top of the record, the connection settings in the nested
// manual object. The id is the one the remove request is compared with at the end.
QJsonObject manualRecord(const QString &proto, const QString &auth) {
    return {{"profile_id", "prof-man-0001"},
            {"source", "manual"},
            {"org_name", "Office"},
            {"user", "ada"},
            {"manual",
             QJsonObject{{"host", "vpn.office.test"}, {"protocol", proto}, {"auth", auth}, {"port", 443}}}};
}

} // namespace

class tst_ManualPane : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addingShowsTheSslRows() {
        PanelRig rig;
        rig.model.openManual();
        PaneWindow<ManualPane> window(rig);
        QVERIFY(window.exposed());
        ManualPane *pane = window.pane();
        QVERIFY(pane->hintCard() && pane->hintCard()->isVisible());
        QVERIFY(pane->field(&Draft::port));
        QVERIFY(pane->field(&Draft::group));
        QVERIFY(!pane->field(&Draft::remoteID));
        // SSL offers two methods and IKEv2 three; the pre-shared key is the one SSL lacks.
        QCOMPARE(pane->methodPicker()->options().size(), 2);
        QCOMPARE(pane->field(&Draft::username)->field()->placeholderText(), QStringLiteral("user"));
        const QStringList texts = pane->shownTexts();
        QVERIFY(texts.contains(localized(QStringLiteral("label.asked_on_connect"))));
        QVERIFY(texts.contains(localized(QStringLiteral("manual.footer"))));
        QVERIFY(texts.contains(localized(QStringLiteral("label.group_hint"))));
        // Export and remove need a network that is already stored, so a new draft has neither row.
        QVERIFY(!pane->exportRow());
        QVERIFY(!pane->removeBlock());
    }

    void ikev2WithAKeyAndBack() {
        PanelRig rig;
        rig.model.openManual();
        PaneWindow<ManualPane> window(rig);
        QVERIFY(window.exposed());
        pick(window.pane()->protocolPicker(), QStringLiteral("ikev2"));
        QCOMPARE(rig.model.manual().proto, QStringLiteral("ikev2"));
        // This pointer is to the pane and outlives its rebuilds; the fields do not, so each is
        // asked for again through it.
        ManualPane *pane = window.pane();
        QVERIFY(!pane->field(&Draft::port));
        QVERIFY(!pane->field(&Draft::group));
        QVERIFY(pane->field(&Draft::remoteID));
        // The remote id's placeholder shows the example host while the server is empty and follows
        // the server once typed, here to gw.office.test.
        QCOMPARE(pane->field(&Draft::remoteID)->field()->placeholderText(),
                 QString::fromLatin1(ManualPane::kExampleHost));
        type(pane, &Draft::host, QStringLiteral("gw.office.test"));
        QCOMPARE(pane->field(&Draft::remoteID)->field()->placeholderText(), QStringLiteral("gw.office.test"));
        QCOMPARE(pane->methodPicker()->options().size(), 3);
        pick(pane->methodPicker(), QStringLiteral("psk"));
        QVERIFY(pane->field(&Draft::psk));
        QVERIFY(pane->field(&Draft::psk)->secure());
        // With a key the user name is optional, and the placeholder says so; for a new SSL network
        // it reads user instead.
        QCOMPARE(pane->field(&Draft::username)->field()->placeholderText(),
                 localized(QStringLiteral("label.optional")));
        // Blanks inside a key are part of it and must reach the draft unchanged.
        type(pane, &Draft::psk, QStringLiteral("k e y"));
        QCOMPARE(rig.model.manual().psk, QStringLiteral("k e y"));
        // The hint and the footer are one text with a line break between them, so looking for
        // either alone in the list would find nothing.
        QVERIFY(pane->shownTexts().contains(localized(QStringLiteral("label.psk_hint")) + u'\n' +
                                            localized(QStringLiteral("manual.footer"))));
        pick(pane->protocolPicker(), QStringLiteral("ssl"));
        // SSL has no key method, so the choice falls back to password. The key typed before stays
        // in the draft although its row is gone.
        QCOMPARE(rig.model.manual().auth, QStringLiteral("password"));
        QCOMPARE(rig.model.manual().psk, QStringLiteral("k e y"));
        QVERIFY(!pane->field(&Draft::psk));
        QCOMPARE(pane->methodPicker()->options().size(), 2);
    }

    void theFieldTypedInKeepsTheKeyboardAcrossARebuild() {
        PanelRig rig;
        rig.model.openManual();
        PaneWindow<ManualPane> window(rig);
        QVERIFY(window.exposed());
        window.window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window.window()));
        FormField *before = window.pane()->field(&Draft::host);
        before->field()->setFocus();
        QTRY_VERIFY(before->field()->hasFocus());
        // Another protocol has other rows: the pane is made again while the server field has the keyboard.
        rig.model.setManualField(&Draft::proto, QStringLiteral("ikev2"));
        // The change was made through the model and not by a click, which could have moved the
        // focus. The new field is there at once; only its focus is waited for.
        FormField *after = window.pane()->field(&Draft::host);
        QVERIFY(after && after != before);
        QTRY_VERIFY(after->field()->hasFocus());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("gw"));
        QCOMPARE(rig.model.manual().host, QStringLiteral("gw"));
    }

    // The meaning of secret depends on auth: it is the key for psk and the file's password for a
    // certificate. For the password method it stays empty, as that password is not part of the
    // draft's input here.
    void addNetworks_data() {
        QTest::addColumn<QString>("proto");
        QTest::addColumn<QString>("auth");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("secret");
        QTest::newRow("ssl, password") << "ssl"
                                       << "password"
                                       << ""
                                       << "";
        QTest::newRow("ikev2, pre-shared key") << "ikev2"
                                               << "psk"
                                               << ""
                                               << "shared-key";
        QTest::newRow("ikev2, certificate") << "ikev2"
                                            << "certificate" << certificate("client.p12") << "s3cret";
        QTest::newRow("ikev2, older certificate")
            << "ikev2"
            << "certificate" << certificate("client-legacy.p12") << "old-pass";
    }
    void addNetworks() {
        QFETCH(QString, proto);
        QFETCH(QString, auth);
        QFETCH(QString, file);
        QFETCH(QString, secret);
        PanelRig rig;
        QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork())));
        rig.model.openManual();
        PaneWindow<ManualPane> window(rig);
        // The header is a window of its own on the same model. Typing in the pane must therefore
        // enable its Save through the model, as the two widgets do not know each other here.
        HeaderBar header(rig.model);
        header.show();
        QVERIFY(window.exposed());
        type(window.pane(), &Draft::name, QStringLiteral("Office"));
        type(window.pane(), &Draft::host, QStringLiteral(" VPN.Office.test "));
        // The protocol has to come before the method: a new draft starts with SSL, where pick
        // would find no psk segment and fail.
        pick(window.pane()->protocolPicker(), proto);
        pick(window.pane()->methodPicker(), auth);
        type(window.pane(), &Draft::username, QStringLiteral("ada"));
        QAbstractButton *save = header.saveButton();
        QVERIFY(save);
        if (auth == QLatin1String("psk")) {
            QVERIFY2(!save->isEnabled(), "no key yet");
            type(window.pane(), &Draft::psk, secret);
        }
        if (auth == QLatin1String("certificate")) {
            QVERIFY2(!save->isEnabled(), "no file yet");
            window.dialogs.openAnswer = file;
            click(window.pane()->certificateRow());
            // The rows for the file's password come once the file is chosen, so the hint is waited
            // for before typing. The texts are joined because the hint may share its text with
            // another, as the key's hint does with the footer.
            QTRY_VERIFY(window.pane()->shownTexts().join(u'|').contains(
                localized(QStringLiteral("label.cert_hint"))));
            type(window.pane(), &Draft::certPassword, secret);
        }
        QVERIFY(save->isEnabled());
        click(save);
        const auto sent = rig.service.waitForRequest(QStringLiteral("networks.add_manual"));
        QVERIFY(sent);
        // The server was typed as VPN.Office.test with a blank on either side; the request must
        // carry it trimmed and in lower case.
        QCOMPARE(sent->params.value(QStringLiteral("host")).toString(), QStringLiteral("vpn.office.test"));
        QCOMPARE(sent->params.value(QStringLiteral("protocol")).toString(), proto);
        QCOMPARE(sent->params.value(QStringLiteral("auth")).toString(), auth);
        if (auth == QLatin1String("psk"))
            QCOMPARE(sent->params.value(QStringLiteral("psk")).toString(), secret);
        // The file travels as base64 and is decoded here to compare its bytes with the original,
        // so a damaged or converted certificate would show. The rows without a file skip this.
        if (!file.isEmpty())
            QCOMPARE(QByteArray::fromBase64(
                         sent->params.value(QStringLiteral("cert_p12_b64")).toString().toLatin1()),
                     readAll(file));
        QTRY_COMPARE(rig.model.pane(), AppModel::Pane::status);
        // The draft outlives the pane, so the key and the certificate's password must be gone from
        // it once the network is saved.
        QVERIFY(rig.model.manual().psk.isEmpty());
        QVERIFY(rig.model.manual().certPassword.isEmpty());
    }

    void wrongCertificatePasswordIsShown() {
        PanelRig rig;
        QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork())));
        rig.model.openManual();
        PaneWindow<ManualPane> window(rig);
        QVERIFY(window.exposed());
        type(window.pane(), &Draft::name, QStringLiteral("Office"));
        type(window.pane(), &Draft::host, QStringLiteral("vpn.office.test"));
        pick(window.pane()->methodPicker(), QStringLiteral("certificate"));
        window.dialogs.openAnswer = certificate("client.p12");
        click(window.pane()->certificateRow());
        type(window.pane(), &Draft::certPassword, QStringLiteral("wrong"));
        // Save is called on the model directly, so this check does not depend on the header or on
        // whether its button is enabled.
        rig.model.saveManualNetwork();
        QTRY_VERIFY(window.pane()->shownTexts().contains(localized(QStringLiteral("label.cert_invalid"))));
        // After the fence, a count of zero means the wrong password stopped the save before
        // anything was sent to the service.
        fence(rig);
        QCOMPARE(rig.service.requestCount(QStringLiteral("networks.add_manual")), 0);
    }

    void editExportImportAndRemove() {
        PanelRig rig;
        const QJsonObject record = manualRecord(QStringLiteral("ssl"), QStringLiteral("password"));
        QVERIFY(rig.up(
            snapshotWith(QStringLiteral("disconnected"), 1, QJsonArray{oneNetwork().first(), record})));
        const QString exported =
            QStringLiteral(R"({"kind":"manual","name":"Office","host":"vpn.office.test","port":443})");
        rig.service.setReply(QStringLiteral("networks.export_manual"),
                             ScriptedReply::withResult(QJsonObject{{"text", exported}}));
        // This reply is a plain string on purpose: the import further down must open the editor
        // even when the service returns no object.
        rig.service.setReply(QStringLiteral("networks.parse_manual"),
                             ScriptedReply::withResult(QJsonValue(QStringLiteral("not an object"))));
        rig.model.editManualNetwork(record);
        PaneWindow<ManualPane> window(rig);
        QVERIFY(window.exposed());
        QVERIFY(!window.pane()->hintCard());
        QCOMPARE(window.pane()->field(&Draft::host)->text(), QStringLiteral("vpn.office.test"));

        QTemporaryDir dir;
        window.dialogs.answer = dir.filePath(QStringLiteral("Office.zk4vpn"));
        click(window.pane()->exportRow());
        // The file is read again at each try until it holds the exported text, since it is written
        // only after the service has replied.
        QTRY_COMPARE(readAll(*window.dialogs.answer), exported.toUtf8());
        QCOMPARE(window.dialogs.asked.first().suggestedName, QStringLiteral("Office.zk4vpn"));

        // Imported again through the enrolment pane: the editor opens filled from the file.
        rig.model.openEnroll(QString());
        // A second PaneWindow puts its own dialogs and confirmation into the model in place of the
        // first one's. That is why the file to open is set on enroll and not on window.
        PaneWindow<EnrollPane> enroll(rig);
        QVERIFY(enroll.exposed());
        enroll.dialogs.openAnswer = *window.dialogs.answer;
        click(enroll.pane()->chooseFileButton());
        QTRY_COMPARE(rig.model.pane(), AppModel::Pane::manual);
        QCOMPARE(rig.model.manual().host, QStringLiteral("vpn.office.test"));
        // An imported file makes a new draft. An id left over from the network edited before would
        // turn the import into a change of that network.
        QVERIFY(rig.model.manualEditID().isEmpty());

        // The confirmation goes back to the first window's double, whose answers and questions are
        // checked below.
        rig.model.confirmDialog = &window.confirm;
        rig.model.editManualNetwork(record);
        QTRY_VERIFY(window.pane()->removeBlock());
        TitleRowButton *remove = window.pane()->removeBlock()->button();
        QVERIFY(remove->isEnabled());
        window.confirm.answer = false;
        // Declining must ask exactly once and leave the editor open; the same click with the other
        // answer then removes the network.
        click(remove);
        QCOMPARE(window.confirm.asked.size(), 1);
        QCOMPARE(rig.model.pane(), AppModel::Pane::manual);
        window.confirm.answer = true;
        click(window.pane()->removeBlock()->button());
        const auto removed = rig.service.waitForRequest(QStringLiteral("networks.remove_manual"));
        QVERIFY(removed);
        QCOMPARE(removed->params.value(QStringLiteral("id")).toString(), QStringLiteral("prof-man-0001"));
        // No wait is needed: when the remove request has arrived, the model must already be back
        // on the status pane.
        QCOMPARE(rig.model.pane(), AppModel::Pane::status);
    }
};

ZK4_TEST_MAIN_WITH(QApplication, tst_ManualPane)
#include "tst_manual_pane.moc"
