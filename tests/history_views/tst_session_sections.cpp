/*
 * Tests the rules that turn one history record into its traffic graph, network block and address
 * lists. Static functions of SessionGraph and SessionNetBlock are called with small hand-built
 * records, while the widgets are built directly and asked what they show. The helpers at the top
 * make those records, and the cases then alter single fields. Expected texts come from the string
 * table that initTestCase installs, so it has to run before any case that compares wording. The
 * last case compares painted pixels instead of state.
 */
#include "doubles/panel_picture.h"
#include "doubles/test_home.h"
#include "history/internet_date_time.h"
#include "history_views/net_list.h"
#include "history_views/session_graph.h"
#include "history_views/session_net_block.h"
#include "shell/link_button.h"
#include "shell/traffic_chart.h"
#include "view_strings.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

// Data columns keep their values in a QVariant, so a type used with addColumn and QFETCH has to be
// a known metatype.
Q_DECLARE_METATYPE(SessionNet)
Q_DECLARE_METATYPE(TrafficSamples)

namespace {

// Times are in milliseconds and the two counters are running totals: {0, 5000, 10000} gives (0, 0,
// 0), (5000, 100, 1000), (10000, 200, 2000).
TrafficSamples samples(std::initializer_list<double> times) {
    TrafficSamples list;
    qint64 n = 0;
    for (double t : times)
        list.append({t, n * 100, n * 1000}), ++n;
    return list;
}

QList<double> timesOf(const TrafficSamples &list) {
    QList<double> times;
    for (const TrafficSample &s : list)
        times.append(s.t);
    return times;
}

// Leaves routes, excludes, DNS and IPv6 empty, so a case that needs one of them sets it itself.
SessionNet net(const char *mode) {
    SessionNet n;
    n.mode = QString::fromLatin1(mode);
    n.addr = QStringLiteral("10.0.0.2");
    return n;
}

// The network name is what fills {org} in the expected explanation sentences. Transport, end and
// the ongoing flag stay at their defaults.
HistoryItem withNet(const SessionNet &n) {
    HistoryItem item;
    item.kind = QStringLiteral("connected");
    item.network = QStringLiteral("Acme");
    item.net = n;
    return item;
}

// The items differ in the second octet only and hold no letters, so a search for a word cannot
// match them.
QStringList numbered(int count) {
    QStringList items;
    for (int i = 0; i < count; ++i)
        items.append(QStringLiteral("10.%1.0.0/16").arg(i));
    return items;
}

} // namespace

class tst_SessionSections : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QTest runs this once before the other slots.
    void initTestCase() { installHistoryViewStrings(m_strings); }

    void graphSamples() {
        HistoryItem item;
        item.graph = samples({0, 5000, 10000});
        const TrafficSamples live = samples({8000, 10000, 12000});
        QCOMPARE(timesOf(SessionGraph::graphSamples(item, live)), (QList<double>{0, 5000, 10000}));
        // For an ongoing record, only live samples later than the last recorded one are added:
        // 8000 and 10000 overlap the record and drop out, 12000 stays.
        item.ongoing = true;
        QCOMPARE(timesOf(SessionGraph::graphSamples(item, live)), (QList<double>{0, 5000, 10000, 12000}));
        // With nothing recorded there is no last time to cut at, so the live samples are used
        // whole.
        item.graph.clear();
        QCOMPARE(timesOf(SessionGraph::graphSamples(item, live)), (QList<double>{8000, 10000, 12000}));
    }

    void graphSectionChartOrSentence() {
        SessionGraph graph;
        HistoryItem item;
        // A single sample spans no interval, so there is no rate to draw and a sentence takes the
        // chart's place.
        item.graph = samples({1'700'000'000'000.0});
        graph.setItem(item, {});
        QVERIFY(!graph.showsChart());
        QCOMPARE(graph.fallbackText(), QStringLiteral("[graph none]"));
        item.transport = QStringLiteral("IKEv2");
        graph.setItem(item, {});
        QCOMPARE(graph.fallbackText(), QStringLiteral("[graph ikev2]"));
        // Two samples 0.4 s apart count as a second: 1000 B received and 100 B sent in it.
        item.graph = samples({1'700'000'000'000.0, 1'700'000'000'400.0});
        item.end = QDateTime::fromMSecsSinceEpoch(1'700'000'600'000);
        graph.setItem(item, {});
        QVERIFY(graph.showsChart());
        QCOMPARE(graph.fallbackText(), QString());
        QCOMPARE(graph.legend(), (QStringList{"\u2193 peak 1 KB/s", "\u2191 peak 100 B/s"}));
        // 1,700,000,000 s is 23:13 in Berlin; the end label is the record's end, not the last sample.
        QCOMPARE(SessionGraph::spanLabels(item, item.graph), (std::pair<QString, QString>("23:13", "23:23")));
        // A finished record without an end time gets an empty end label; the last sample's time is
        // not used in its stead.
        item.end.reset();
        QCOMPARE(SessionGraph::spanLabels(item, item.graph).second, QString());
        item.ongoing = true;
        QCOMPARE(SessionGraph::spanLabels(item, item.graph).second, QStringLiteral("now"));
        QCOMPARE(graph.chart()->height(), SessionGraph::kChartHeight);
    }

    void summary_data() {
        QTest::addColumn<SessionNet>("facts");
        QTest::addColumn<QString>("title");
        // The enum is stored as an int here, and summary() casts its result the same way before
        // comparing.
        QTest::addColumn<int>("listed");
        SessionNet split = net("split");
        split.routes = {QStringLiteral("10.1.0.0/16")};
        QTest::newRow("split with routes")
            << split << "det.sum_split" << int(SessionNetBlock::Listed::routed);
        // Split mode alone does not make a split summary: with no routes to list it falls back to
        // the full title, here the _v4 one because there is no IPv6 address.
        SessionNet splitNoRoutes = net("split");
        QTest::newRow("split without routes is full")
            << splitNoRoutes << "det.sum_full_v4" << int(SessionNetBlock::Listed::none);
        SessionNet excluded = net("full_exclude");
        excluded.excludes = {QStringLiteral("192.168.0.0/16")};
        excluded.ipv6Addr = QStringLiteral("fd00::2");
        QTest::newRow("excludes with IPv6")
            << excluded << "det.sum_fullx" << int(SessionNetBlock::Listed::excluded);
        // The row above already holds its own copy, so clearing the address affects only the next
        // row.
        excluded.ipv6Addr.clear();
        QTest::newRow("excludes, IPv4 only")
            << excluded << "det.sum_fullx_v4" << int(SessionNetBlock::Listed::excluded);
        SessionNet full = net("full");
        full.ipv6Addr = QStringLiteral("fd00::2");
        QTest::newRow("full with IPv6") << full << "det.sum_full" << int(SessionNetBlock::Listed::none);
    }
    void summary() {
        QFETCH(SessionNet, facts);
        const SessionNetBlock::Summary sum = SessionNetBlock::summary(facts);
        QTEST(sum.titleKey, "title");
        QTEST(int(sum.list), "listed");
    }

    void explanationSentences() {
        SessionNet split = net("split");
        split.routes = {QStringLiteral("10.1.0.0/16")};
        HistoryItem item = withNet(split);
        // Another VPN adds no sentence to a split session; the same flag does add one to the full
        // session below.
        item.otherVpn = true;
        QCOMPARE(SessionNetBlock::explanation(item, SessionNetBlock::summary(split)),
                 QStringLiteral("[split sub Acme]"));
        SessionNet full = net("full");
        item = withNet(full);
        QCOMPARE(SessionNetBlock::explanation(item, SessionNetBlock::summary(full)),
                 QStringLiteral("[full sub Acme] [v6 note]"));
        // Blocked IPv6 replaces the note about IPv6 rather than joining it, and the sentence on
        // the other VPN comes last.
        full.ipv6Blocked = true;
        item = withNet(full);
        item.otherVpn = true;
        QCOMPARE(SessionNetBlock::explanation(item, SessionNetBlock::summary(full)),
                 QStringLiteral("[full sub Acme] [v6 blocked] [other vpn]"));
    }

    void dnsText_data() {
        QTest::addColumn<SessionNet>("facts");
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("expected");
        SessionNet split = net("split");
        split.routes = {QStringLiteral("10.1.0.0/16")};
        split.dns = {QStringLiteral("10.0.0.53"), QStringLiteral("10.0.0.54")};
        // Three domains are named and the rest counted: five give +2, while exactly three in the
        // next row give no suffix.
        split.splitDNS = {"a.example", "b.example", "c.example", "d.example", "e.example"};
        QTest::newRow("split with five domains")
            << split << ""
            << "[10.0.0.53, 10.0.0.54 for a.example, b.example, c.example +2]";
        split.splitDNS = {"a.example", "b.example", "c.example"};
        QTest::newRow("exactly three") << split << ""
                                       << "[10.0.0.53, 10.0.0.54 for a.example, b.example, c.example]";
        SessionNet full = net("full");
        full.dns = {QStringLiteral("10.0.0.53")};
        // Split domains are set on purpose: in full mode they must not show up in the text.
        full.splitDNS = {QStringLiteral("a.example")};
        QTest::newRow("full tunnel lists the servers") << full << ""
                                                       << "10.0.0.53";
        // Without servers the transport picks the sentence: IKEv2 gives dns_na, TLS gives dns_own.
        QTest::newRow("no servers, IKEv2") << net("full") << "IKEv2"
                                           << "[dns na]";
        QTest::newRow("no servers") << net("full") << "TLS"
                                    << "[dns own]";
    }
    void dnsText() {
        QFETCH(SessionNet, facts);
        QFETCH(QString, transport);
        HistoryItem item = withNet(facts);
        item.transport = transport;
        QTEST(SessionNetBlock::dnsText(item), "expected");
    }

    void blockContent() {
        HistoryItem bare;
        QCOMPARE(SessionNetBlock(bare).noneText(), QStringLiteral("[net none]"));
        // An IPv6 address with neither mode nor IPv4 address still counts as no network facts.
        SessionNet v6only;
        v6only.ipv6Addr = QStringLiteral("fd00::2");
        QCOMPARE(SessionNetBlock(withNet(v6only)).noneText(), QStringLiteral("[net none]"));

        SessionNet split = net("split");
        split.routes = {QStringLiteral("10.1.0.0/16"), QStringLiteral("10.2.0.0/16")};
        const SessionNetBlock splitBlock(withNet(split));
        QCOMPARE(splitBlock.lists().size(), 1);
        QCOMPARE(splitBlock.lists().first()->shownItems(), split.routes);
        QVERIFY(!splitBlock.lists().first()->moreButton());
        // No egress row in the split case: the summary and DNS only.
        QCOMPARE(splitBlock.subRows().size(), 2);
        QCOMPARE(splitBlock.addressText(), QStringLiteral("10.0.0.2"));

        // No list is built for a full session, but it has a third row, and the IPv6 address
        // follows the IPv4 one on its own line.
        SessionNet full = net("full");
        full.ipv6Addr = QStringLiteral("fd00::2");
        const SessionNetBlock fullBlock(withNet(full));
        QCOMPARE(fullBlock.lists().size(), 0);
        QCOMPARE(fullBlock.subRows().size(), 3);
        QCOMPARE(fullBlock.addressText(), QStringLiteral("10.0.0.2\nfd00::2"));
    }

    void netListOpensSearchesAndCloses() {
        // One item over the limit of 4 is still shown in full. From six on, the list cuts to 4 and
        // the button counts the rest, 6 - 4 = 2.
        NetList five(QStringLiteral("Routed"), numbered(5), 4);
        QCOMPARE(five.shownItems().size(), 5);
        QVERIFY(!five.moreButton());

        NetList six(QStringLiteral("Routed"), numbered(6), 4);
        six.show();
        QCOMPARE(six.shownItems().size(), 4);
        QVERIFY(six.moreButton());
        QCOMPARE(six.moreButton()->text(), QStringLiteral("[2 more]"));
        QTest::mouseClick(six.moreButton(), Qt::LeftButton);
        QVERIFY(six.isOpen());
        QCOMPARE(six.shownItems().size(), 6);
        // 108 is 18 for each of the six rows. At that rate the 21 rows below would need 378, but
        // the area stops at 200.
        QCOMPARE(six.scrollArea()->height(), 108);
        QVERIFY(!six.searchField());
        QCOMPARE(six.countText(), QStringLiteral("6"));

        QStringList many = numbered(20);
        many.append(QStringLiteral("Office-LAN"));
        NetList big(QStringLiteral("Excluded"), many, 4);
        // isVisible() is true only when the ancestors are shown too, so the list must be shown
        // before its search field is checked.
        big.show();
        big.setOpen(true);
        QVERIFY(big.searchField() && big.searchField()->isVisible());
        QCOMPARE(big.scrollArea()->height(), 200);
        // Matching is case-sensitive: "office" finds nothing, "Office" finds Office-LAN. With no
        // match the area keeps the height of one row and the button to close stays.
        QTest::keyClicks(big.searchField(), QStringLiteral("office"));
        QCOMPARE(big.shownItems(), QStringList());
        QCOMPARE(big.scrollArea()->height(), 18);
        QVERIFY(big.lessButton());
        big.setQuery(QStringLiteral("Office"));
        QCOMPARE(big.shownItems(), QStringList{QStringLiteral("Office-LAN")});
        // The count is of the whole list, 20 + 1, not of the matches.
        QCOMPARE(big.countText(), QStringLiteral("21"));
        // Closing drops the query, so reopening shows all 21 items and an empty field.
        QTest::mouseClick(big.lessButton(), Qt::LeftButton);
        QVERIFY(!big.isOpen());
        QVERIFY(big.query().isEmpty());
        big.setOpen(true);
        QCOMPARE(big.shownItems().size(), 21);
        QVERIFY(big.searchField()->text().isEmpty());
    }

    // The focused search field shows the ring round its border in both themes, not only a caret.
    void searchFieldShowsARingWhileFocused() {
        QStringList many = numbered(20);
        QWidget window;
        // The layout sits on the window, so the widgets added to it become the window's children
        // and are deleted with it.
        auto *column = new QVBoxLayout(&window);
        auto *list = new NetList(QStringLiteral("Excluded"), many, 4);
        // Exists to take the focus away from the search field.
        auto *other = new QLineEdit;
        column->addWidget(list);
        column->addWidget(other);
        window.resize(368, 400);
        window.show();
        // A widget has focus only in the active window, so the hasFocus() checks would time out
        // without this wait.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        list->setOpen(true);
        QWidget *border = list->searchField()->parentWidget();
        for (const Theme::Scheme scheme : {Theme::Scheme::dark, Theme::Scheme::light}) {
            Theme::install(&window, scheme);
            const QColor accent = Theme::forScheme(scheme).accent;
            // The middle of the border's top edge, 0.75 down, so that the point falls on the line
            // and not on the field inside.
            const QPointF topEdge(border->width() / 2.0, 0.75);
            list->searchField()->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(list->searchField()->hasFocus());
            QImage picture = pictureOf(window);
            keepPicture(picture, QStringLiteral("net-search-focused"), scheme);
            QVERIFY(nearColor(colorAt(picture, window, border, topEdge), accent));
            // The same point without focus must differ from the accent; otherwise a border that is
            // always accented would pass.
            other->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(!list->searchField()->hasFocus());
            picture = pictureOf(window);
            QVERIFY(!nearColor(colorAt(picture, window, border, topEdge), accent));
        }
    }

private:
    // The resources root points into this directory, which is removed with the object, so it is a
    // member and lasts for all cases.
    QTemporaryDir m_strings;
};

ZK4_TEST_MAIN_WITH(QApplication, tst_SessionSections)
#include "tst_session_sections.moc"
