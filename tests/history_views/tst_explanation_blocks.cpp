/*
 * Builds the blocks that explain a history record straight from hand-made records, without a model
 * or a service, and checks their texts, row counts and separators. A record goes into a Diagnosis,
 * and WhyBlock, ChecksBlock and DoBlock each take that Diagnosis. The expected texts in square
 * brackets come from the string table that is installed once before the first test. The static
 * helpers of the blocks are tested without a widget where that is enough; the copy and save
 * buttons are tested with real clicks.
 */
#include "doubles/test_home.h"
#include "history_views/checks_block.h"
#include "history_views/do_block.h"
#include "history_views/why_block.h"
#include "shell/hairline.h"
#include "shell/kit_label.h"
#include "shell/link_button.h"
#include "shell/row_card.h"
#include "view_strings.h"

#include <QApplication>
#include <QClipboard>

namespace {

// Goes through fromCheck with the JSON keys of a check, so a test also covers how the result,
// title and hint are read. The hint is empty unless one is given.
Finding finding(const char *result, const char *title, const char *hint = "") {
    return Finding::fromCheck({{QStringLiteral("result"), QString::fromLatin1(result)},
                               {QStringLiteral("title"), QString::fromLatin1(title)},
                               {QStringLiteral("fix_hint"), QString::fromLatin1(hint)}});
}

// The network name is fixed because the expected sentence in whyReason contains it. An empty
// posture or code stands for a record without one.
HistoryItem record(const char *kind, const char *posture, const char *code = "") {
    HistoryItem item;
    item.kind = QString::fromLatin1(kind);
    item.posture = QString::fromLatin1(posture);
    item.code = QString::fromLatin1(code);
    item.network = QStringLiteral("Acme");
    return item;
}

} // namespace

class tst_ExplanationBlocks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { installHistoryViewStrings(m_strings); }

    void whyReason() {
        // A session keeps the reason alone, even with a failed step.
        QCOMPARE(WhyBlock::reasonText(Diagnosis(record("connected", "", "SVC-TUNNEL-LOST"))),
                 QStringLiteral("The tunnel to Acme was lost"));
        // A failed sign-in without a reason of its own: the step sentence and no trailing blank.
        QCOMPARE(WhyBlock::reasonText(Diagnosis(record("failed", "", "SVC-PASSWORD-X"))),
                 QStringLiteral("[stopped login] Error SVC-PASSWORD-X"));
        // The posture is what stopped this attempt, so the step sentence and the reason for "deny"
        // are joined by one blank.
        HistoryItem denied = record("failed", "deny");
        denied.checks = {finding("deny", "Disk")};
        QCOMPARE(WhyBlock::reasonText(Diagnosis(denied)), QStringLiteral("[stopped posture] [why deny]"));
        // With neither a posture nor a code there is nothing to say, and the text is empty rather
        // than a general sentence.
        QCOMPARE(WhyBlock::reasonText(Diagnosis(record("failed", "", ""))), QString());
    }

    void whyListsFindingsOnlyWithoutTheFullList() {
        HistoryItem denied = record("failed", "deny");
        denied.checks = {finding("deny", "Disk"), finding("warn", "Updates")};
        // The braces matter: with parentheses this line would declare a function taking a
        // Diagnosis called denied.
        WhyBlock listed{Diagnosis(denied)};
        QCOMPARE(listed.findingRows(), 2);
        // Two rows come with two separators here, unlike ChecksBlock, where three rows have two.
        QCOMPARE(listed.card()->findChildren<Hairline *>().size(), 2);
        // One entry in the full list is enough to drop the rows, even though it is not one of the
        // two findings.
        denied.allChecks = {finding("pass", "Firewall")};
        QCOMPARE(WhyBlock(Diagnosis(denied)).findingRows(), 0);
        // The full list is emptied first, so that the zero below can only come from the generic
        // flag.
        denied.allChecks.clear();
        denied.generic = true;
        QCOMPARE(WhyBlock(Diagnosis(denied)).findingRows(), 0);
    }

    void resultLooks_data() {
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("label");
        QTest::newRow("pass") << "pass"
                              << "checkmark.circle.fill"
                              << "result.pass";
        QTest::newRow("warn") << "warn"
                              << "exclamationmark.circle.fill"
                              << "result.warn";
        QTest::newRow("deny") << "deny"
                              << "xmark.circle.fill"
                              << "result.deny";
        QTest::newRow("fail reads as deny") << "fail"
                                            << "xmark.circle.fill"
                                            << "result.deny";
        // A result outside the known ones gets the symbol and the colour of a denial but keeps its
        // own name in the label key, so "skipped" gives "result.skipped".
        QTest::newRow("other value unchanged") << "skipped"
                                               << "xmark.circle.fill"
                                               << "result.skipped";
    }
    void resultLooks() {
        QFETCH(QString, result);
        const ChecksBlock::ResultLook look = ChecksBlock::resultLook(result);
        QTEST(look.symbol, "symbol");
        // This is the key of the label, not its text; the shown text is checked in
        // checksRowsAndTheEmptySentence.
        QTEST(look.labelKey, "label");
        // The colour is a pointer to a Theme member, so it can be compared without choosing a
        // palette. Whatever is neither "pass" nor "warn" expects bad.
        QCOMPARE(look.color, result == QLatin1String("pass")   ? &Theme::good
                             : result == QLatin1String("warn") ? &Theme::warn
                                                               : &Theme::bad);
    }

    void checksRowsAndTheEmptySentence() {
        HistoryItem item = record("connected", "pass");
        item.allChecks = {finding("pass", "Firewall"), finding("fail", "Disk"), finding("warn", "Updates")};
        ChecksBlock block{Diagnosis(item), false};
        QCOMPARE(block.checkRows(), 3);
        // Separators stand only between rows, so three rows have two.
        QCOMPARE(block.card()->findChildren<Hairline *>().size(), 2);
        const QStringList labels = [&] {
            QStringList texts;
            for (const KitLabel *l : block.findChildren<KitLabel *>())
                texts.append(l->text());
            return texts;
        }();
        // The check with the result "fail" has to appear under the label for "deny".
        QVERIFY(labels.contains(QStringLiteral("[r deny]")));
        item.allChecks.clear();
        // The flag given to the block must be the one that picks the sentence, hence the same true
        // in the comparison below.
        ChecksBlock empty{Diagnosis(item), true};
        QCOMPARE(empty.checkRows(), 0);
        QCOMPARE(empty.emptyText(), Diagnosis(item).emptyChecksText(true));
    }

    // Nothing from the service or the tables is read as markup; the value's hyphens do not break.
    void reportLine() {
        // Only a name to pass on for the value's font; the font need not be installed, since the
        // test looks at the HTML text alone.
        const QString mono = QStringLiteral("Mono");
        const QString ref =
            DoBlock::reportLineHtml(Diagnosis::ReportValue{QStringLiteral("<i>A-1-2</i>"), true}, mono);
        QVERIFY(ref.startsWith(QStringLiteral("Quote &lt;b&gt;")));
        // Markup in the value is escaped, and both hyphens of A-1-2 become U+2011, at which a line
        // cannot break.
        QVERIFY(ref.contains(QStringLiteral("&lt;i&gt;A\u20111\u20112&lt;/i&gt;")));
        QVERIFY(ref.contains(QStringLiteral("font-weight:700")));
        QVERIFY(ref.endsWith(QStringLiteral("&lt;/b&gt; &amp; more")));
        // Two placeholders: the plain filled-in text, hyphens as they are, nothing bold.
        const QString code =
            DoBlock::reportLineHtml(Diagnosis::ReportValue{QStringLiteral("SVC-X"), false}, mono);
        QCOMPARE(code, QStringLiteral("Code SVC-X or SVC-X"));
        // Without a value the line is the sentence for "none", with no markup around it.
        QCOMPARE(DoBlock::reportLineHtml(std::nullopt, mono), QStringLiteral("[report none]"));
    }

    void copyPutsThePlainValueOnTheClipboard() {
        HistoryItem item = record("failed", "deny");
        item.ref = QStringLiteral("NW-99-X");
        item.checks = {finding("deny", "Disk", "Encrypt it")};
        // Declared before the block, because the block's callback holds a reference to it.
        int saves = 0;
        DoBlock block(Diagnosis(item), [&saves] { ++saves; });
        block.show();
        QVERIFY(block.copyButton());
        QCOMPARE(block.copyButton()->text(), QStringLiteral("[copy]"));
        QTest::mouseClick(block.copyButton(), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("NW-99-X"));
        QCOMPARE(block.copyButton()->text(), QStringLiteral("[copied]"));
        // A second press starts the 1.5 s again instead of leaving the first press's reset to run.
        QTest::qWait(300);
        QTest::mouseClick(block.copyButton(), Qt::LeftButton);
        QVERIFY(block.copiedReset().isActive());
        // Tells a restart from a timer left running: after the 300 ms wait the first press would
        // have about 1200 ms left, below the limit of 1250, while a restart has nearly 1500.
        QVERIFY(block.copiedReset().remainingTime() > DoBlock::kCopiedLifeMs - 250);
        QTRY_VERIFY_WITH_TIMEOUT(!block.copied(), 2 * DoBlock::kCopiedLifeMs);
        QCOMPARE(block.copyButton()->text(), QStringLiteral("[copy]"));
        // The save button calls the action given to the constructor, once for one click.
        QTest::mouseClick(block.saveButton(), Qt::LeftButton);
        QCOMPARE(saves, 1);
        QCOMPARE(block.hintRows(), 1);
    }

    void noValueNoCopyAndNoLoneSeparator() {
        // This record has no reference, no code and no findings, so the card is left with the
        // sentence for "none" and needs no separator.
        const HistoryItem item = record("failed", "pass");
        DoBlock block(Diagnosis(item), {});
        QVERIFY(!block.copyButton());
        QVERIFY(block.saveButton()->isHidden()); // no diagnostics action given
        QCOMPARE(block.card()->findChildren<Hairline *>().size(), 0);
        QCOMPARE(block.reportLabel()->text(), QStringLiteral("[report none]"));
        // Only the hints of findings that have one make rows.
        HistoryItem denied = record("failed", "deny");
        denied.checks = {finding("deny", "Disk"), finding("deny", "AV", "Start it")};
        DoBlock hinted(Diagnosis(denied), {});
        QCOMPARE(hinted.hintRows(), 1);
        QCOMPARE(hinted.card()->findChildren<Hairline *>().size(), 2);
    }

private:
    QTemporaryDir m_strings;
};

ZK4_TEST_MAIN_WITH(QApplication, tst_ExplanationBlocks)
#include "tst_explanation_blocks.moc"
