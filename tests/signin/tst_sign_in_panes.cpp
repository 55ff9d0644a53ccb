/*
 * Drives the login form and the trust question from the service's side to the widgets and back. A
 * SignInRig feeds snapshots and events to the model, the model decides which pane is up, and
 * clicks on that pane come back as requests that the scripted service records. The form tests
 * serve a status, start up and push a state, in that order, before they push a form event;
 * askTrust takes the matching steps for the trust question. The caption table and the glyph test
 * need no rig, since they call static functions directly.
 */
#include "doubles/test_home.h"
#include "shell/form_field.h"
#include "shell/menu_row.h"
#include "shell/primary_button.h"
#include "shell/row.h"
#include "shell/switch_toggle.h"
#include "sign_in_rig.h"
#include "signin/icon_pill.h"
#include "signin/login_form_pane.h"
#include "signin/trust_pane.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>

using namespace std::chrono_literals;

namespace {

// A snapshot whose selected network is a manual one (forms and trust questions come for those).
QJsonObject manualSnapshot(const QString &state, qint64 seq) {
    QJsonObject s = snapshot(state, seq);
    // Replaces any network list the snapshot already has, so this manual network is the only one.
    // The tests rely on its values: ann fills the username field, man-1234567890 is the id sent
    // with networks.trust_manual, and vpn.lab appears in the trust pane's text.
    s.insert(QStringLiteral("networks"),
             QJsonArray{QJsonObject{{QStringLiteral("profile_id"), QStringLiteral("man-1234567890")},
                                    {QStringLiteral("source"), QStringLiteral("manual")},
                                    {QStringLiteral("org_name"), QStringLiteral("Lab")},
                                    {QStringLiteral("user"), QStringLiteral("ann")},
                                    {QStringLiteral("selected"), true},
                                    {QStringLiteral("manual"),
                                     QJsonObject{{QStringLiteral("host"), QStringLiteral("vpn.lab")}}}}});
    return s;
}

// Builds one field of a form event. The entries of more go in after name and type, so a key given
// twice takes its value from more.
QJsonObject field(const QString &name, const QString &type, const QJsonObject &more = {}) {
    QJsonObject f{{QStringLiteral("name"), name}, {QStringLiteral("type"), type}};
    for (auto it = more.begin(); it != more.end(); ++it)
        f.insert(it.key(), it.value());
    return f;
}

// Each event carries form id 42, which lets newFormWithTheSameIdGetsNewRows send two different
// forms under one id. Without an error text the key is left out altogether, not sent as an empty
// string.
QJsonObject formEvent(const QString &kind, const QJsonArray &fields, const QString &error = QString()) {
    QJsonObject form{{QStringLiteral("form_id"), 42}, {QStringLiteral("fields"), fields}};
    if (!error.isEmpty()) form.insert(QStringLiteral("error"), error);
    return {{QStringLiteral("kind"), kind}, {QStringLiteral("form"), form}};
}

// Keeps the order of pane.rows() but skips rows of other types, so an index into the result counts
// only rows of type T. qobject_cast accepts subclasses of T as well.
template<class T> QList<T *> rowsOf(const LoginFormPane &pane) {
    QList<T *> found;
    for (QWidget *row : pane.rows())
        if (auto *typed = qobject_cast<T *>(row)) found << typed;
    return found;
}

} // namespace

class tst_SignInPanes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void captions_data();
    void captions();
    void formWithAnErrorShowsThePaneAndSubmitsTypedValues();
    void selectFieldIsAReadOnlyRow();
    void newFormWithTheSameIdGetsNewRows();
    void secondFactorFormHasNoRememberRow();
    void trustPaneTrustsOnceAndConnects();
    void giveUpWinsOverALateTrustReply();
    void trustPaneTexts();
    void pillGlyphOnTheGrid();
};

void tst_SignInPanes::captions_data() {
    QTest::addColumn<QJsonObject>("field");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("placeholder");
    // Eight bullets are the placeholder expected for password fields, whatever their caption is.
    const QString bullets(8, QChar(0x2022));
    QTest::newRow("username") << field("username", "text") << "credentials"
                              << "label.username"
                              << "user";
    QTest::newRow("Username: caption ignores case, placeholder does not")
        << field("UserName", "text") << "credentials"
        << "label.username"
        << "label.if_server_asks";
    QTest::newRow("password") << field("password", "password") << "credentials"
                              << "label.password" << bullets;
    QTest::newRow("password of a second-factor form") << field("code", "password") << "second_factor"
                                                      << "label.otp" << bullets;
    // The form's kind is credentials here, so the one-time code caption can come only from the
    // field's own flag. The row above is the reverse: no flag, but a second_factor form.
    QTest::newRow("second_auth flag")
        << field("pin", "password", {{"flags", QJsonObject{{"second_auth", true}}}}) << "credentials"
        << "label.otp" << bullets;
    // The end of the label is cleaned before use: "Domain: " loses its space and its colon and
    // becomes "Domain".
    QTest::newRow("label with colon and space")
        << field("dom", "text", {{"label", "Domain: "}}) << "credentials"
        << "Domain"
        << "label.if_server_asks";
    // Nothing is left of this label once the colon is gone, so the caption falls back to the
    // field's name in lower case: Realm becomes realm.
    QTest::newRow("label only a colon: the name") << field("Realm", "text", {{"label", ":"}}) << "credentials"
                                                  << "realm"
                                                  << "label.if_server_asks";
    QTest::newRow("token type is plain text") << field("tok", "token", {{"label", "Token"}}) << "credentials"
                                              << "Token"
                                              << "label.if_server_asks";
}

void tst_SignInPanes::captions() {
    QFETCH(QJsonObject, field);
    QFETCH(QString, kind);
    QFETCH(QString, caption);
    QFETCH(QString, placeholder);
    // Expected texts that start with "label." are keys to look up in the current language. The
    // others, such as user, Domain or the bullets, are compared as they stand.
    const auto text = [](const QString &key) {
        return key.startsWith(QLatin1String("label.")) ? localized(key) : key;
    };
    QCOMPARE(LoginFormPane::fieldCaption(field, kind), text(caption));
    QCOMPARE(LoginFormPane::fieldPlaceholder(field), text(placeholder));
}

void tst_SignInPanes::formWithAnErrorShowsThePaneAndSubmitsTypedValues() {
    SignInRig rig;
    rig.serveStatus(manualSnapshot(QStringLiteral("authenticating"), 1));
    QVERIFY(rig.startUp());
    QVERIFY(rig.pushState(manualSnapshot(QStringLiteral("authenticating"), 1)));
    // The four fields cover the cases told apart below: a name that is filled in from the network,
    // two secure fields that the user must fill, and a token that may stay empty.
    QVERIFY(
        rig.pushEvent(QStringLiteral("form"),
                      formEvent(QStringLiteral("credentials"),
                                {field("username", "text"), field("password", "password"),
                                 field("pin", "password", {{"flags", QJsonObject{{"second_auth", true}}}}),
                                 field("tok", "token", {{"label", "Token"}})},
                                QStringLiteral("Wrong password, try again"))));
    // The event reaches the model through the event loop, so its effect is awaited. The model's
    // choice and the widget on show are checked separately, and the cast below relies on the
    // second check.
    QTRY_COMPARE(rig.model.pane(), AppModel::Pane::login);
    QTRY_VERIFY(qobject_cast<LoginFormPane *>(rig.panes->current()));
    auto *pane = qobject_cast<LoginFormPane *>(rig.panes->current());
    QCOMPARE(pane->message(), QStringLiteral("Wrong password, try again"));
    const QList<FormField *> fields = rowsOf<FormField>(*pane);
    QCOMPARE(fields.size(), 4);
    QCOMPARE(fields.at(0)->text(), QStringLiteral("ann")); // the network's user name
    QVERIFY(fields.at(1)->secure() && fields.at(2)->secure() && !fields.at(3)->secure());
    // isVisibleTo asks whether the switch would show if the pane did, so the result does not
    // depend on the window being on screen.
    QVERIFY(pane->rememberSwitch()->isVisibleTo(pane));
    // Both password fields hold Connect back while they are empty. The username already holds ann,
    // and the token stays empty to the end without blocking the button.
    QVERIFY(!pane->connectButton()->isEnabled());

    fields.at(1)->field()->setFocus();
    // The space inside the value shows that typed text is neither cut nor trimmed on its way to
    // the reply.
    QTest::keyClicks(fields.at(1)->field(), QStringLiteral("pa ss"));
    QVERIFY(!pane->connectButton()->isEnabled()); // the second password field is still empty
    QTest::keyClicks(fields.at(2)->field(), QStringLiteral("123456"));
    QVERIFY(pane->connectButton()->isEnabled());
    QTest::mouseClick(pane->rememberSwitch(), Qt::LeftButton);
    // The switch changes the pending form question at once, before Connect is clicked.
    QVERIFY(rig.model.formAsk()->remember);
    QTest::mouseClick(pane->connectButton(), Qt::LeftButton);
    const auto reply = rig.service.waitForRequest(QStringLiteral("form.reply"));
    QVERIFY(reply);
    const QJsonObject values = reply->params.value(QStringLiteral("values")).toObject();
    QCOMPARE(values.value(QStringLiteral("username")).toString(), QStringLiteral("ann"));
    QCOMPARE(values.value(QStringLiteral("password")).toString(), QStringLiteral("pa ss"));
    QCOMPARE(values.value(QStringLiteral("pin")).toString(), QStringLiteral("123456"));
    // toString gives an empty string for a missing key too, so this holds whether the untouched
    // token is sent empty or left out.
    QCOMPARE(values.value(QStringLiteral("tok")).toString(), QString());
    // The password goes to the service in form.reply but must not show up in the UI log.
    QVERIFY(!uiLogText().contains(QStringLiteral("pa ss")));
}

void tst_SignInPanes::selectFieldIsAReadOnlyRow() {
    SignInRig rig;
    rig.serveStatus(manualSnapshot(QStringLiteral("authenticating"), 1));
    QVERIFY(rig.startUp());
    QVERIFY(rig.pushState(manualSnapshot(QStringLiteral("authenticating"), 1)));
    // Both fields offer the same three choices but mark the current one in different ways: group
    // by position, where 1 counted from zero is guests, and realm by the value lab.
    const QJsonArray choices{QJsonObject{{"name", "staff"}}, QJsonObject{{"name", "guests"}},
                             QJsonObject{{"name", "lab"}}};
    QVERIFY(rig.pushEvent(
        QStringLiteral("form"),
        formEvent(QStringLiteral("credentials"),
                  {field("group", "select", {{"label", "Group:"}, {"choices", choices}, {"selected", 1}}),
                   field("realm", "select", {{"choices", choices}, {"value", "lab"}})})));
    QTRY_VERIFY(qobject_cast<LoginFormPane *>(rig.panes->current()));
    auto *pane = qobject_cast<LoginFormPane *>(rig.panes->current());
    // rowsOf<Row> would also return subclasses of Row, so the absence of menu rows needs a check
    // of its own.
    QVERIFY(rowsOf<MenuRow>(*pane).isEmpty());
    const QList<Row *> selects = rowsOf<Row>(*pane);
    QCOMPARE(selects.size(), 2);
    QCOMPARE(selects.at(0)->key(), QStringLiteral("Group:"));   // the label as given
    QCOMPARE(selects.at(0)->value(), QStringLiteral("guests")); // the service's choice, from "selected"
    QCOMPARE(selects.at(1)->key(), QStringLiteral("realm"));    // no label: the name
    QCOMPARE(selects.at(1)->value(), QStringLiteral("lab"));    // from "value"
    QVERIFY(!selects.at(0)->hasChevron());
    // Nothing in a row takes the focus or a click that could change it.
    for (Row *row : selects)
        for (QWidget *part : row->findChildren<QWidget *>())
            QCOMPARE(part->focusPolicy(), Qt::NoFocus);
    QVERIFY(pane->connectButton()->isEnabled()); // selects never hold Connect back
    QTest::mouseClick(pane->connectButton(), Qt::LeftButton);
    const auto reply = rig.service.waitForRequest(QStringLiteral("form.reply"));
    QVERIFY(reply);
    // Both values are sent although the user touched nothing. The whole object is compared, so an
    // extra key would fail as well.
    QCOMPARE(reply->params.value(QStringLiteral("values")).toObject(),
             QJsonObject({{QStringLiteral("group"), QStringLiteral("guests")},
                          {QStringLiteral("realm"), QStringLiteral("lab")}}));
}

void tst_SignInPanes::newFormWithTheSameIdGetsNewRows() {
    SignInRig rig;
    rig.serveStatus(manualSnapshot(QStringLiteral("authenticating"), 1));
    QVERIFY(rig.startUp());
    QVERIFY(rig.pushState(manualSnapshot(QStringLiteral("authenticating"), 1)));
    QVERIFY(rig.pushEvent(QStringLiteral("form"),
                          formEvent(QStringLiteral("credentials"),
                                    {field("username", "text"), field("password", "password")})));
    QTRY_VERIFY(qobject_cast<LoginFormPane *>(rig.panes->current()));
    auto *pane = qobject_cast<LoginFormPane *>(rig.panes->current());
    QCOMPARE(rowsOf<FormField>(*pane).size(), 2);
    // The service asks again under the same id, now for a one-time code alone.
    QVERIFY(rig.pushEvent(QStringLiteral("form"),
                          formEvent(QStringLiteral("second_factor"), {field("code", "password")})));
    // The pane is already up from the first form, so waiting for the pane would prove nothing. The
    // kind of the pending question is what tells that the second form has arrived.
    QTRY_COMPARE(rig.model.formAsk()->kind, QStringLiteral("second_factor"));
    // The pane object is kept and only its rows are replaced, so the pointer taken before the
    // second form is still the current one.
    QCOMPARE(rig.panes->current(), pane);
    const QList<FormField *> fields = rowsOf<FormField>(*pane);
    // One row instead of two shows that the rows follow the new form even though its id, 42, is
    // the same as before.
    QCOMPARE(fields.size(), 1);
    // The row carries the name of its form field in this property, so an old row with a changed
    // caption would not pass.
    QCOMPARE(fields.at(0)->property("fieldName").toString(), QStringLiteral("code"));
    QCOMPARE(fields.at(0)->label(), localized(QStringLiteral("label.otp")));
}

void tst_SignInPanes::secondFactorFormHasNoRememberRow() {
    SignInRig rig;
    rig.serveStatus(manualSnapshot(QStringLiteral("authenticating"), 1));
    QVERIFY(rig.startUp());
    QVERIFY(rig.pushState(manualSnapshot(QStringLiteral("authenticating"), 1)));
    QVERIFY(rig.pushEvent(QStringLiteral("form"),
                          formEvent(QStringLiteral("second_factor"), {field("code", "password")})));
    QTRY_VERIFY(qobject_cast<LoginFormPane *>(rig.panes->current()));
    auto *pane = qobject_cast<LoginFormPane *>(rig.panes->current());
    // The switch object exists for this form too, but it is hidden, unlike on a credentials form.
    QVERIFY(!pane->rememberSwitch()->isVisibleTo(pane));
    QVERIFY(pane->message().isEmpty());
    QTest::mouseClick(pane->cancelButton(), Qt::LeftButton);
    // Cancel does more than close the pane: it asks the service to disconnect, and the model goes
    // back to the status pane.
    QVERIFY(rig.waitForRequests(QStringLiteral("disconnect"), 1));
    QCOMPARE(rig.model.pane(), AppModel::Pane::status);
}

namespace {

// Brings the trust question up for a manual network whose server changed.
bool askTrust(SignInRig &rig, const QString &digest) {
    const QJsonObject manual = manualSnapshot(QStringLiteral("disconnected"), 1);
    rig.serveStatus(manual);
    if (!rig.startUp() || !rig.pushState(manual)) return false;
    // The refusal of this connect leads the model to probe the server, and the fingerprint from
    // the probe becomes the question in the pane. Both replies are set up before connect() is
    // called, so neither request can come too early.
    rig.service.queueReply(QStringLiteral("connect"),
                           ScriptedReply::withError(-32000, QStringLiteral("untrusted"),
                                                    QStringLiteral("SVC-SERVER-UNTRUSTED")));
    rig.service.setReply(QStringLiteral("networks.probe_manual"),
                         ScriptedReply::withResult(QJsonObject{{QStringLiteral("fingerprint"), digest}}));
    rig.model.connect();
    // True means that the trust pane is the current one, so callers that check the result can use
    // the cast pointer straight away. The wait is needed because the refusal, the probe and the
    // change of pane pass through the event loop.
    return QTest::qWaitFor([&rig] { return qobject_cast<TrustPane *>(rig.panes->current()) != nullptr; },
                           5000);
}

} // namespace

void tst_SignInPanes::trustPaneTrustsOnceAndConnects() {
    SignInRig rig;
    // Sixteen hex digits repeated four times make 64, the length of a SHA-256 digest in hex. The
    // trust button needs a whole digest to be enabled.
    const QString digest = QStringLiteral("0123456789abcdef").repeated(4);
    QVERIFY(askTrust(rig, digest));
    auto *pane = qobject_cast<TrustPane *>(rig.panes->current());
    // The reply is held back for 300 ms so that the second click and the direct call to the model
    // fall while the first request is still open.
    rig.service.setReply(QStringLiteral("networks.trust_manual"),
                         ScriptedReply::withResult(QJsonObject{}).delayed(300ms));
    QTest::mouseClick(pane->trustButton(), Qt::LeftButton);
    QVERIFY(!pane->trustButton()->isEnabled());
    QTest::mouseClick(pane->trustButton(), Qt::LeftButton); // disabled: ignored
    rig.model.trustServer();                                // and the model keeps one request too
    const auto trust = rig.service.waitForRequest(QStringLiteral("networks.trust_manual"));
    QVERIFY(trust);
    // The fingerprint sent is the one the probe returned, so the service is told to accept exactly
    // the digest that the question was about.
    QCOMPARE(trust->params, QJsonObject({{QStringLiteral("id"), QStringLiteral("man-1234567890")},
                                         {QStringLiteral("fingerprint"), digest}}));
    // The first connect is the one refused in askTrust; the second follows the trust reply without
    // another click.
    QVERIFY(rig.waitForRequests(QStringLiteral("connect"), 2));
    // A stray second trust request or third connect gets time to arrive before the exact counts
    // are taken.
    QTest::qWait(400);
    QCOMPARE(rig.service.requests(QStringLiteral("networks.trust_manual")).size(), 1);
    QCOMPARE(rig.service.requests(QStringLiteral("connect")).size(), 2);
    QCOMPARE(rig.model.pane(), AppModel::Pane::status);
}

void tst_SignInPanes::giveUpWinsOverALateTrustReply() {
    SignInRig rig;
    // Two letters repeated 32 times make 64 hex digits again, so the trust button can be clicked.
    QVERIFY(askTrust(rig, QStringLiteral("ab").repeated(32)));
    auto *pane = qobject_cast<TrustPane *>(rig.panes->current());
    rig.service.setReply(QStringLiteral("networks.trust_manual"),
                         ScriptedReply::withResult(QJsonObject{}).delayed(500ms));
    QTest::mouseClick(pane->trustButton(), Qt::LeftButton);
    // The request must be out before the user gives up, otherwise there would be no late reply to
    // ignore.
    QVERIFY(rig.service.waitForRequest(QStringLiteral("networks.trust_manual")));
    QVERIFY(pane->giveUpButton()->isEnabled()); // giving up stays possible while the reply is out
    QTest::mouseClick(pane->giveUpButton(), Qt::LeftButton);
    // Checked without waiting: the click itself moves the model to the status pane, long before
    // the 500 ms reply.
    QCOMPARE(rig.model.pane(), AppModel::Pane::status);
    // The log line proves that the late reply came in and was dropped. Without this wait the count
    // below could pass merely because the reply was still on its way.
    QTRY_VERIFY_WITH_TIMEOUT(
        uiLogText().contains(QStringLiteral("networks.trust_manual after the user gave up")), 3000);
    // Leaves time for a connect that might still follow the late reply.
    QTest::qWait(200);
    QCOMPARE(rig.service.requests(QStringLiteral("connect")).size(), 1); // only the first, refused one
}

void tst_SignInPanes::trustPaneTexts() {
    SignInRig rig;
    QVERIFY(askTrust(rig, QStringLiteral("abcdefghij")));
    auto *pane = qobject_cast<TrustPane *>(rig.panes->current());
    QCOMPARE(pane->title(), localized(QStringLiteral("trust.unknown_server")));
    QCOMPARE(pane->subLine(), localized(QStringLiteral("trust.unknown_server_sub"),
                                        {{QStringLiteral("host"), QStringLiteral("vpn.lab")}}));
    // The digest is shown in groups of four, and the last group may be shorter: the ten characters
    // abcdefghij become abcd efgh ij.
    QCOMPARE(pane->fingerprint(), QStringLiteral("SHA-256 abcd efgh ij"));
    QVERIFY(!pane->trustButton()->isEnabled()); // not a whole SHA-256 digest
}

void tst_SignInPanes::pillGlyphOnTheGrid() {
    // At 24 by 24 every corner of the outline falls on a whole coordinate.
    for (const IconPill::Icon icon : {IconPill::Icon::close, IconPill::Icon::external}) {
        const QPainterPath path = IconPill::glyphPath(icon, QRectF(0, 0, 24, 24));
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            // Curve elements are skipped, because their control points need not lie on the grid.
            if (e.type != QPainterPath::MoveToElement && e.type != QPainterPath::LineToElement) continue;
            // qFuzzyCompare measures relative to its arguments and is of no use against 0, so 1 is
            // added to both sides. A coordinate of 4.5 rounds to 5, and 5.5 against 6 fails.
            QVERIFY2(qFuzzyCompare(e.x + 1, std::round(e.x) + 1) &&
                         qFuzzyCompare(e.y + 1, std::round(e.y) + 1),
                     qPrintable(QStringLiteral("%1,%2").arg(e.x).arg(e.y)));
        }
    }
    // The glyph spans 4 to 20 on both axes, which is 16 units centred in the 24 of the box.
    const QRectF box = IconPill::glyphPath(IconPill::Icon::external, QRectF(0, 0, 24, 24)).boundingRect();
    QCOMPARE(box, QRectF(4, 4, 16, 16));
}

ZK4_SIGN_IN_TEST_MAIN(tst_SignInPanes)
#include "tst_sign_in_panes.moc"
