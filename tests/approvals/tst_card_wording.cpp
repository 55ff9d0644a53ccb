/*
 * Checks the free functions that turn status words, codes, times and typed text into what a card
 * displays. They work on their arguments alone, so the tests need no card, service or clock, and
 * the current time is passed in. Table rows come from the functions ending in _data. Much of the
 * table is about precedence and limits: which of several inputs decides the look, where a format
 * changes, and which characters count as digits.
 */
#include "approvals/card_wording.h"

#include <QCryptographicHash>
#include <QTest>

class tst_CardWording : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keysOfWords();
    void cardStatusLook_data();
    void cardStatusLook();
    void countdownText_data();
    void countdownText();
    void joinParts();
    void typedDigits_data();
    void typedDigits();
    void digitSlots();
    void digestHexBytes();
};

// An unknown word is answered in three ways: elsewhereKey gives nullopt, so the caller can tell
// that there is no such ending, ownAnswerKey falls back to the general done text, and promptKey
// gives an empty string. Matching is case-sensitive, so Approved is unknown.
void tst_CardWording::keysOfWords() {
    QCOMPARE(elsewhereKey(QStringLiteral("approved")), QStringLiteral("card.msg.approved_elsewhere"));
    QCOMPARE(elsewhereKey(QStringLiteral("cancelled")), QStringLiteral("card.msg.cancelled_on_page"));
    QCOMPARE(elsewhereKey(QStringLiteral("expired")), std::nullopt);
    QCOMPARE(elsewhereKey(QStringLiteral("Approved")), std::nullopt);
    QCOMPARE(ownAnswerKey(QStringLiteral("report")), QStringLiteral("card.msg.reported"));
    QCOMPARE(ownAnswerKey(QString()), QStringLiteral("card.msg.done"));
    QCOMPARE(promptKey(QStringLiteral("pick")), QStringLiteral("card.label.pick_prompt"));
    QCOMPARE(promptKey(QStringLiteral("qr")), QString());
    QCOMPARE(promptKey(QString()), QString());
}

// The end key decides first, then the code, then the decision. Rows with two inputs filled pin
// that order.
void tst_CardWording::cardStatusLook_data() {
    QTest::addColumn<QString>("endKey");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("decision");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<int>("tone");
    const int good = int(StatusTone::good), warn = int(StatusTone::warn), bad = int(StatusTone::bad);
    QTest::newRow("approved elsewhere") << "card.msg.approved_elsewhere"
                                        << ""
                                        << ""
                                        << "checkmark.circle" << good;
    QTest::newRow("reported") << "card.msg.reported"
                              << ""
                              << ""
                              << "xmark.circle" << bad;
    // The rejected code alone would give xmark.circle and bad, as a later row shows; the end key
    // overrides it.
    QTest::newRow("end key before code") << "card.msg.expired"
                                         << "ZK4-E-CARD-REJECTED"
                                         << ""
                                         << "clock" << warn;
    QTest::newRow("cancelled on page") << "card.msg.cancelled_on_page"
                                       << ""
                                       << ""
                                       << "info.circle" << warn;
    QTest::newRow("code expired") << ""
                                  << "ZK4-E-CARD-EXPIRED"
                                  << "approve"
                                  << "clock" << warn;
    QTest::newRow("code rejected") << ""
                                   << "ZK4-E-CARD-REJECTED"
                                   << ""
                                   << "xmark.circle" << bad;
    // The failed number must show as bad even though the user's decision was approve.
    QTest::newRow("code before decision") << ""
                                          << "ZK4-E-CARD-MISMATCH"
                                          << "approve"
                                          << "info.circle" << bad;
    QTest::newRow("answered elsewhere code") << ""
                                             << "ZK4-E-CARD-ANSWERED-ELSEWHERE"
                                             << ""
                                             << "info.circle" << warn;
    QTest::newRow("decision deny") << ""
                                   << ""
                                   << "deny"
                                   << "xmark.circle" << bad;
    // Remeasuring is not an end with a good or bad result, so it gets the neutral symbol with the
    // warning tone.
    QTest::newRow("remeasuring") << "card.msg.remeasuring"
                                 << ""
                                 << "remeasure"
                                 << "info.circle" << warn;
}

void tst_CardWording::cardStatusLook() {
    QFETCH(QString, endKey);
    QFETCH(QString, code);
    QFETCH(QString, decision);
    // The :: reaches the free function, which the member function of the same name hides.
    const CardStatusLook look = ::cardStatusLook(endKey, code, decision);
    QTEST(look.symbol, "symbol");
    QTEST(int(look.tone), "tone");
}

// Seconds are cut, not rounded, so 59.5 s shows as 0:59. Hours appear from 3600 s on, and minutes
// are then padded to two digits: 3725 s is 1 h, 2 min and 5 s, or 1:02:05.
void tst_CardWording::countdownText_data() {
    QTest::addColumn<qint64>("leftMs");
    QTest::addColumn<QString>("expected");
    QTest::newRow("under a second") << qint64(900) << "0:00";
    QTest::newRow("59.5 s") << qint64(59'500) << "0:59";
    QTest::newRow("95 s") << qint64(95'000) << "1:35";
    QTest::newRow("last minute format") << qint64(3'599'000) << "59:59";
    QTest::newRow("an hour") << qint64(3'600'000) << "1:00:00";
    QTest::newRow("3725 s") << qint64(3'725'000) << "1:02:05";
    // Once the time is past the text stays at 0:00 and shows no minus sign, be it by 4 s or by 1
    // ms.
    QTest::newRow("past") << qint64(-4'000) << "0:00";
    QTest::newRow("just past") << qint64(-1) << "0:00";
}

void tst_CardWording::countdownText() {
    QFETCH(qint64, leftMs);
    const QDateTime now(QDate(2026, 3, 14), QTime(9, 0), Qt::UTC);
    QTEST(::countdownText(now.addMSecs(leftMs), now), "expected");
}

// The separator, a middle dot with a space on both sides, appears when both parts have text, so a
// missing part leaves no stray dot.
void tst_CardWording::joinParts() {
    QCOMPARE(::joinParts(QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("a \u00B7 b"));
    QCOMPARE(::joinParts(QString(), QStringLiteral("b")), QStringLiteral("b"));
    QCOMPARE(::joinParts(QStringLiteral("a"), QString()), QStringLiteral("a"));
    QCOMPARE(::joinParts(QString(), QString()), QString());
}

// Typed text is filtered to digits, folded to ASCII and cut to the count, in effect in that order:
// "a1 b2 3c 45" holds 12345, of which a count of 2 keeps 12. Cutting before filtering would keep
// "a1".
void tst_CardWording::typedDigits_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("expected");
    QTest::newRow("letters, spaces, five digits, count 2") << "a1 b2 3c 45" << 2 << "12";
    QTest::newRow("all five with count 6") << "a1 b2 3c 45" << 6 << "12345";
    QTest::newRow("count 0") << "123" << 0 << "";
    // Digits of other scripts are the same digits; the user types them on a local keyboard.
    QTest::newRow("Arabic-Indic folded") << QString::fromUtf8("\u0661\u0662") << 6 << "12";
    QTest::newRow("full-width folded") << QString::fromUtf8("\uFF13\uFF14") << 6 << "34";
    // These digits take two UTF-16 units apiece, so the text has to be read by code point; a loop
    // over single QChars would meet surrogates and find no digit.
    QTest::newRow("outside the BMP folded") << QString::fromUcs4(U"\U0001D7D9\U0001D7DA") << 6 << "12";
    // Characters that merely carry a number are not digits: they would burn an attempt.
    QTest::newRow("fraction and circled dropped") << QString::fromUtf8("\u00BD\u2460"
                                                                       "7")
                                                  << 6 << "7";
    // Unicode gives the superscript two a digit value of 2, but it is not a decimal digit. Asking
    // for the value alone would let it through.
    QTest::newRow("superscript dropped") << QString::fromUtf8("\u00B2"
                                                              "8")
                                         << 6 << "8";
}

void tst_CardWording::typedDigits() {
    QFETCH(QString, text);
    QFETCH(int, count);
    QTEST(::typedDigits(text, count), "expected");
}

// The result has exactly as many slots as asked for: 4x2 fills two and leaves four empty, a
// seventh digit is dropped, and a count of 0 gives no slots.
void tst_CardWording::digitSlots() {
    QCOMPARE(::digitSlots(QStringLiteral("4x2"), 6), (QStringList{"4", "2", "", "", "", ""}));
    QCOMPARE(::digitSlots(QStringLiteral("1234567"), 6), (QStringList{"1", "2", "3", "4", "5", "6"}));
    QVERIFY(::digitSlots(QStringLiteral("12"), 0).isEmpty());
}

void tst_CardWording::digestHexBytes() {
    const QByteArray digest = QCryptographicHash::hash("abc", QCryptographicHash::Sha256);
    const QStringList bytes = ::digestHexBytes(digest);
    // A SHA-256 digest has 32 bytes, and a byte gives one two-character string.
    QCOMPARE(bytes.size(), 32);
    QCOMPARE(bytes.first(), QStringLiteral("ba"));
    QCOMPARE(bytes.join(QString()), QString::fromLatin1(digest.toHex()));
    // The explicit length is needed because the data starts with a zero byte, at which a plain C
    // string would end. The row also pins the leading zero of 0f.
    QCOMPARE(::digestHexBytes(QByteArray("\x00\x0f", 2)), (QStringList{"00", "0f"}));
}

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_CardWording)
#include "tst_card_wording.moc"
