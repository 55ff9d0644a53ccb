/*
 * Checks what a card's JSON turns into for the approval screen: dates, sign-in kind, offered
 * controls, texts, countdown and lists. A test builds a CardEntry from a JSON literal and a signer
 * word, then asks it questions; the functions ending in _data supply the rows that Qt Test feeds,
 * one run per row, to the test of the same stem. Missing, empty and mistyped fields get as much
 * room as good ones, because a card must fall back to something harmless instead of failing.
 * Relative times are built as offsets from one fixed instant that is also passed in as the current
 * time.
 */
#include "approvals/card_entry.h"

#include "doubles/test_home.h"
#include "support/localization.h"

#include <QJsonDocument>

namespace {

// Malformed JSON gives an empty object here, not an error, so a typo in a literal shows up as a
// card without fields.
CardEntry entryFrom(const char *json) {
    return CardEntry(QJsonDocument::fromJson(json).object(), QStringLiteral("approval"));
}

} // namespace

class tst_CardEntry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parseCardDate_data();
    void parseCardDate();
    void signInKinds_data();
    void signInKinds();
    void orgName();
    void expiryDefaultsToTheDistantPast();
    void answerControls_data();
    void answerControls();
    void digitCount_data();
    void digitCount();
    void texts();
    void platformTimeLine_data();
    void platformTimeLine();
    void timeLeft();
    void listsOfTheCard();
    void cleanTyped();
};

// The accepted form has a T between date and time and a zone; the fraction is optional. Anything
// else must give no date at all, not a guess in local time.
void tst_CardEntry::parseCardDate_data() {
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QDateTime>("expected"); // invalid: absent

    const QDateTime nine(QDate(2026, 3, 14), QTime(9, 0), Qt::UTC);
    QTest::newRow("Z, no fraction") << QJsonValue("2026-03-14T09:00:00Z") << nine;
    // 10:00 at +01:00 is 09:00 UTC. QDateTime compares instants, so the offset kept in the parsed
    // value does not matter.
    QTest::newRow("fraction and offset") << QJsonValue("2026-03-14T10:00:00.250+01:00") << nine.addMSecs(250);
    // The fraction is a decimal, not a count of milliseconds: .5 is 500 ms, not 5 ms.
    QTest::newRow("one fraction digit is tenths")
        << QJsonValue("2026-03-14T09:00:00.5Z") << nine.addMSecs(500);
    QTest::newRow("long fraction is cut to ms")
        << QJsonValue("2026-03-14T09:00:00.123456789Z") << nine.addMSecs(123);
    QTest::newRow("space instead of T") << QJsonValue("2026-03-14 09:00:00Z") << QDateTime();
    QTest::newRow("no zone") << QJsonValue("2026-03-14T09:00:00") << QDateTime();
    QTest::newRow("date only") << QJsonValue("2026-03-14") << QDateTime();
    QTest::newRow("impossible month") << QJsonValue("2026-13-14T09:00:00Z") << QDateTime();
    // Dates are read from strings; a JSON number is refused instead of being taken for a
    // timestamp.
    QTest::newRow("a number") << QJsonValue(1773478800) << QDateTime();
}

void tst_CardEntry::parseCardDate() {
    QFETCH(QJsonValue, value);
    QFETCH(QDateTime, expected);
    // The leading :: is needed because the member function of the same name hides the free
    // function under test.
    const std::optional<QDateTime> parsed = ::parseCardDate(value);
    if (!expected.isValid()) {
        QCOMPARE(parsed, std::nullopt);
        return;
    }
    // QVERIFY returns from the test on failure, so the dereference below is not reached with an
    // empty optional.
    QVERIFY(parsed);
    QCOMPARE(*parsed, expected);
}

// Both sign-in flags need a login card with kind same_device. Without via the sign-in is the
// user's own; with via it is a web sign-in. A kind such as type sets neither.
void tst_CardEntry::signInKinds_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("own");
    QTest::addColumn<bool>("web");

    QTest::newRow("own sign-in") << QByteArray(R"({"type":"login","challenge":{"kind":"same_device"}})")
                                 << "same_device" << true << false;
    QTest::newRow("same device through a page")
        << QByteArray(R"({"type":"login","challenge":{"kind":"same_device","via":"page"}})") << "same_device"
        << false << true;
    QTest::newRow("pushed number") << QByteArray(R"({"type":"login","challenge":{"kind":"type"}})") << "type"
                                   << false << false;
    // The card type decides whether the challenge is read at all: this JSON has a kind, yet kind()
    // is empty.
    QTest::newRow("challenge of a reauth card is not read")
        << QByteArray(R"({"type":"reauth","challenge":{"kind":"same_device","via":"x"}})") << "" << false
        << false;
    // An array where an object belongs counts as no challenge.
    QTest::newRow("mistyped challenge")
        << QByteArray(R"({"type":"login","challenge":["same_device"]})") << "" << false << false;
}

void tst_CardEntry::signInKinds() {
    QFETCH(QByteArray, json);
    const CardEntry entry = entryFrom(json.constData());
    QTEST(entry.kind(), "kind");
    QTEST(entry.isOwnSignIn(), "own");
    QTEST(entry.isWebSignIn(), "web");
}

// The name is chosen in order: the card's own context.org, then the caller's name if this is an
// own sign-in, then a generic label. Globex therefore wins over the Acme passed in.
void tst_CardEntry::orgName() {
    const CardEntry named = entryFrom(R"({"type":"login","context":{"org":"Globex"}})");
    QCOMPARE(named.orgName(QStringLiteral("Acme")), QStringLiteral("Globex"));
    // An empty org counts as missing, and same_device without via makes this an own sign-in, so
    // the caller's name is used.
    const CardEntry own =
        entryFrom(R"({"type":"login","challenge":{"kind":"same_device"},"context":{"org":""}})");
    QCOMPARE(own.orgName(QStringLiteral("Acme")), QStringLiteral("Acme"));
    // The number 7 is not a name, and a yesno card is not an own sign-in. Putting Acme here would
    // tell the user that a foreign request is theirs.
    const CardEntry other = entryFrom(R"({"type":"login","challenge":{"kind":"yesno"},"context":{"org":7}})");
    QCOMPARE(other.orgName(QStringLiteral("Acme")), localized(QStringLiteral("label.organization")));
}

// An unreadable expiry becomes a date far in the past, so the card has no time left instead of
// unlimited time. A numeric card_id is likewise not turned into text: 4 gives an empty id.
void tst_CardEntry::expiryDefaultsToTheDistantPast() {
    QCOMPARE(entryFrom(R"({"expires_at":"soon"})").expiresAt(), CardEntry::distantPast());
    QCOMPARE(entryFrom(R"({"card_id":4})").cardID(), QString());
}

namespace {

// In UTC, so that the ISO text made from it ends in Z; a time without a zone would be refused by
// parseCardDate.
const QDateTime kNow(QDate(2026, 3, 14), QTime(9, 0), Qt::UTC);

// Milliseconds are kept, so at(500) is 09:00:00.500Z and not cut to the whole second.
QString at(qint64 offsetMs) {
    return kNow.addMSecs(offsetMs).toString(Qt::ISODateWithMs);
}

CardEntry entryWith(const QString &json, const QString &signer = QStringLiteral("approval")) {
    return CardEntry(QJsonDocument::fromJson(json.toUtf8()).object(), signer);
}

} // namespace

// The controls depend on type, challenge kind, via and signer together. The columns are separate
// because none follows from another: a pick card shows choices and a prompt without a mode, and a
// reauth card can be approved without one.
void tst_CardEntry::answerControls_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("signer");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("canApprove");
    QTest::addColumn<bool>("digitEntry");
    QTest::addColumn<bool>("pickShown");
    QTest::addColumn<bool>("prompt");
    QTest::addColumn<bool>("notMe");
    // Modes travel through the table as int, so the enum needs no metatype declaration.
    const int none = int(CardEntry::AnswerMode::none), approve = int(CardEntry::AnswerMode::approve),
              yesMe = int(CardEntry::AnswerMode::yesMe);
    QTest::newRow("type") << R"({"type":"login","challenge":{"kind":"type"}})"
                          << "approval" << approve << true << true << false << true << true;
    QTest::newRow("yesno") << R"({"type":"login","challenge":{"kind":"yesno"}})"
                           << "approval" << yesMe << true << false << false << true << true;
    QTest::newRow("pick shows choices, no main button")
        << R"({"type":"login","challenge":{"kind":"pick"}})"
        << "plain" << none << false << false << true << true << true;
    // A qr card has nothing to press or type and no prompt, but the user can still say that the
    // request is not theirs.
    QTest::newRow("qr: nothing") << R"({"type":"login","challenge":{"kind":"qr"}})"
                                 << "approval" << none << false << false << false << false << true;
    // Compare with the next row: the same kind with via set does offer not-me, because the sign-in
    // then came through a page.
    QTest::newRow("own sign-in: no not-me")
        << R"({"type":"login","challenge":{"kind":"same_device"}})"
        << "approval" << approve << true << false << false << true << false;
    QTest::newRow("same device through a page: not-me")
        << R"({"type":"login","challenge":{"kind":"same_device","via":"web"}})"
        << "approval" << approve << true << false << false << true << true;
    // Same card as the first row. The signer alone takes away mode, approval, digit entry and
    // prompt, while not-me remains.
    QTest::newRow("unavailable signer answers nothing")
        << R"({"type":"login","challenge":{"kind":"type"}})"
        << "unavailable" << none << false << false << false << false << true;
    QTest::newRow("reauth with a challenge: approve without a mode")
        << R"({"type":"reauth","challenge":{"kind":"type"}})"
        << "approval" << none << true << false << false << false << true;
}

void tst_CardEntry::answerControls() {
    QFETCH(QString, json);
    QFETCH(QString, signer);
    CardEntry entry = entryWith(json, signer);
    QTEST(int(entry.answerMode()), "mode");
    QTEST(entry.canApprove(), "canApprove");
    QTEST(entry.showsDigitEntry(), "digitEntry");
    QTEST(entry.showsPickOptions(), "pickShown");
    QTEST(!entry.promptLabel().isEmpty(), "prompt");
    QTEST(entry.offersNotMe(), "notMe");
    // A busy or finished card offers nothing, whatever its challenge.
    entry.busy = true;
    QCOMPARE(int(entry.answerMode()), int(CardEntry::AnswerMode::none));
    QVERIFY(!entry.canApprove() && !entry.showsDigitEntry() && entry.promptLabel().isEmpty());
}

// The count is 6 when a type or pick card carries the number 6, and 2 in the other rows. An
// unsupported 4 gives 2, not 4.
void tst_CardEntry::digitCount_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<int>("expected");
    QTest::newRow("type 6") << R"({"type":"login","challenge":{"kind":"type","digits":6}})" << 6;
    QTest::newRow("type 4") << R"({"type":"login","challenge":{"kind":"type","digits":4}})" << 2;
    // A string is not converted, so "6" falls back to 2.
    QTest::newRow("type string 6") << R"({"type":"login","challenge":{"kind":"type","digits":"6"}})" << 2;
    QTest::newRow("pick 6") << R"({"type":"login","challenge":{"kind":"pick","digits":6}})" << 6;
    QTest::newRow("yesno 6") << R"({"type":"login","challenge":{"kind":"yesno","digits":6}})" << 2;
    // 6.5 is not rounded or cut to 6.
    QTest::newRow("6.5") << R"({"type":"login","challenge":{"kind":"type","digits":6.5}})" << 2;
}

void tst_CardEntry::digitCount() {
    QFETCH(QString, json);
    QTEST(entryWith(json).digitCount(), "expected");
}

void tst_CardEntry::texts() {
    // An empty title is treated like a missing one and replaced by the text for the card type.
    QCOMPARE(entryWith(R"({"type":"reauth","title":""})").title(),
             localized(QStringLiteral("card.title.reauth")));
    QCOMPARE(entryWith(R"({"type":"reauth","title":"Hi","body":"B"})").title(), QStringLiteral("Hi"));
    QCOMPARE(entryWith(R"({"type":"reauth","body":"B"})").body(), QStringLiteral("B"));
    QCOMPARE(entryWith(R"({"context":{"user":"ann","app":"Mail"}})").userAppLine(),
             QStringLiteral("ann · Mail"));
    // A reason the string table has no text for is left out instead of shown as its key.
    QCOMPARE(entryWith(R"({"type":"reauth","reauth":{"reason":"no-such-reason"}})").reasonText(), QString());
    // The reason is read on reauth cards; a login card carrying the same block shows none.
    QCOMPARE(entryWith(R"({"type":"login","reauth":{"reason":"risk"}})").reasonText(), QString());

    using Site = CardEntry::SiteLine;
    // The site line hinges on via. With it, a named site is shown and a missing one is marked
    // unchecked; without it, the site is ignored. The braces stand in parentheses because the
    // macro would otherwise split its arguments at their comma.
    QCOMPARE(entryWith(R"({"type":"login","challenge":{"via":"web","site":"a.example"}})").siteLine(),
             (Site{Site::Kind::site, QStringLiteral("a.example")}));
    QCOMPARE(entryWith(R"({"type":"login","challenge":{"via":"web"}})").siteLine(),
             (Site{Site::Kind::unchecked, {}}));
    QCOMPARE(entryWith(R"({"type":"login","challenge":{"site":"a.example"}})").siteLine(), Site{});

    // The note needs more than the flag: a pick card shows it, a yesno card does not.
    QCOMPARE(entryWith(R"({"type":"login","escalated":true,"challenge":{"kind":"pick"}})").escalatedNote(),
             localized(QStringLiteral("card.msg.escalated")));
    QCOMPARE(entryWith(R"({"type":"login","escalated":true,"challenge":{"kind":"yesno"}})").escalatedNote(),
             QString());
    QVERIFY(!entryWith(R"({"type":"login","escalated":"true"})").isEscalated());

    // Reauth rows in their order, each only with a value; the time in local "HH:mm".
    const QString reauth =
        QStringLiteral(R"({"type":"reauth","context":{"app":"Mail","user":"","ip":"10.0.0.1",)"
                       R"("geo_city":"Oslo","time":"%1"}})")
            .arg(at(0));
    // Five fields go in and four rows come out, because the empty user is skipped: app, ip, city,
    // time. That is why the city is at index 2 and the time at 3.
    const QList<CardEntry::ContextRow> rows = entryWith(reauth).contextRows();
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows.at(0),
             (CardEntry::ContextRow{localized(QStringLiteral("card.label.app")), QStringLiteral("Mail")}));
    QCOMPARE(rows.at(2).second, QStringLiteral("Oslo"));
    // The expected text is converted with the machine's own zone, so the test passes in any time
    // zone.
    QCOMPARE(rows.at(3).second, kNow.toLocalTime().toString(QStringLiteral("HH:mm")));
    QVERIFY(entryWith(R"({"type":"login","context":{"app":"Mail"}})").contextRows().isEmpty());
}

// The window is lopsided: less than 60 s back, with 60 s itself outside, and up to 30 s ahead,
// with 30 s itself inside. The allowance ahead covers a sender's clock that runs slightly fast.
void tst_CardEntry::platformTimeLine_data() {
    QTest::addColumn<qint64>("askedMs"); // relative to now
    QTest::addColumn<bool>("justNow");
    QTest::newRow("59.9 s ago") << qint64(-59'900) << true;
    QTest::newRow("60 s ago") << qint64(-60'000) << false;
    QTest::newRow("30 s ahead") << qint64(30'000) << true;
    QTest::newRow("30.1 s ahead") << qint64(30'100) << false;
}

void tst_CardEntry::platformTimeLine() {
    QFETCH(qint64, askedMs);
    QFETCH(bool, justNow);
    const CardEntry entry =
        entryWith(QStringLiteral(R"({"context":{"platform":"Firefox","time":"%1"}})").arg(at(askedMs)));
    const QString when = justNow ? localized(QStringLiteral("card.label.just_now"))
                                 : kNow.addMSecs(askedMs).toLocalTime().toString(QStringLiteral("HH:mm"));
    QCOMPARE(entry.platformTimeLine(kNow), QStringLiteral("Firefox · ") + when);
    // The space in the time makes it unreadable, so the platform stands alone, without a trailing
    // separator.
    QCOMPARE(entryWith(R"({"context":{"platform":"Firefox","time":"2026-03-14 09:00:00Z"}})")
                 .platformTimeLine(kNow),
             QStringLiteral("Firefox"));
}

// The fraction is the time left divided by the card's life, which runs from context.time to the
// expiry, and it does not go below 0.
void tst_CardEntry::timeLeft() {
    // Without context.time the life is 120 s: 60 s left is half.
    CardEntry half = entryWith(QStringLiteral(R"({"expires_at":"%1"})").arg(at(60'000)));
    QCOMPARE(half.timeLeftFraction(kNow), 0.5);
    QCOMPARE(half.expiresInText(kNow), localized(QStringLiteral("card.label.expires_in"),
                                                 {{QStringLiteral("time"), QStringLiteral("1:00")}}));
    half.busy = true; // a busy card still shows its countdown
    QVERIFY(!half.expiresInText(kNow).isEmpty());
    half.finished = true;
    QCOMPARE(half.expiresInText(kNow), QString());

    // No expires_at means the distant past: nothing left and no countdown text.
    QCOMPARE(entryWith(R"({"type":"login"})").timeLeftFraction(kNow), 0.0);
    QCOMPARE(entryWith(R"({"type":"login"})").expiresInText(kNow), QString());
    // context.time after the expiry: a span of 1 s.
    const CardEntry late =
        entryWith(QStringLiteral(R"({"expires_at":"%1","context":{"time":"%2"}})").arg(at(500), at(9'000)));
    // The expiry is 8.5 s before the start, so the life is raised to 1 s: 500 ms left of 1000 ms
    // is 0.5. This also keeps the divisor above zero.
    QCOMPARE(late.timeLeftFraction(kNow), 0.5);
    const CardEntry started = entryWith(
        QStringLiteral(R"({"expires_at":"%1","context":{"time":"%2"}})").arg(at(10'000), at(-30'000)));
    // Started 30 s ago with 10 s to go: 10 of 40 s is 0.25. A minute later the expiry is 50 s
    // past, which gives 0 and not a negative value.
    QCOMPARE(started.timeLeftFraction(kNow), 0.25);
    QCOMPARE(started.timeLeftFraction(kNow.addSecs(60)), 0.0);
}

void tst_CardEntry::listsOfTheCard() {
    // An item without a text is dropped, but one with an empty text keeps its place.
    QCOMPARE(
        entryWith(R"({"type":"remediation","remediation":{"items":[{"text":""},{"x":1},{"text":"Update"}]}})")
            .remediationItems(),
        (QStringList{"", "Update"}));
    QVERIFY(entryWith(R"({"type":"reauth","remediation":{"items":[{"text":"a"}]}})")
                .remediationItems()
                .isEmpty());
    // Empty options are dropped one by one, whereas a single option that is not a string, as in
    // the next check, discards the whole list.
    QCOMPARE(
        entryWith(R"({"type":"login","challenge":{"kind":"pick","options":["12","","34"]}})").pickOptions(),
        (QStringList{"12", "34"}));
    QVERIFY(entryWith(R"({"type":"login","challenge":{"kind":"pick","options":["12",34]}})")
                .pickOptions()
                .isEmpty());
    // Measuring again needs no signature, so even an unavailable signer allows it. The flag must
    // be a real true; 1 does not count.
    QVERIFY(
        entryWith(R"({"type":"remediation","remediation":{"remeasure":true}})", QStringLiteral("unavailable"))
            .canRemeasure());
    QVERIFY(!entryWith(R"({"type":"remediation","remediation":{"remeasure":1}})").canRemeasure());
}

// The entry field writes into typed and cleanTyped() then reduces it. With no digits field the
// count is 2, so a1b2c3 becomes 123 and then 12.
void tst_CardEntry::cleanTyped() {
    CardEntry entry = entryWith(R"({"type":"login","challenge":{"kind":"type"}})");
    entry.typed = QStringLiteral("a1b2c3");
    entry.cleanTyped();
    QCOMPARE(entry.typed, QStringLiteral("12"));

    // After a wrong number, deleting every digit keeps the error; typing one clears it.
    entry.mismatch = true;
    entry.message = QStringLiteral("wrong");
    entry.code = QStringLiteral("ZK4-E-CARD-MISMATCH");
    entry.typed.clear();
    entry.cleanTyped();
    QVERIFY(entry.mismatch);
    QCOMPARE(entry.code, QStringLiteral("ZK4-E-CARD-MISMATCH"));
    entry.typed = QStringLiteral("½");
    entry.cleanTyped();
    QVERIFY2(entry.mismatch, "a fraction is not a digit and does not count as typing");
    // A digit that survives the cleaning is what ends the error, and it clears the flag, the
    // message and the code together.
    entry.typed = QStringLiteral("7");
    entry.cleanTyped();
    QVERIFY(!entry.mismatch);
    QVERIFY(entry.message.isEmpty() && entry.code.isEmpty());
}

ZK4_TEST_GUILESS_MAIN(tst_CardEntry)
#include "tst_card_entry.moc"
