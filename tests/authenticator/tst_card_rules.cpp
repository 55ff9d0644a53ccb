// The card views' decisions, as pure functions over card entries: which rows and buttons a card shows,
// the colours of its controls and boxes, the shake, the countdown arc, the badge and the shortened site.

#include "authenticator/card_button.h"
#include "authenticator/card_view.h"
#include "authenticator/countdown_ring.h"
#include "authenticator/digit_entry.h"
#include "authenticator/org_badge.h"
#include "authenticator/outcome_block.h"
#include "authenticator/reauth_layout.h"
#include "authenticator/sign_in_layout.h"
#include "authenticator/site_label.h"
#include "doubles/test_home.h"
#include "shell/kit_font.h"
#include "support/localization.h"

#include <QApplication>
#include <QJsonArray>

using Row = SignInLayout::Row;
using Button = ReauthLayout::Button;
// Qt Test keeps each table cell in a QVariant, so a type used in addColumn() and QFETCH() has to
// be known to the meta-type system. These types are not built in; without the declarations the
// tables below would not compile.
Q_DECLARE_METATYPE(QList<SignInLayout::Row>)
Q_DECLARE_METATYPE(QList<ReauthLayout::Button>)
Q_DECLARE_METATYPE(ThemeRole)

namespace {

// The fixed moment that card times are counted from. signInRows() also hands it to rowsFor() as
// the current time, so the countdown row never depends on when the test runs.
const QDateTime kNow(QDate(2026, 3, 14), QTime(9, 0), Qt::UTC);

// The three stages a table can ask for. entry() turns them into the two flags busy and finished,
// and open sets neither. The tables hold them as int, which spares the enum a meta-type
// declaration of its own.
enum class State { open, busy, finished };

// A card asked 10 s ago that expires in 110 s.
CardEntry entry(const QString &type, const QJsonObject &extra = {},
                const QString &signer = QStringLiteral("service"), State state = State::open) {
    // The smallest card the tests need: an id, a type, an expiry 110 s after kNow and a context
    // whose time lies 10 s before it.
    QJsonObject card{{QStringLiteral("card_id"), QStringLiteral("c1")},
                     {QStringLiteral("type"), type},
                     {QStringLiteral("expires_at"), kNow.addSecs(110).toString(Qt::ISODate)},
                     {QStringLiteral("context"),
                      QJsonObject{{QStringLiteral("time"), kNow.addSecs(-10).toString(Qt::ISODate)}}}};
    // The keys of extra go in last and win over the ones above. A key is replaced whole, not
    // merged: an extra "context" holding only an org drops the time set above.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        card.insert(it.key(), it.value());
    CardEntry e(card, signer);
    // At most one of the two flags is set, because they come from a single State value; a card
    // that is busy and finished at once cannot be built here.
    e.busy = state == State::busy;
    e.finished = state == State::finished;
    return e;
}

// Builds the extra part for entry(): challenge("type", {{"digits", 6}}) gives {"challenge":
// {"digits": 6, "kind": "type"}}. The kind is inserted after the copy of more, so it wins over a
// "kind" in there. Keys that belong to the card itself, such as "policy", must be added to the
// returned object instead.
QJsonObject challenge(const QString &kind, const QJsonObject &more = {}) {
    QJsonObject c = more;
    c.insert(QStringLiteral("kind"), kind);
    return {{QStringLiteral("challenge"), c}};
}

} // namespace

// Qt Test runs each private slot as a test, and a slot named x_data first fills the table for x,
// which then runs once per row. The tests call static functions of the views with a hand-made
// entry or plain values; only siteShortenedInTheMiddle() makes a widget, and it is never shown. No
// model or service takes part, so a failure here points at a rule and not at timing.
class tst_CardRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void signInRows_data();
    void signInRows();
    void onlyLoginUsesTheSignInLayout();
    void locationNoteNeedsTheBool_data();
    void locationNoteNeedsTheBool();
    void headerName_data();
    void headerName();
    void reauthButtons_data();
    void reauthButtons();
    void approveWaitsForAllDigits();
    void buttonColours();
    void boxOutline_data();
    void boxOutline();
    void shakeOffset_data();
    void shakeOffset();
    void countdownArc_data();
    void countdownArc();
    void badgeLetter_data();
    void badgeLetter();
    void siteShortenedInTheMiddle();
    void outcomeTones();
};

// The values of a row must be streamed in the order of the columns, with the same types, or Qt
// Test stops on a type mismatch. The order inside "rows" counts too, since the lists are compared
// element by element from the top of the card down.
void tst_CardRules::signInRows_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QJsonObject>("extra");
    QTest::addColumn<QString>("signer");
    QTest::addColumn<int>("state");
    QTest::addColumn<QList<Row>>("rows");
    // The rows that open the card in each state. The web sign-in below spells out its whole list,
    // although it starts with the same three.
    const QList<Row> top{Row::header, Row::question, Row::platformTime};
    QTest::newRow("yes or no, open") << "login" << challenge(QStringLiteral("yesno")) << "service"
                                     << int(State::open)
                                     << top + QList<Row>{Row::countdown, Row::prompt, Row::approve,
                                                         Row::reject};
    QTest::newRow("number, open") << "login" << challenge(QStringLiteral("type")) << "service"
                                  << int(State::open)
                                  << top + QList<Row>{Row::countdown, Row::prompt, Row::digits, Row::approve,
                                                      Row::reject};
    // Choosing an option is the answer itself here, so the pick row stands where the other kinds
    // have their approve button.
    QTest::newRow("pick: options, no approve")
        << "login" << challenge(QStringLiteral("pick")) << "service" << int(State::open)
        << top + QList<Row>{Row::countdown, Row::prompt, Row::pick, Row::reject};
    QTest::newRow("qr: only the reject row, no prompt")
        << "login" << challenge(QStringLiteral("qr")) << "service" << int(State::open)
        << top + QList<Row>{Row::countdown, Row::reject};
    // The same card as in "number, open" with only the signer changed: prompt, digits and approve
    // give way to the assurance row, while rejecting stays possible.
    QTest::newRow("signer unavailable: assurance and reject")
        << "login" << challenge(QStringLiteral("type")) << "unavailable" << int(State::open)
        << top + QList<Row>{Row::countdown, Row::assurance, Row::reject};
    // Differs from the row above only in the state. The reject row goes as well, so a card whose
    // answer is on its way offers no second one.
    QTest::newRow("busy: countdown gone, assurance stays, progress")
        << "login" << challenge(QStringLiteral("type")) << "unavailable" << int(State::busy)
        << top + QList<Row>{Row::assurance, Row::progress};
    // The signer is still unavailable, yet the assurance row goes too: finished is decided ahead
    // of the signer.
    QTest::newRow("finished: the outcome only")
        << "login" << challenge(QStringLiteral("type")) << "unavailable" << int(State::finished)
        << top + QList<Row>{Row::outcome};
    // "via" sits inside the challenge, whereas "body" and "escalated" belong to the card. The card
    // is escalated but its kind is yesno, so no escalation row is expected; the next case has the
    // same flag with a pick and gets one.
    QJsonObject web = challenge(QStringLiteral("yesno"), {{QStringLiteral("via"), QStringLiteral("web")}});
    web.insert(QStringLiteral("body"), QStringLiteral("From the portal"));
    web.insert(QStringLiteral("escalated"), true);
    QTest::newRow("web sign-in: body and site line; escalation only for numbers")
        << "login" << web << "service" << int(State::open)
        << QList<Row>{Row::header,    Row::question, Row::platformTime, Row::body,  Row::site,
                      Row::countdown, Row::prompt,   Row::approve,      Row::reject};
    // Fixes where the two notes go: after the countdown and before the prompt, with the escalation
    // above the location.
    QJsonObject escalated = challenge(QStringLiteral("pick"));
    escalated.insert(QStringLiteral("escalated"), true);
    escalated.insert(QStringLiteral("policy"), QJsonObject{{QStringLiteral("loc"), true}});
    QTest::newRow("escalated pick with a location policy")
        << "login" << escalated << "service" << int(State::open)
        << top + QList<Row>{Row::countdown, Row::escalation, Row::location,
                            Row::prompt,    Row::pick,       Row::reject};
    QJsonObject site =
        challenge(QStringLiteral("yesno"), {{QStringLiteral("site"), QStringLiteral("a.example")}});
    QTest::newRow("a site without via is no web sign-in: no site line")
        << "login" << site << "service" << int(State::open)
        << top + QList<Row>{Row::countdown, Row::prompt, Row::approve, Row::reject};
}

void tst_CardRules::signInRows() {
    QFETCH(QString, type);
    QFETCH(QJsonObject, extra);
    QFETCH(QString, signer);
    QFETCH(int, state);
    // QTEST compares the result with the cell of the named column of the current row, as QCOMPARE
    // would. The cast undoes the int(State::…) of the table.
    QTEST(SignInLayout::rowsFor(entry(type, extra, signer, State(state)), kNow), "rows");
}

void tst_CardRules::onlyLoginUsesTheSignInLayout() {
    // This entry has no challenge, so the type alone must decide. The match is exact: "Login" with
    // a capital is not a sign-in card.
    QVERIFY(CardView::usesSignInLayout(entry(QStringLiteral("login"))));
    for (const QString &type : {QStringLiteral("Login"), QString(), QStringLiteral("reauth")})
        QVERIFY2(!CardView::usesSignInLayout(entry(type)), qPrintable(type));
}

// The column is a QJsonValue and not an object, so that a row can hold a policy of the wrong shape
// or none at all.
void tst_CardRules::locationNoteNeedsTheBool_data() {
    QTest::addColumn<QJsonValue>("policy");
    QTest::addColumn<bool>("note");
    QTest::newRow("loc true") << QJsonValue(QJsonObject{{QStringLiteral("loc"), true}}) << true;
    QTest::newRow("loc false") << QJsonValue(QJsonObject{{QStringLiteral("loc"), false}}) << false;
    // Neither the text "true" nor the number 1 may pass for the bool, so a loose conversion of
    // "loc" would fail this row and the next.
    QTest::newRow("loc as a text") << QJsonValue(QJsonObject{{QStringLiteral("loc"), QStringLiteral("true")}})
                                   << false;
    QTest::newRow("loc as a number") << QJsonValue(QJsonObject{{QStringLiteral("loc"), 1}}) << false;
    QTest::newRow("policy not an object") << QJsonValue(true) << false;
    QTest::newRow("no policy") << QJsonValue(QJsonValue::Undefined) << false;
}

void tst_CardRules::locationNoteNeedsTheBool() {
    QFETCH(QJsonValue, policy);
    QJsonObject extra = challenge(QStringLiteral("yesno"));
    // The undefined value marks the row without a policy, where the key stays away. Inserting an
    // undefined value into a QJsonObject would not store it either: it removes the key.
    if (!policy.isUndefined()) extra.insert(QStringLiteral("policy"), policy);
    QTEST(SignInLayout::asksLocation(entry(QStringLiteral("login"), extra)), "note");
}

// The rows fix an order of preference: the org named by the card, then for same_device our own
// name, then the words for an unnamed one. For another kind our own name must not appear, as it
// would claim an origin the card did not state. Expected words come from localized() by key, so a
// changed translation does not break the test.
void tst_CardRules::headerName_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("cardOrg");
    QTest::addColumn<QString>("ownOrg");
    QTest::addColumn<QString>("shown");
    QTest::newRow("another device, no org: the generic word, whatever ours is")
        << "yesno"
        << ""
        << "Acme" << localized(QStringLiteral("label.organization"));
    QTest::newRow("own sign-in: ours") << "same_device"
                                       << ""
                                       << "Acme"
                                       << "Acme";
    QTest::newRow("own sign-in, ours unnamed") << "same_device"
                                               << ""
                                               << "" << localized(QStringLiteral("label.your_org"));
    QTest::newRow("the card's own org wins") << "same_device"
                                             << "Beta"
                                             << "Acme"
                                             << "Beta";
}

void tst_CardRules::headerName() {
    QFETCH(QString, kind);
    QFETCH(QString, cardOrg);
    QFETCH(QString, ownOrg);
    QJsonObject extra = challenge(kind);
    // This context replaces the one from entry() whole, so a card with an org carries no time in
    // this test. The header name has to do without it.
    if (!cardOrg.isEmpty())
        extra.insert(QStringLiteral("context"), QJsonObject{{QStringLiteral("org"), cardOrg}});
    QTEST(SignInLayout::headerName(entry(QStringLiteral("login"), extra), ownOrg), "shown");
}

// notYouOpen is an input, the state of the card's "not you" part, and notYouLink an expected
// result. The order of the buttons is part of the expectation.
void tst_CardRules::reauthButtons_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QJsonObject>("extra");
    QTest::addColumn<QString>("signer");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("notYouOpen");
    QTest::addColumn<QList<Button>>("buttons");
    QTest::addColumn<bool>("notYouLink");
    QTest::newRow("reauth") << "reauth" << QJsonObject() << "service" << int(State::open) << false
                            << QList<Button>{Button::reject, Button::approve} << true;
    // Opening "not you" puts report between reject and approve and takes the link away, since it
    // has done its work.
    QTest::newRow("reauth after not you")
        << "reauth" << QJsonObject() << "service" << int(State::open) << true
        << QList<Button>{Button::reject, Button::report, Button::approve} << false;
    // Without the signer only approving is lost; rejecting and the "not you" link remain.
    QTest::newRow("reauth, signer unavailable")
        << "reauth" << QJsonObject() << "unavailable" << int(State::open) << false
        << QList<Button>{Button::reject} << true;
    QTest::newRow("reauth busy: nothing") << "reauth" << QJsonObject() << "unavailable" << int(State::busy)
                                          << false << QList<Button>{} << false;
    const QJsonObject remeasure{
        {QStringLiteral("remediation"), QJsonObject{{QStringLiteral("remeasure"), true}}}};
    QTest::newRow("remediation with remeasure")
        << "remediation" << remeasure << "service" << int(State::open) << false
        << QList<Button>{Button::remeasure, Button::ack} << false;
    QTest::newRow("remediation without") << "remediation" << QJsonObject() << "service" << int(State::open)
                                         << false << QList<Button>{Button::ack} << false;
    QTest::newRow("message") << "message" << QJsonObject() << "service" << int(State::open) << false
                             << QList<Button>{Button::ack} << false;
    QTest::newRow("message finished") << "message" << QJsonObject() << "service" << int(State::finished)
                                      << false << QList<Button>{} << false;
    // A type the layout does not know gets no button, not even ack, so a new kind of card cannot
    // be answered by accident before it has its own rule.
    QTest::newRow("a type of its own: none")
        << "survey" << QJsonObject() << "service" << int(State::open) << false << QList<Button>{} << false;
    QTest::newRow("no type: none") << "" << QJsonObject() << "service" << int(State::open) << false
                                   << QList<Button>{} << false;
}

void tst_CardRules::reauthButtons() {
    QFETCH(QString, type);
    QFETCH(QJsonObject, extra);
    QFETCH(QString, signer);
    QFETCH(int, state);
    QFETCH(bool, notYouOpen);
    CardEntry e = entry(type, extra, signer, State(state));
    // entry() has no parameter for this flag, so it is set on the finished entry, before the first
    // rule reads it.
    e.notYouOpen = notYouOpen;
    QTEST(ReauthLayout::buttonsFor(e), "buttons");
    QTEST(ReauthLayout::showsNotYouLink(e), "notYouLink");
    // Worked out from the row's inputs and not kept as a column. In "reauth busy" the assurance is
    // still expected although every button is gone; for the other types it is never expected,
    // whatever the signer.
    QCOMPARE(ReauthLayout::showsAssurance(e), signer == QLatin1String("unavailable") &&
                                                  type == QLatin1String("reauth") &&
                                                  State(state) != State::finished);
}

void tst_CardRules::approveWaitsForAllDigits() {
    // The number of digits comes from the challenge: with 6 asked for, "12345" keeps the button
    // off and "123456" turns it on. The reauth card at the end has no challenge and so nothing to
    // wait for. The rule lives in ReauthLayout but holds for sign-in cards as well.
    CardEntry number =
        entry(QStringLiteral("login"), challenge(QStringLiteral("type"), {{QStringLiteral("digits"), 6}}));
    number.typed = QStringLiteral("12345");
    QVERIFY(!ReauthLayout::approveEnabled(number));
    number.typed = QStringLiteral("123456");
    QVERIFY(ReauthLayout::approveEnabled(number));
    QVERIFY(ReauthLayout::approveEnabled(entry(QStringLiteral("reauth"))));
}

// The second argument is a role that only some styles follow: primary is given ink and still
// expects accentInk, while outlined is given bad and expects bad. An expected QColor() is an
// invalid colour, which differs from every real one, black included, so these checks also catch a
// fill or line that should not be there.
void tst_CardRules::buttonColours() {
    for (const Theme *t : {&Theme::light(), &Theme::dark()}) {
        using S = CardButton::Style;
        QCOMPARE(CardButton::colorsFor(S::primary, &Theme::ink, false, *t),
                 (CardButton::Colors{t->accentInk, t->accent, QColor(), 0}));
        QCOMPARE(CardButton::colorsFor(S::secondary, &Theme::ink, false, *t),
                 (CardButton::Colors{t->ink, t->fill, QColor(), 0}));
        QCOMPARE(CardButton::colorsFor(S::outlined, &Theme::bad, false, *t),
                 (CardButton::Colors{t->bad, QColor(), t->line, 1.5}));
        QCOMPARE(CardButton::colorsFor(S::approve, &Theme::ink, false, *t),
                 (CardButton::Colors{QColor(Qt::white), t->good, QColor(), 0}));
        // The third argument turns the approve style from white on good to muted on line. The
        // pictures of the sign-in cards look for this line colour on the number card that still
        // lacks its digits.
        QCOMPARE(CardButton::colorsFor(S::approve, &Theme::ink, true, *t),
                 (CardButton::Colors{t->muted, t->line, QColor(), 0}));
        QCOMPARE(CardButton::colorsFor(S::chip, &Theme::ink, false, *t),
                 (CardButton::Colors{t->ink, t->fill, t->line, 2}));
    }
    // A disabled primary shows at half opacity; the short approve button tells it by its colours.
    QCOMPARE(CardButton::opacityFor(CardButton::Style::primary, false), 0.5);
    QCOMPARE(CardButton::opacityFor(CardButton::Style::approve, false), 1.0);
}

// The expected value is a role, a pointer to a member of Theme, and not a colour, so one row
// covers both palettes. The order the rows fix is mismatch first, then filled or next, then the
// plain line.
void tst_CardRules::boxOutline_data() {
    QTest::addColumn<bool>("mismatch");
    QTest::addColumn<bool>("filled");
    QTest::addColumn<bool>("next");
    QTest::addColumn<ThemeRole>("role");
    QTest::newRow("empty, not next") << false << false << false << ThemeRole(&Theme::line);
    QTest::newRow("next to fill") << false << false << true << ThemeRole(&Theme::accent);
    QTest::newRow("filled") << false << true << false << ThemeRole(&Theme::accent);
    QTest::newRow("wrong number beats filled") << true << true << false << ThemeRole(&Theme::bad);
    QTest::newRow("wrong number, empty box") << true << false << false << ThemeRole(&Theme::bad);
}

void tst_CardRules::boxOutline() {
    QFETCH(bool, mismatch);
    QFETCH(bool, filled);
    QFETCH(bool, next);
    QTEST(DigitEntry::boxOutline(mismatch, filled, next), "role");
}

// The rows fit 9 · sin(4πt), two full swings while t goes from 0 to 1: at 0.125 the sine of π/2
// gives 9, at 0.25 that of π gives 0, at 0.375 it gives -9. Both ends are 0, so the boxes start
// and finish in their resting place without a jump.
void tst_CardRules::shakeOffset_data() {
    QTest::addColumn<qreal>("t");
    QTest::addColumn<qreal>("offset");
    QTest::newRow("start") << 0.0 << 0.0;
    QTest::newRow("first far edge") << 0.125 << 9.0;
    QTest::newRow("back through the middle") << 0.25 << 0.0;
    QTest::newRow("other edge") << 0.375 << -9.0;
    QTest::newRow("end") << 1.0 << 0.0;
}

void tst_CardRules::shakeOffset() {
    QFETCH(qreal, t);
    QFETCH(qreal, offset);
    // An absolute tolerance, because QCOMPARE on doubles is relative and would refuse a tiny
    // rounding remainder against an expected 0.
    QVERIFY2(std::abs(DigitEntry::shakeOffset(t) - offset) < 1e-9,
             qPrintable(QString::number(DigitEntry::shakeOffset(t))));
}

// The span is -360 times the fraction, held to 0..1 first: 0.25 gives -90, 1.5 counts as 1 and
// gives -360. Qt measures arc angles counter-clockwise, so the negative sign makes the ring run
// clockwise.
void tst_CardRules::countdownArc_data() {
    QTest::addColumn<double>("fraction");
    QTest::addColumn<qreal>("span");
    QTest::newRow("full") << 1.0 << -360.0;
    QTest::newRow("30 of 120 s: a quarter turn clockwise") << 0.25 << -90.0;
    QTest::newRow("none") << 0.0 << 0.0;
    QTest::newRow("over 1 is clamped") << 1.5 << -360.0;
    QTest::newRow("below 0 is clamped") << -0.5 << 0.0;
}

void tst_CardRules::countdownArc() {
    QFETCH(double, fraction);
    QFETCH(qreal, span);
    const CountdownRing::Arc arc = CountdownRing::arcFor(fraction);
    QCOMPARE(arc.startDegrees, 90.0); // 12 o'clock
    // -360 times 0 is a negative zero; adding 0.0 makes it a plain one and leaves every other span
    // as it is.
    QCOMPARE(arc.spanDegrees + 0.0, span);
}

void tst_CardRules::badgeLetter_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("letter");
    QTest::newRow("upper-cased") << "acme"
                                 << "A";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("accented") << "école"
                              << "É";
    // Such a character takes two QChars in a QString. Taking only the first would leave half a
    // pair, which can be neither drawn nor upper-cased, so the letter has to be read as a whole
    // code point.
    QTest::newRow("a letter outside the basic plane stays whole")
        << QString::fromUtf8("\xF0\x90\x90\xA8x") << QString::fromUtf8("\xF0\x90\x90\x80");
}

void tst_CardRules::badgeLetter() {
    QFETCH(QString, name);
    QTEST(OrgBadge::letterOf(name), "letter");
}

void tst_CardRules::siteShortenedInTheMiddle() {
    const QFont font = systemFont(11);
    const QString shortSite = QStringLiteral("Site: portal.acme.example");
    // 300 is the width in pixels and 2 the number of lines allowed. A text that fits must come
    // back unchanged, without an ellipsis.
    QCOMPARE(SiteLabel::fitted(shortSite, font, 300, 2), shortSite);
    // The 200 equal letters in the middle are far too wide for two lines, and the differing ends
    // let the checks below tell which part was taken out.
    const QString longSite =
        QStringLiteral("Site: https://") + QString(200, u'x') + QStringLiteral(".end.example/path");
    const QString shown = SiteLabel::fitted(longSite, font, 300, 2);
    QVERIFY(shown.size() < longSite.size());
    QVERIFY(shown.startsWith(QStringLiteral("Site: https://")));
    QVERIFY(shown.endsWith(QStringLiteral(".end.example/path")));
    QVERIFY(shown.contains(QStringLiteral("…")));
    // It fits: one more character from the text would need a third line.
    SiteLabel label(font, &Theme::muted);
    label.setText(longSite);
    // The same width as given to fitted(), so the label must come to the same text; this ties the
    // widget to the function tested above.
    label.resize(300, 100);
    QCOMPARE(label.shownText(), shown);
    const int latinHeight = label.heightForWidth(300);
    QVERIFY(latinHeight >= qCeil(2 * QFontMetricsF(font).lineSpacing()));
    // Two lines with Japanese in them come from the taller fallback font: the label is as tall as those
    // lines, not two lines of its own font, which cut the second line's descenders off.
    const QString japanese =
        QStringLiteral("サイト: https://expenses.example/sso/login?return=%2Fdashboard%2Fpending");
    // The label keeps its width of 300, so only the text differs from the height measured before.
    // It has to be shown whole: a shortened text could lose the Japanese and with it the reason
    // for the extra height.
    label.setText(japanese);
    QCOMPARE(label.shownText(), japanese);
    QVERIFY(label.heightForWidth(300) > latinHeight);
}

void tst_CardRules::outcomeTones() {
    QCOMPARE(OutcomeBlock::toneRole(StatusTone::good), ThemeRole(&Theme::good));
    QCOMPARE(OutcomeBlock::toneRole(StatusTone::warn), ThemeRole(&Theme::warn));
    QCOMPARE(OutcomeBlock::toneRole(StatusTone::bad), ThemeRole(&Theme::bad));
    QCOMPARE(SignInLayout::promptTint(QStringLiteral("yesno")), ThemeRole(&Theme::ink));
    QCOMPARE(SignInLayout::promptTint(QStringLiteral("type")), ThemeRole(&Theme::muted));
}

// The badge, font and label checks need a GUI application, and a widget needs QApplication. The
// .moc file is included below because a Q_OBJECT class defined in a .cpp file has its generated
// code compiled with it.
ZK4_TEST_MAIN_WITH(QApplication, tst_CardRules)
#include "tst_card_rules.moc"
