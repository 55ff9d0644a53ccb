#include "doubles/test_home.h"
#include "shell/kit_font.h"
#include "support/localization.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

// The panel's font is Inter, which has no Japanese glyphs: Japanese text must come out of the platform's
// fallback (Noto Sans CJK here) instead of as empty boxes, and Latin text must stay in Inter.

namespace {

QList<QGlyphRun> glyphRuns(const QString &text, const QFont &font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    return layout.glyphRuns();
}

// Glyph 0 is the font's "missing glyph" box: what a character no font on the fallback list has turns into.
bool hasMissingGlyph(const QList<QGlyphRun> &runs) {
    for (const QGlyphRun &run : runs)
        if (run.glyphIndexes().contains(0)) return true;
    return false;
}

QStringList families(const QList<QGlyphRun> &runs) {
    QStringList names;
    for (const QGlyphRun &run : runs)
        if (!names.contains(run.rawFont().familyName())) names << run.rawFont().familyName();
    return names;
}

} // namespace

class tst_KitFont : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyTextHasItsGlyphs_data();
    void everyTextHasItsGlyphs();
    void japaneseFallsBackToAJapaneseFont_data();
    void japaneseFallsBackToAJapaneseFont();
};

void tst_KitFont::everyTextHasItsGlyphs_data() {
    QTest::addColumn<QString>("language");
    for (const QString &code : supportedLanguages())
        QTest::newRow(qPrintable(code)) << code;
}

// Each language's whole table, in the regular and the bold cut the panel uses.
void tst_KitFont::everyTextHasItsGlyphs() {
    QFETCH(QString, language);
    const StringTable table = loadStringTable(language);
    QVERIFY(!table.isEmpty());
    QStringList boxes;
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        for (const QFont::Weight weight : {QFont::Normal, QFont::DemiBold})
            if (hasMissingGlyph(glyphRuns(it.value(), systemFont(13, weight)))) {
                boxes << it.key();
                break;
            }
    boxes.sort();
    QVERIFY2(boxes.isEmpty(),
             qPrintable(language + QStringLiteral(": missing glyphs in ") + QString::number(boxes.size()) +
                        QStringLiteral(" texts, first ") + boxes.mid(0, 5).join(QStringLiteral(", "))));
}

void tst_KitFont::japaneseFallsBackToAJapaneseFont_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("kana") << QStringLiteral("ネットワーク");
    QTest::newRow("kanji") << QStringLiteral("接続");
    QTest::newRow("mixed") << QStringLiteral("設定を保存");
}

// Kanji shared with Chinese must come from the Japanese cut, whose forms a Japanese reader expects.
void tst_KitFont::japaneseFallsBackToAJapaneseFont() {
    QFETCH(QString, text);
    const QFont font = systemFont(13);
    QCOMPARE(families(glyphRuns(QStringLiteral("VPN"), font)), QStringList{QStringLiteral("Inter")});
    const QList<QGlyphRun> runs = glyphRuns(text, font);
    QVERIFY(!hasMissingGlyph(runs));
    const QStringList used = families(runs);
    QCOMPARE(used.size(), 1);
    QVERIFY2(QFontDatabase::writingSystems(used.first()).contains(QFontDatabase::Japanese),
             qPrintable(used.first()));
    QVERIFY2(used.first().endsWith(QLatin1String(" JP")), qPrintable(used.first()));
}

ZK4_TEST_MAIN_WITH(QApplication, tst_KitFont)
#include "tst_kit_font.moc"
