/*
 * Checks what one history row shows for a record: symbol, colour, title, subtitle, trailing text
 * and height. The cases start from record(), set the fields they are about and pass the item to
 * outcomeLook() and the static text functions of HistoryRowView, or build rows and compare their
 * heights. The current time is passed in from a fake clock, so a running session has a fixed
 * length. The wrapping cases walk through a range of widths, since a bad break shows only at some
 * of them. initTestCase() installs the wording the texts are compared with.
 */
#include "doubles/scoped_ui_language.h"
#include "doubles/test_home.h"
#include "history/history_parser.h"
#include "history/internet_date_time.h"
#include "history_views/history_row_view.h"
#include "history_views/outcome_icon.h"
#include "shell/kit_font.h"
#include "shell/text_lines.h"
#include "support/clock.h"
#include "view_strings.h"

#include <QApplication>

Q_DECLARE_METATYPE(HistoryItem)

namespace {

QDateTime at(const char *iso) {
    return parseInternetDateTime(QString::fromLatin1(iso)).value();
}

HistoryItem record(const char *kind, const char *start) {
    // Only kind, start and network are filled. End, length, transport, code and note stay at their
    // defaults, and several cases rely on that for a record that lacks them.
    HistoryItem item;
    item.kind = QString::fromLatin1(kind);
    item.at = at(start);
    item.network = QStringLiteral("Acme");
    return item;
}

// Whether the first of two lines ends inside one of the words.
bool breaksInside(const QString &text, const QStringList &lines, const QStringList &words) {
    if (lines.size() < 2) return false;
    // The break as an offset into the text, where the first line has to occur unchanged. For "a
    // sign-in" with the first line "a sign-" it is 0 + 7 = 7.
    const qsizetype end = text.indexOf(lines.first()) + lines.first().size();
    // Each occurrence of a word is tried, and both comparisons are strict: in "a sign-in" the word
    // spans offsets 2 to 9, so a break at 7 counts and one at 2 or 9 does not.
    for (const QString &word : words)
        for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1))
            if (at < end && end < at + word.size()) return true;
    return false;
}

} // namespace

class tst_HistoryRowView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { installHistoryViewStrings(m_strings); }

    void texts_data() {
        QTest::addColumn<HistoryItem>("item");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("trailing");
        // No-break spaces hold arrow, figure and unit together. The two halves of the traffic are
        // parted by ordinary spaces, where a line may break.
        const QString nb = QStringLiteral("\u00A0");
        // The clock stands at 12:00 UTC (13:00 in Berlin).
        HistoryItem session = record("connected", "2026-12-19T08:15:00Z");
        session.end = at("2026-12-19T09:02:00Z");
        session.durationS = 2820;
        session.transport = QStringLiteral("DTLS");
        session.rx = 1'234'567;
        session.note = QStringLiteral("[reconnected 10:04]");
        QTest::newRow("finished session") << session << "checkmark"
                                          << "09:15 \u2013 10:02"
                                          << "SSL \u00B7 DTLS \u00B7 \u2193" + nb + "1" + nb + "MB  \u2191" +
                                                 nb + "0" + nb + "B \u00B7 [reconnected 10:04]"
                                          << "47 min";
        // Keeps the times, length and transport of the finished session. The kind is still
        // "connected", yet the ending alone changes the symbol and puts the reason into the
        // subtitle.
        HistoryItem dropped = session;
        dropped.ended = QStringLiteral("dropped");
        dropped.code = QStringLiteral("SVC-TUNNEL-LOST");
        dropped.note.clear();
        dropped.rx = 0;
        QTest::newRow("dropped session: the code's text")
            << dropped << "bolt.horizontal"
            << "09:15 \u2013 10:02"
            << "SSL \u00B7 DTLS \u00B7 The tunnel to Acme was lost"
            << "47 min";
        dropped.code.clear();
        QTest::newRow("dropped without code") << dropped << "bolt.horizontal"
                                              << "09:15 \u2013 10:02"
                                              << "SSL \u00B7 DTLS \u00B7 [dropped]"
                                              << "47 min";
        // No length is stored, so the trailing text is reckoned from the start to the clock: 10:30
        // to 12:00 is 1 h 30 min. The title keeps an open dash for the missing end.
        HistoryItem running = record("connected", "2026-12-19T10:30:00Z");
        running.ongoing = true;
        QTest::newRow("running without end or length") << running << "checkmark"
                                                       << "11:30 \u2013"
                                                       << ""
                                                       << "1 h 30 min";
        // The same start as the running session but without the ongoing flag: the time up to now
        // says nothing about its length, so the trailing text stays empty.
        HistoryItem unknownEnd = record("connected", "2026-12-19T10:30:00Z");
        QTest::newRow("finished without length") << unknownEnd << "checkmark"
                                                 << "11:30 \u2013"
                                                 << ""
                                                 << "";
        // An attempt has no span, so the title is the outcome and the start moves to the trailing
        // text. The transport is set to show that the subtitle leaves it out.
        HistoryItem failed = record("failed", "2026-12-19T07:45:00Z");
        failed.code = QStringLiteral("ZK4-E-RULE-3");
        failed.transport = QStringLiteral("TLS");
        QTest::newRow("failed: only the reason") << failed << "xmark"
                                                 << "[failed]"
                                                 << "Acme refused this device"
                                                 << "08:45";
        QTest::newRow("failed without code or note") << record("failed", "2026-12-19T07:45:00Z") << "xmark"
                                                     << "[failed]"
                                                     << ""
                                                     << "08:45";
        // Here the drop is the record's own kind, not the ending of a session. 23:10 UTC is
        // already the next day in Berlin, hence 00:10.
        QTest::newRow("unpaired drop") << record("dropped", "2026-12-18T23:10:00Z") << "bolt.horizontal"
                                       << "[dropped]"
                                       << ""
                                       << "00:10";
        QTest::newRow("unknown kind reads as disconnection")
            << record("paused", "2026-12-19T07:00:00Z") << "power"
            << "[disconnected]"
            << ""
            << "08:00";
    }
    void texts() {
        QFETCH(HistoryItem, item);
        const FakeClock clock(at("2026-12-19T12:00:00Z"));
        QTEST(outcomeLook(item).symbol, "symbol");
        QTEST(HistoryRowView::rowTitle(item), "title");
        QTEST(HistoryRowView::rowSubtitle(item), "subtitle");
        QTEST(HistoryRowView::rowTrailingText(item, clock.now()), "trailing");
    }

    void outcomeColours() {
        HistoryItem item = record("connected", "2026-12-19T08:15:00Z");
        // Colours are compared as pointers to members of Theme, so the check is about the role and
        // not about one palette.
        QCOMPARE(outcomeLook(item).color, &Theme::good);
        item.ended = QStringLiteral("dropped");
        QCOMPARE(outcomeLook(item).color, &Theme::warn);
        QCOMPARE(outcomeLook(record("failed", "2026-12-19T08:15:00Z")).color, &Theme::bad);
        QCOMPARE(outcomeLook(record("dropped", "2026-12-19T08:15:00Z")).color, &Theme::warn);
        QCOMPARE(outcomeLook(record("disconnected", "2026-12-19T08:15:00Z")).color, &Theme::muted);
    }

    // A long subtitle never takes more than two lines, and the last one is cut, not the row's height.
    void subtitleStopsAtTwoLines() {
        const QString longText = QStringLiteral("word ").repeated(80).trimmed();
        const QStringList lines = HistoryRowView::subtitleLines(longText, 200);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(1).endsWith(QChar(0x2026)));
        QCOMPARE(HistoryRowView::subtitleLines(QStringLiteral("short"), 200),
                 QStringList{QStringLiteral("short")});
        QVERIFY(HistoryRowView::subtitleLines(QString(), 200).isEmpty());

        HistoryItem failed = record("failed", "2026-12-19T07:45:00Z");
        const HistoryRowView bare(failed, true);
        failed.note = longText;
        const HistoryRowView tall(failed, true);
        QVERIFY(bare.shownSubtitle(368).isEmpty());
        QCOMPARE(tall.shownSubtitle(368).size(), 2);
        QVERIFY(tall.height(368) > bare.height(368));
        // Wider rows never grow taller than two lines need.
        QCOMPARE(tall.height(368), tall.height(800));
    }

    // The subtitle breaks as a wrapped label does: never after a hyphen inside a word, Japanese only
    // between phrases.
    void subtitleBreaksAsLabelsDo_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        // Pieces of the text in which no break may fall. Each must occur in the text as spelled
        // here, because one that is not found checks nothing.
        QTest::addColumn<QStringList>("words");
        QTest::newRow("hyphenated word")
            << "en"
            << "IKEv2 \u00B7 a sign-in waits on another device" << QStringList{"sign-in"};
        QTest::newRow("service code")
            << "en"
            << "Code SVC-IKEV2-AUTH-FAILED from the service" << QStringList{"SVC-IKEV2-AUTH-FAILED"};
        QTest::newRow("japanese") << "ja"
                                  << "ご本人ですか？このデバイスのセキュリティを確認してください。"
                                  << QStringList{"本人ですか？", "セキュリティ", "ください。", "デバイス"};
    }
    void subtitleBreaksAsLabelsDo() {
        QFETCH(QString, language);
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        const ScopedUiLanguage scoped(language);
        const QFont font = systemFont(HistoryRowView::kSubtitlePx);
        bool plainBreaksInside = false;
        for (int width = 40; width <= 400; width += 2) {
            // The control: same text, font, width and line limit, but Qt's plain wrap mode, so a
            // difference can only come from the row's own breaking rules.
            const QStringList plain =
                textLines(text, font, width, QTextOption::WrapAtWordBoundaryOrAnywhere, 2);
            plainBreaksInside = plainBreaksInside || breaksInside(text, plain, words);
            const QStringList lines = HistoryRowView::subtitleLines(text, width);
            QVERIFY2(!breaksInside(text, lines, words), qPrintable(lines.join(QStringLiteral(" / "))));
        }
        // Qt's own breaker does break there: the case sees the fault it guards against.
        QVERIFY(plainBreaksInside);
    }

    // A subtitle too long for one line breaks between its parts while the traffic's two halves fit on
    // one line ("↓ 48 MB  ↑ 6 MB" is not split into "↓ 48 MB" over "↑ 6 MB"); only a narrower row parts them.
    void trafficHalvesStayOnOneLineWhileTheyFit() {
        const QString nb = QStringLiteral("\u00A0");
        const QString traffic =
            QStringLiteral("\u2193") + nb + "48" + nb + "MB  \u2191" + nb + "6" + nb + "MB";
        const QString lead = QStringLiteral("SSL-VPN (TLS)");
        const QString text = lead + QStringLiteral(" \u00B7 ") + traffic;
        const QFontMetrics metrics(systemFont(HistoryRowView::kSubtitlePx));
        // The narrowest width at which each part fits on a line of its own: the wider of the
        // traffic and the lead with its separator, plus 2 pixels to spare. The traffic is measured
        // with no-break spaces throughout, as one piece.
        const int room = std::max(metrics.horizontalAdvance(QString(traffic).replace(u' ', QChar(0xA0))),
                                  metrics.horizontalAdvance(lead + QStringLiteral(" \u00B7"))) +
                         2;
        // Makes no-break and plain spaces equal, so that only the visible text is compared. The
        // line is taken by value because replace() changes it.
        const auto plain = [](QString line) { return line.replace(QChar(0xA0), u' '); };
        // Stops short of the full width, at which the text would fit on one line.
        for (int width = room; width < metrics.horizontalAdvance(text); ++width) {
            const QStringList lines = HistoryRowView::subtitleLines(text, width);
            QCOMPARE(lines.size(), 2);
            QVERIFY2(plain(lines.last()) == plain(traffic), qPrintable(lines.join(QStringLiteral(" / "))));
        }
        // Too narrow for the traffic on one line: it still shows, split between its halves.
        const QStringList narrow = HistoryRowView::subtitleLines(traffic, room / 2 + 10);
        // With a room of 102 pixels this row is 61 wide, enough for either half of the traffic but
        // not for both.
        QCOMPARE(narrow.size(), 2);
        QVERIFY(narrow.first().startsWith(QChar(0x2193)));
        QVERIFY(narrow.last().startsWith(QChar(0x2191)));
    }

private:
    QTemporaryDir m_strings;
};

ZK4_TEST_MAIN_WITH(QApplication, tst_HistoryRowView)
#include "tst_history_row_view.moc"
