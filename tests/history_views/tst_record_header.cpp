/*
 * Checks the header above one history record: its texts, the three value tiles, the facts and how
 * all of them wrap. The cases build a record with session() and the networks around it with
 * context(), then either ask the static functions of RecordHeader and FactCell or give the record
 * to a header through setItem() and read back what it shows. Cases that measure widgets wait until
 * the window is exposed, because sizes are settled only then. The wording comes from test tables
 * installed in initTestCase(), except in the tile case, which puts them aside for the shipped one.
 */
#include "doubles/scoped_ui_language.h"
#include "doubles/shown_tool_tip.h"
#include "doubles/test_home.h"
#include "history/history_wording.h"
#include "history/internet_date_time.h"
#include "history_views/outcome_icon.h"
#include "history_views/record_header.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "shell/panel_metrics.h"
#include "shell/status_cards.h"
#include "shell/text_lines.h"
#include "support/clock.h"
#include "view_strings.h"

#include <QApplication>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <QtMath>

Q_DECLARE_METATYPE(HistoryItem)

namespace {

QDateTime at(const char *iso) {
    return parseInternetDateTime(QString::fromLatin1(iso)).value();
}

// The profile is the same "p1" that manualNetwork() uses, which is what ties a record to its
// network entry. Server, transport and posture are left for the cases to set.
HistoryItem session(const char *start) {
    HistoryItem item;
    item.kind = QStringLiteral("connected");
    item.at = at(start);
    item.network = QStringLiteral("Acme");
    item.profile = QStringLiteral("p1");
    return item;
}

const QString kDash = QStringLiteral("\u2013");

// Finds the label by its text, so setItem() must have run before. Returns null when no label
// carries the title.
KitLabel *titleLabel(const RecordHeader &header) {
    for (KitLabel *label : header.findChildren<KitLabel *>())
        if (label->text() == header.title()) return label;
    return nullptr;
}

RecordHeader::Context context(const QJsonObject &network = {}) {
    RecordHeader::Context c;
    // The entry in front has a number as its profile id, so the search for "p1" must pass over an
    // id that is not a text. With no network given, the list stays empty.
    if (!network.isEmpty()) c.networks = {QJsonObject{{QStringLiteral("profile_id"), 7}}, network};
    c.displayOrgName = QStringLiteral("Org in view");
    return c;
}

QJsonObject manualNetwork(const QJsonValue &protocol) {
    QJsonObject manual{{QStringLiteral("host"), QStringLiteral("h")}};
    // An undefined value leaves the key out altogether, which makes "no protocol" a different case
    // from a protocol of the wrong type.
    if (!protocol.isUndefined()) manual.insert(QStringLiteral("protocol"), protocol);
    return {{QStringLiteral("profile_id"), QStringLiteral("p1")},
            {QStringLiteral("source"), QStringLiteral("manual")},
            {QStringLiteral("manual"), manual}};
}

} // namespace

class tst_RecordHeader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { installHistoryViewStrings(m_strings); }

    // Title, sub-line, how it ended, the three tiles and the duration's help, by kind of record.
    void sessionTexts_data() {
        QTest::addColumn<HistoryItem>("item");
        QTest::addColumn<QString>("sub");
        QTest::addColumn<QString>("howEnded");
        QTest::addColumn<QStringList>("tiles");
        QTest::addColumn<QString>("helpEnd");
        HistoryItem running = session("2026-12-19T10:30:00Z");
        running.ongoing = true;
        running.transport = QStringLiteral("TLS");
        running.rx = 5000;
        QTest::newRow("running") << running << "SSL \u00B7 TLS"
                                 << "[ongoing]" << QStringList{"1 h 30 min", "\u2193 5 KB", "\u2191 0 B"}
                                 << "now";
        // There are 9000 received bytes on the record, yet the traffic tiles expect a dash:
        // without a known end the count is not shown as the session's total.
        HistoryItem unknown = session("2026-12-19T08:00:00Z");
        unknown.rx = 9000;
        QTest::newRow("neither end nor length")
            << unknown << "[end unknown]"
            << "[end unknown]" << QStringList{kDash, kDash, kDash} << kDash;
        // From 08:00:00 to 09:01:40 is 3700 seconds, or 61 minutes and 40 seconds. The seconds are
        // dropped, and because the length is only an estimate it reads as "at least".
        HistoryItem approx = session("2026-12-19T08:00:00Z");
        approx.end = at("2026-12-19T09:01:40Z");
        approx.durationS = 3700;
        approx.approx = true;
        approx.transport = QStringLiteral("IKEv2");
        QTest::newRow("estimated") << approx << "IKEv2/IPsec"
                                   << "[end unknown]" << QStringList{"[at least 1 h 1 min]", kDash, kDash}
                                   << "Dec 19, 2026, 10:01";
        // The same times, now taken as exact: the "at least" goes, and the traffic that was never
        // counted reads 0 B where the estimate had dashes.
        HistoryItem dropped = approx;
        dropped.approx = false;
        dropped.ended = QStringLiteral("dropped");
        dropped.code = QStringLiteral("SVC-TUNNEL-LOST");
        dropped.transport = QStringLiteral("DTLS");
        QTest::newRow("dropped") << dropped << "SSL \u00B7 DTLS"
                                 << "The tunnel to Acme was lost"
                                 << QStringList{"1 h 1 min", "\u2193 0 B", "\u2191 0 B"}
                                 << "Dec 19, 2026, 10:01";
        dropped.code.clear();
        QTest::newRow("dropped without code")
            << dropped << "SSL \u00B7 DTLS"
            << "[dropped]" << QStringList{"1 h 1 min", "\u2193 0 B", "\u2191 0 B"} << "Dec 19, 2026, 10:01";
        // A finished session with nothing noted about its ending counts as ended by the user.
        HistoryItem normal = dropped;
        normal.ended.clear();
        QTest::newRow("ended by the user")
            << normal << "SSL \u00B7 DTLS"
            << "[end user]" << QStringList{"1 h 1 min", "\u2193 0 B", "\u2191 0 B"} << "Dec 19, 2026, 10:01";
    }
    void sessionTexts() {
        QFETCH(HistoryItem, item);
        FakeClock clock(at("2026-12-19T12:00:00Z"));
        // The header gets no time as an argument, so the running session's 1 h 30 min depends on
        // the clock installed while setItem() runs.
        Clock::install(&clock);
        RecordHeader header;
        header.setItem(item, context());
        // Taken out before the first check, because a failing check returns from the function at
        // once and would leave the process-wide pointer on a local clock that is gone.
        Clock::install(nullptr);
        QTEST(header.subLineShown(), "sub");
        QTEST(RecordHeader::howEnded(item), "howEnded");
        QVERIFY(header.showsTiles());
        QTEST(header.tileValues(), "tiles");
        QFETCH(QString, helpEnd);
        // Only the part after the arrow is compared, which is where the cases differ: a time,
        // "now" or a dash.
        QVERIFY2(header.durationHelp().endsWith(QStringLiteral(" \u2192 ") + helpEnd),
                 qPrintable(header.durationHelp()));
        QCOMPARE(header.showsOngoingBadge(), item.ongoing);
        if (item.ongoing) QVERIFY(header.title().endsWith(QStringLiteral(" \u2013 now")));
        const auto cells = RecordHeader::facts(item, context());
        // The sixth fact and howEnded() must agree, or the header would tell the ending in two
        // ways.
        QCOMPARE(cells.at(5).second, RecordHeader::howEnded(item));
    }

    void failedRecord() {
        HistoryItem failed = session("2026-12-19T08:00:00Z");
        failed.kind = QStringLiteral("failed");
        failed.posture = QStringLiteral("unknown");
        // Without a network on the record, the first fact has to fall back to the organisation
        // name from the context.
        failed.network.clear();
        RecordHeader header;
        header.setItem(failed, context());
        QCOMPARE(header.title(), QStringLiteral("[failed]"));
        QCOMPARE(header.subLineShown(), QStringLiteral("Dec 19, 2026, 09:00"));
        QVERIFY(!header.showsTiles());
        QCOMPARE(header.icon()->look(), (OutcomeLook{QStringLiteral("xmark"), &Theme::bad}));
        const auto facts = RecordHeader::facts(failed, context());
        QCOMPARE(facts.at(0).second, QStringLiteral("Org in view"));
        QCOMPARE(facts.at(1).second, kDash);
        QCOMPARE(facts.at(2).second, kDash);
        QCOMPARE(facts.at(3).second, QStringLiteral("[not asked]"));
        // A failed attempt has no ending to tell. The place is kept by an empty pair, so the facts
        // can still be read by index. The extra parentheses keep the comma in the type from
        // splitting the macro's arguments.
        QCOMPARE(facts.at(5), (std::pair<QString, QString>()));
        QCOMPARE(RecordHeader::postureText(failed, context()),
                 (RecordHeader::PostureText{QStringLiteral("[unknown]"), &Theme::off}));
    }

    void postureAndProtocol_data() {
        QTest::addColumn<QString>("posture");
        QTest::addColumn<QJsonObject>("network");
        QTest::addColumn<QString>("postureText");
        QTest::addColumn<bool>("dot");
        QTest::addColumn<QString>("protocol");
        QTest::newRow("pass") << "pass" << QJsonObject() << "[pass]" << true << "";
        QTest::newRow("no decision") << "" << QJsonObject() << "[no decision]" << false << "";
        // A network entered by hand outweighs the posture on the record: even "deny" gives the
        // short "none" text and no dot.
        QTest::newRow("manual ikev2 network")
            << "deny" << manualNetwork(QStringLiteral("ikev2")) << "[none short]" << false << "IKEv2/IPsec";
        // A protocol that is not a text is treated like a missing one, and both read as SSL.
        QTest::newRow("manual, protocol not a text")
            << "pass" << manualNetwork(5) << "[none short]" << false << "SSL";
        QTest::newRow("manual, no protocol")
            << "pass" << manualNetwork(QJsonValue::Undefined) << "[none short]" << false << "SSL";
    }
    void postureAndProtocol() {
        QFETCH(QString, posture);
        QFETCH(QJsonObject, network);
        // No transport is set, so the protocol can only come from the network entry. With no entry
        // either, it is empty.
        HistoryItem item = session("2026-12-19T08:00:00Z");
        item.posture = posture;
        const RecordHeader::PostureText text = RecordHeader::postureText(item, context(network));
        QTEST(text.text, "postureText");
        QTEST(text.dot.has_value(), "dot");
        QTEST(RecordHeader::protocolText(item, context(network)), "protocol");
    }

    void postureDots() {
        HistoryItem item = session("2026-12-19T08:00:00Z");
        // A value the header does not know still gets a dot, in the "off" role, unlike an empty
        // posture, which has none.
        const QList<std::pair<QString, ThemeRole>> cases{{QStringLiteral("pass"), &Theme::good},
                                                         {QStringLiteral("warn"), &Theme::warn},
                                                         {QStringLiteral("deny"), &Theme::bad},
                                                         {QStringLiteral("odd"), &Theme::off}};
        for (const auto &[posture, role] : cases) {
            item.posture = posture;
            QCOMPARE(RecordHeader::postureText(item, context()).dot, std::optional<ThemeRole>(role));
        }
    }

    // The service's texts are shown in the facts' tooltips as written, never read as markup.
    void factToolTipsArePlainText() {
        HistoryItem item = session("2026-12-19T08:00:00Z");
        item.network = QStringLiteral("<b>Acme</b> & <i>Co</i>");
        item.server = QStringLiteral("<img src=x>gw.example");
        RecordHeader header;
        header.setItem(item, context());
        header.resize(360, 400);
        header.show();
        QVERIFY(QTest::qWaitForWindowExposed(&header));
        QStringList shown;
        // Gathers the tooltips of all cells, so the check does not depend on which cell holds
        // which fact.
        for (FactCell *cell : header.cells())
            shown.append(shownToolTip(cell));
        QVERIFY2(shown.contains(item.network), qPrintable(shown.join(u'|')));
        QVERIFY2(shown.contains(item.server), qPrintable(shown.join(u'|')));
    }

    // A long server name stays within two lines, cut in the middle; a short one is whole.
    void factValuesStayWithinTwoLines() {
        // 12 times 12 characters and 11 more make 155, far too many for two lines of 160 pixels.
        const QString longName = QStringLiteral("vpn-gateway-").repeated(12) + QStringLiteral("end.example");
        const QStringList lines = FactCell::valueLines(longName, 160);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.join(QString()).contains(QChar(0x2026)));
        // The end of the name survives beside the ellipsis, so the cut lies before it and not at
        // the tail.
        QVERIFY(lines.join(QString()).endsWith(QStringLiteral("example")));
        QCOMPARE(FactCell::valueLines(QStringLiteral("fra2"), 160), QStringList{QStringLiteral("fra2")});
    }

    // A host name too wide for one line breaks after a dot, not inside a label, and keeps every character.
    void hostNamesBreakAfterADot() {
        const QString host = QStringLiteral("fra2.vpn.northwind.example");
        const int whole = QFontMetrics(systemFont(FactCell::kValuePx)).horizontalAdvance(host);
        // Ten pixels short of the full width forces one break, and the last dot is the latest
        // place that still lets the first line fit.
        const QStringList lines = FactCell::valueLines(host, whole - 10);
        QCOMPARE(lines, (QStringList{QStringLiteral("fra2.vpn.northwind."), QStringLiteral("example")}));
        QCOMPARE(FactCell::valueLines(host, whole + 2), QStringList{host});
        // A sentence still breaks between its words (the width leaves room for the space at the break).
        const int twoWords = QFontMetrics(systemFont(FactCell::kValuePx))
                                 .horizontalAdvance(QStringLiteral("Disconnected by "));
        QCOMPARE(FactCell::valueLines(QStringLiteral("Disconnected by you"), twoWords),
                 (QStringList{QStringLiteral("Disconnected by"), QStringLiteral("you")}));
    }

    // The tiles of a long session whose end is not known, in the shipped wording of every language, on
    // a card as wide as the panel's: each value is shown whole ("mindestens 8 Std. 0 Min." takes two
    // lines), inside its tile.
    void tileValuesFitInEveryLanguage_data() {
        QTest::addColumn<QString>("language");
        for (const char *code : {"en", "tr", "de", "es", "fr", "pt", "ru", "ja"})
            QTest::newRow(code) << QString::fromLatin1(code);
    }
    void tileValuesFitInEveryLanguage() {
        QFETCH(QString, language);
        const QString testTables = resourcesRoot();
        setResourcesRoot(QString());
        // Puts the test tables back even when a check returns early. The language below is set
        // later and so undone first, while the shipped tables are still in place.
        const auto restore = qScopeGuard([&testTables] { setResourcesRoot(testTables); });
        const ScopedUiLanguage scoped(language);
        HistoryItem item = session("2026-12-19T00:00:00Z");
        // Eight hours marked as an estimate give the longest kind of duration, with "at least"
        // before it, and no end is set.
        item.durationS = 8 * 3600;
        item.approx = true;
        item.rx = 48'000'000'000;
        item.tx = 6'000'000'000;
        RecordHeader header;
        header.setItem(item, {});
        // The header gets exactly the height it asks for at this width, so an answer that is too
        // small shows up as a tile without room for its lines.
        header.resize(kPanelWidth - 2 * kPaneInset, header.heightForWidth(kPanelWidth - 2 * kPaneInset));
        header.show();
        QVERIFY(QTest::qWaitForWindowExposed(&header));
        const QList<ShrinkingLabel *> values = header.findChildren<ShrinkingLabel *>();
        QCOMPARE(values.size(), 3);
        for (const ShrinkingLabel *value : values) {
            const ShrinkingLabel::Fit fit = value->shown();
            const QString shown = fit.lines.join(u' ');
            QVERIFY2(!shown.contains(QChar(0x2026)), qPrintable(shown));
            const auto bare = [](QString text) { return text.remove(u' ').remove(QChar(0xA0)); };
            // Wrapping may drop or exchange spaces, so both kinds are removed and only the
            // remaining characters have to match.
            QCOMPARE(bare(shown), bare(value->text()));
            // These are the metrics of the unshrunk font. A line's width is therefore multiplied
            // by the fit's scale, with half a pixel allowed for rounding, while the height must
            // hold the lines at full size.
            const QFontMetricsF metrics(value->font());
            for (const QString &line : fit.lines)
                QVERIFY2(metrics.horizontalAdvance(line) * fit.scale <= value->width() + 0.5,
                         qPrintable(line));
            QVERIFY(value->height() >= qFloor(metrics.height() * fit.lines.size()));
            // Its tile's room ends where the next begins.
            QVERIFY(value->geometry().right() < value->parentWidget()->width());
        }
        // "at least" may stand on a line of its own, the duration never parts ("8 ч 0" over "мин").
        const QString duration = shortDuration(*item.durationS);
        const QStringList lines = values.first()->shown().lines;
        QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                             [&duration](QString line) {
                                 // Makes no-break spaces plain, so that the duration is found
                                 // whichever kind the label used.
                                 return line.replace(QChar(0xA0), u' ').contains(duration);
                             }),
                 qPrintable(lines.join(QStringLiteral(" / "))));
    }

    // A fact breaks as a wrapped label does: never after a hyphen inside a word.
    void factValuesKeepHyphenatedWordsWhole() {
        const QString value = QStringLiteral("Refused: ZK4-E-POSTURE-UNKNOWN from the gateway");
        const QFont font = systemFont(FactCell::kValuePx);
        bool plainBreaksThere = false;
        // The hyphens of the value all stand inside the one code, so a line that ends with a
        // hyphen was broken within it. The plain wrap runs beside it as a control.
        for (int width = 40; width <= 300; width += 2) {
            for (const QString &line :
                 textLines(value, font, width, QTextOption::WrapAtWordBoundaryOrAnywhere))
                plainBreaksThere = plainBreaksThere || line.endsWith(u'-');
            const QStringList lines = FactCell::valueLines(value, width);
            for (const QString &line : lines)
                QVERIFY2(!line.endsWith(u'-'), qPrintable(lines.join(QStringLiteral(" / "))));
        }
        // Without this the case could pass on a text that no width ever breaks at a hyphen.
        QVERIFY(plainBreaksThere);
    }

    // A title wider than a wrapping label's guess of about 20 characters (a Japanese span over
    // midnight) stays on one line while the row has room; a narrow row still wraps it. The badge of a
    // running session follows its title.
    void titleKeepsOneLineWhileThereIsRoom() {
        const ScopedUiLanguage japanese(QStringLiteral("ja"));
        // 22:20 to 00:40 UTC is 23:20 to 01:40 in Berlin, so the span crosses midnight there too
        // and lasts 8400 seconds.
        HistoryItem item = session("2026-12-18T22:20:00Z");
        item.end = at("2026-12-19T00:40:00Z");
        item.durationS = 8400;
        QWidget page;
        auto *layout = new QVBoxLayout(&page);
        auto *header = new RecordHeader(&page);
        layout->addWidget(header);
        // The stretch takes the spare height of the page, so the header is not pulled taller than
        // it needs.
        layout->addStretch(1);
        header->setItem(item, context());
        KitLabel *title = titleLabel(*header);
        QVERIFY(title);
        const QFontMetricsF metrics(title->font());
        const qreal natural = metrics.horizontalAdvance(header->title());
        // Makes sure the title really is wider than the label's guess; a shorter one would stay on
        // one line anyway.
        QVERIFY(natural > 20 * metrics.averageCharWidth());
        page.resize(400, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Layouts settle through the event loop after a resize, so the width is polled and not
        // read once.
        QTRY_VERIFY(title->width() >= natural);
        QVERIFY(title->height() < 2 * metrics.lineSpacing());
        page.resize(200, 600);
        QTRY_VERIFY(title->height() > 1.5 * metrics.lineSpacing());

        page.resize(400, 600);
        // Turns the finished session into a running one. The title changes with it, so its natural
        // width is measured again below.
        item.end.reset();
        item.durationS.reset();
        item.ongoing = true;
        header->setItem(item, context());
        const auto *badge = header->findChild<OngoingBadge *>();
        QVERIFY(badge);
        QTRY_VERIFY(badge->isVisible() && title->width() >= metrics.horizontalAdvance(header->title()));
        // Less than 12 pixels between the title's right edge and the badge: the label must not
        // take the row's spare width and push the badge away.
        QVERIFY(badge->x() - (title->x() + title->width()) < 12);
    }

private:
    QTemporaryDir m_strings;
};

ZK4_TEST_MAIN_WITH(QApplication, tst_RecordHeader)
#include "tst_record_header.moc"
