#include "approvals/card_entry.h"

#include "doubles/test_home.h"
#include "support/localization.h"

#include <QJsonDocument>

namespace {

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
};

void tst_CardEntry::parseCardDate_data() {
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QDateTime>("expected"); // invalid: absent

    const QDateTime nine(QDate(2026, 3, 14), QTime(9, 0), Qt::UTC);
    QTest::newRow("Z, no fraction") << QJsonValue("2026-03-14T09:00:00Z") << nine;
    QTest::newRow("fraction and offset") << QJsonValue("2026-03-14T10:00:00.250+01:00") << nine.addMSecs(250);
    QTest::newRow("one fraction digit is tenths")
        << QJsonValue("2026-03-14T09:00:00.5Z") << nine.addMSecs(500);
    QTest::newRow("long fraction is cut to ms")
        << QJsonValue("2026-03-14T09:00:00.123456789Z") << nine.addMSecs(123);
    QTest::newRow("space instead of T") << QJsonValue("2026-03-14 09:00:00Z") << QDateTime();
    QTest::newRow("no zone") << QJsonValue("2026-03-14T09:00:00") << QDateTime();
    QTest::newRow("date only") << QJsonValue("2026-03-14") << QDateTime();
    QTest::newRow("impossible month") << QJsonValue("2026-13-14T09:00:00Z") << QDateTime();
    QTest::newRow("a number") << QJsonValue(1773478800) << QDateTime();
}

void tst_CardEntry::parseCardDate() {
    QFETCH(QJsonValue, value);
    QFETCH(QDateTime, expected);
    const std::optional<QDateTime> parsed = ::parseCardDate(value);
    if (!expected.isValid()) {
        QCOMPARE(parsed, std::nullopt);
        return;
    }
    QVERIFY(parsed);
    QCOMPARE(*parsed, expected);
}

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
    QTest::newRow("challenge of a reauth card is not read")
        << QByteArray(R"({"type":"reauth","challenge":{"kind":"same_device","via":"x"}})") << "" << false
        << false;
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

void tst_CardEntry::orgName() {
    const CardEntry named = entryFrom(R"({"type":"login","context":{"org":"Globex"}})");
    QCOMPARE(named.orgName(QStringLiteral("Acme")), QStringLiteral("Globex"));
    const CardEntry own =
        entryFrom(R"({"type":"login","challenge":{"kind":"same_device"},"context":{"org":""}})");
    QCOMPARE(own.orgName(QStringLiteral("Acme")), QStringLiteral("Acme"));
    const CardEntry other = entryFrom(R"({"type":"login","challenge":{"kind":"yesno"},"context":{"org":7}})");
    QCOMPARE(other.orgName(QStringLiteral("Acme")), localized(QStringLiteral("label.organization")));
}

void tst_CardEntry::expiryDefaultsToTheDistantPast() {
    QCOMPARE(entryFrom(R"({"expires_at":"soon"})").expiresAt(), CardEntry::distantPast());
    QCOMPARE(entryFrom(R"({"card_id":4})").cardID(), QString());
}

ZK4_TEST_GUILESS_MAIN(tst_CardEntry)
#include "tst_card_entry.moc"
