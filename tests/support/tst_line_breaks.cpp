/*
 * Checks where text may break into lines by laying it out with Qt at many widths. The two layout
 * tests first show that the plain text breaks in a bad place at some width, then that the treated
 * text does so at none of the same widths. The treatment may add nothing but word joiners, so
 * stripping them has to give the original text back. The remaining tests hold inputs that must
 * come out unchanged.
 */
#include "shell/text_lines.h"
#include "support/line_breaks.h"

#include <QFont>
#include <QGuiApplication>
#include <QStringList>
#include <QTest>

namespace {

// An invisible character of no width that forbids a line break on either side of it.
constexpr QChar kWordJoiner(0x2060);

// The lines Qt makes of the text at a width, without the word joiners.
QStringList linesAt(const QString &text, int width) {
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(13);
    // WordWrap never cuts inside an unbreakable run: a word wider than the line sticks out
    // instead, so even the narrowest widths show only the permitted breaks.
    return textLines(text, font, width, QTextOption::WordWrap);
}

// Every way Qt lays the text out from one word a line to one line.
QList<QStringList> everyLayout(const QString &text) {
    QList<QStringList> layouts;
    // 96 widths, 4 pixels apart, so that breaks at different places in the text come up.
    for (int width = 20; width <= 400; width += 4)
        layouts << linesAt(text, width);
    return layouts;
}

// Whether some word of the list lies across two lines.
bool splitsAWord(const QStringList &lines, const QStringList &words) {
    // A word counts as split when no single line contains it, so a word that is not in the text at
    // all would also give true. The lists must name words that do occur.
    for (const QString &word : words) {
        bool inOneLine = false;
        for (const QString &line : lines)
            inOneLine = inOneLine || line.contains(word);
        if (!inOneLine) return true;
    }
    return false;
}

} // namespace

class tst_LineBreaks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void hyphenInsideAWordNeverEndsALine_data();
    void hyphenInsideAWordNeverEndsALine();
    void otherHyphensAreLeftAlone();
    void japaneseBreaksOnlyBetweenPhrases_data();
    void japaneseBreaksOnlyBetweenPhrases();
    void textWithoutJapaneseIsUnchanged();
};

void tst_LineBreaks::hyphenInsideAWordNeverEndsALine_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("word");
    QTest::newRow("english") << QStringLiteral("Approve the sign-in waiting on another device")
                             << QStringLiteral("sign-in");
    QTest::newRow("service code") << QStringLiteral("Code SVC-IKEV2-AUTH-FAILED from the service")
                                  << QStringLiteral("SVC-IKEV2-AUTH-FAILED");
    QTest::newRow("server code") << QStringLiteral("ZK4-E-POSTURE-UNKNOWN")
                                 << QStringLiteral("ZK4-E-POSTURE-UNKNOWN");
    QTest::newRow("german") << QStringLiteral("Bitte die E-Mail-Adresse prüfen")
                            << QStringLiteral("E-Mail-Adresse");
}

void tst_LineBreaks::hyphenInsideAWordNeverEndsALine() {
    QFETCH(QString, text);
    QFETCH(QString, word);
    const QString kept = keepHyphenatedWordsWhole(text);
    QCOMPARE(QString(kept).remove(kWordJoiner), text);
    // Without the joiners Qt does break there: the test sees the fault it guards against.
    bool brokeBefore = false;
    for (const QStringList &lines : everyLayout(text))
        for (const QString &line : lines)
            brokeBefore = brokeBefore || line.endsWith(u'-');
    // A new row needs a text that Qt does break after a hyphen at some width, or it fails here.
    QVERIFY(brokeBefore);
    for (const QStringList &lines : everyLayout(kept)) {
        for (const QString &line : lines)
            QVERIFY2(!line.endsWith(u'-'), qPrintable(lines.join(QStringLiteral(" / "))));
        // Joining with a space exposes a split: "sign-" and "in" would give "sign- in", which does
        // not contain "sign-in".
        QVERIFY2(lines.join(u' ').contains(word), qPrintable(lines.join(QStringLiteral(" / "))));
    }
}

void tst_LineBreaks::otherHyphensAreLeftAlone() {
    QCOMPARE(keepHyphenatedWordsWhole(QStringLiteral("a - b")), QStringLiteral("a - b"));
    // Only a hyphen with word characters on both sides is bound; here each one has a space or the
    // text's edge beside it.
    QCOMPARE(keepHyphenatedWordsWhole(QStringLiteral("-5 and 5-")), QStringLiteral("-5 and 5-"));
    QCOMPARE(keepHyphenatedWordsWhole(QString()), QString());
}

void tst_LineBreaks::japaneseBreaksOnlyBetweenPhrases_data() {
    QTest::addColumn<QString>("text");
    // Words that must stay on one line at every width. Untreated, at least one of them has to
    // split somewhere, or the row fails.
    QTest::addColumn<QStringList>("whole");
    QTest::newRow("request")
        << QStringLiteral("このデバイスでリクエストを承認するには、VPNサービスをアップデートしてください。")
        << QStringList{QStringLiteral("ください。"), QStringLiteral("デバイス"), QStringLiteral("リクエスト"),
                       QStringLiteral("アップデート")};
    QTest::newRow("question") << QStringLiteral(
                                     "ご本人ですか？このデバイスのセキュリティを確認してください。")
                              << QStringList{QStringLiteral("本人ですか？"), QStringLiteral("セキュリティ"),
                                             QStringLiteral("ください。")};
}

void tst_LineBreaks::japaneseBreaksOnlyBetweenPhrases() {
    QFETCH(QString, text);
    QFETCH(QStringList, whole);
    const QString broken = breakJapaneseAtPhrases(text);
    QCOMPARE(QString(broken).remove(kWordJoiner), text);
    // Without the joiners Qt splits some of these words: the test sees the fault it guards against.
    bool splitBefore = false;
    for (const QStringList &lines : everyLayout(text))
        splitBefore = splitBefore || splitsAWord(lines, whole);
    QVERIFY(splitBefore);
    for (const QStringList &lines : everyLayout(broken)) {
        QVERIFY2(!splitsAWord(lines, whole), qPrintable(lines.join(QStringLiteral(" / "))));
        // Nothing may be lost or doubled in the layout. Spaces are left out of the comparison,
        // since wrapping can drop them at line ends.
        QCOMPARE(lines.join(QString()).remove(u' '), QString(text).remove(u' '));
    }
    // It still breaks: a narrow column gets more than one line.
    QVERIFY(linesAt(broken, 120).size() > 1);
}

void tst_LineBreaks::textWithoutJapaneseIsUnchanged() {
    const QString text = QStringLiteral("Verbindung fehlgeschlagen");
    QCOMPARE(breakJapaneseAtPhrases(text), text);
    QCOMPARE(withLineBreaksFor(QStringLiteral("ja"), text), text);
}

// Laying out text with fonts needs a GUI application object, which a guiless main does not create.
QTEST_MAIN(tst_LineBreaks)
#include "tst_line_breaks.moc"
