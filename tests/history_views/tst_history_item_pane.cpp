/*
 * Tests the pane that shows one history record, from its static rules to the running widgets. The
 * rules are fed with hand-made records: which record is the current form of the picked one,
 * whether its network was added by hand and which sections it gets. The widget tests use the
 * week's review fixture, where a named screenshot pane picks the record and the pane reads it from
 * the model. Time comes from the rig's clock and redraws are asked for by calling tick(), so a
 * running session can be tested without waiting.
 */
#include "doubles/test_home.h"
#include "history_views/do_block.h"
#include "history_views/history_item_pane.h"
#include "history_views/net_list.h"
#include "history_views/record_header.h"
#include "history_views/session_graph.h"
#include "history_views/session_net_block.h"
#include "model/model_rig.h"
#include "review_fixture.h"
#include "shell/link_button.h"
#include "view_strings.h"

#include <QApplication>

using Section = HistoryItemPane::Section;
// Lets these types be held in a QVariant, which is how the columns of test data are kept;
// sections_data has a column of QList<Section>.
Q_DECLARE_METATYPE(HistoryItem)
Q_DECLARE_METATYPE(QList<Section>)

namespace {

// Takes times with and without a fraction of a second; liveItem needs both to get close to the
// limit of its match.
QDateTime at(const char *iso) {
    return parseInternetDateTime(QString::fromLatin1(iso)).value();
}

HistoryItem record(const char *kind, const char *start) {
    HistoryItem item;
    item.kind = QString::fromLatin1(kind);
    item.at = at(start);
    return item;
}

// The model on the review fixture with the clock at its noon and one record picked by a rule.
struct DetailRig {
    // Declared inside the rig so that a test which makes its pane after the rig destroys the pane
    // before the model it refers to.
    ModelRig rig;
    explicit DetailRig(const QString &pane, const QJsonObject &changes = {}) {
        rig.clock.set(fixtureNoon());
        QJsonObject fixture = readFixture(QStringLiteral("history_week"));
        // Replaces whole top-level values: a key the fixture already has loses its old value,
        // nested objects included.
        for (auto it = changes.begin(); it != changes.end(); ++it)
            fixture.insert(it.key(), it.value());
        rig.model.loadReview(fixture, true);
        // Comes last, because the record is picked from the history that has just been loaded.
        rig.model.applyScreenshotPane(pane);
    }
};

} // namespace

class tst_HistoryItemPane : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { installHistoryViewStrings(m_strings); }

    void liveItem() {
        // The received bytes serve as a mark in this test: each record has its own number, so rx
        // tells which one was returned.
        HistoryItem pick = record("connected", "2026-12-19T08:00:00Z");
        pick.rx = 1;
        // A record of the same kind matches when it starts less than 2 s from the pick, before or
        // after it. This one is 1.5 s later and matches, the next is 1 s earlier and matches, and
        // the one at exactly 2 s does not.
        HistoryItem near = record("connected", "2026-12-19T08:00:01.500Z");
        near.rx = 2;
        HistoryItem newer = record("connected", "2026-12-19T07:59:59.000Z");
        newer.rx = 3;
        HistoryItem far = record("connected", "2026-12-19T08:00:02Z");
        far.rx = 4;
        HistoryItem otherKind = record("failed", "2026-12-19T08:00:00Z");
        otherKind.rx = 5;
        const QJsonObject none;
        QCOMPARE(HistoryItemPane::liveItem(pick, {otherKind, far, near}, "x", none).rx, 2);
        // Of two matches the first in the list (the newer) wins.
        QCOMPARE(HistoryItemPane::liveItem(pick, {newer, near}, "x", none).rx, 3);
        // Nothing matches, because one has another kind and the other is too far off, so the pick
        // itself comes back.
        QCOMPARE(HistoryItemPane::liveItem(pick, {otherKind, far}, "x", none).rx, 1);

        // A running record is filled in from the status: rx takes the tunnel's 5000, while tx,
        // which the tunnel lacks, stays at 77. An empty address does not replace the recorded one.
        HistoryItem running = pick;
        running.ongoing = true;
        running.tx = 77;
        SessionNet recorded;
        recorded.addr = QStringLiteral("10.0.0.1");
        running.net = recorded;
        const QJsonObject status{
            {QStringLiteral("state"), QStringLiteral("connected")},
            {QStringLiteral("tunnel"),
             QJsonObject{{QStringLiteral("rx_bytes"), 5000}, {QStringLiteral("ipv4"), QString()}}}};
        HistoryItem live = HistoryItemPane::liveItem(running, {}, QStringLiteral("connected"), status);
        QVERIFY(live.ongoing);
        QCOMPARE(live.rx, 5000);
        QCOMPARE(live.tx, 77);
        QCOMPARE(live.net->addr, QStringLiteral("10.0.0.1"));
        QJsonObject withAddress = status;
        // This replaces the whole tunnel object, so rx_bytes is gone too and rx falls back to the
        // recorded 1.
        withAddress.insert(QStringLiteral("tunnel"),
                           QJsonObject{{QStringLiteral("ipv4"), QStringLiteral("10.9.9.9")}});
        live = HistoryItemPane::liveItem(running, {}, QStringLiteral("connected"), withAddress);
        QCOMPARE(live.net->addr, QStringLiteral("10.9.9.9"));
        QCOMPARE(live.rx, 1);
        // The state passed as an argument decides here: the status object still says "connected",
        // yet the record no longer counts as running.
        QVERIFY(!HistoryItemPane::liveItem(running, {}, QStringLiteral("disconnecting"), status).ongoing);
    }

    void manualNetwork() {
        HistoryItem item = record("connected", "2026-12-19T08:00:00Z");
        item.profile = QStringLiteral("p1");
        // Its id is a number and not a text, so it matches no record and must be passed over
        // without ending the search.
        const QJsonObject bad{{QStringLiteral("profile_id"), 1},
                              {QStringLiteral("source"), QStringLiteral("manual")}};
        const QJsonObject manual{{QStringLiteral("profile_id"), QStringLiteral("p1")},
                                 {QStringLiteral("source"), QStringLiteral("manual")}};
        const QJsonObject org{{QStringLiteral("profile_id"), QStringLiteral("p1")},
                              {QStringLiteral("source"), QStringLiteral("org")}};
        QVERIFY(HistoryItemPane::isManual(item, {bad, manual}));
        QVERIFY(!HistoryItemPane::isManual(item, {org, manual})); // only the first match counts
        QVERIFY(!HistoryItemPane::isManual(item, {}));            // the network was removed
    }

    void sections_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("posture");
        QTest::addColumn<QList<Section>>("expected");
        // The order counts, since the lists are compared item by item. A session gets the
        // explaining sections only when its posture calls for them; an attempt gets them even with
        // "pass", and never the graph or the networks.
        const QList<Section> all{Section::graph, Section::why, Section::checks, Section::doBlock,
                                 Section::net};
        const QList<Section> calm{Section::graph, Section::checks, Section::net};
        const QList<Section> attempt{Section::why, Section::checks, Section::doBlock};
        QTest::newRow("session, pass") << "connected"
                                       << "pass" << calm;
        QTest::newRow("session, no posture") << "connected"
                                             << "" << calm;
        QTest::newRow("session, unknown") << "connected"
                                          << "unknown" << all;
        QTest::newRow("session, warn") << "connected"
                                       << "warn" << all;
        QTest::newRow("failed, pass") << "failed"
                                      << "pass" << attempt;
        QTest::newRow("unpaired drop") << "dropped"
                                       << "deny" << attempt;
    }
    void sections() {
        QFETCH(QString, kind);
        QFETCH(QString, posture);
        // The kind given here is only a start value and is replaced by the one of the data row.
        HistoryItem item = record("connected", "2026-12-19T08:00:00Z");
        item.kind = kind;
        item.posture = posture;
        QTEST(HistoryItemPane::sectionsFor(item), "expected");
    }

    // A model without a picked record must leave the pane empty and its timer stopped, even once
    // the pane is shown.
    void noPickShowsNothing() {
        ModelRig rig;
        HistoryItemPane pane(rig.model, {});
        pane.show();
        QVERIFY(!pane.showsRecord());
        QVERIFY(!pane.ticking());
    }

    // Each kind of record of the week, through the real widgets: the sections and their content.
    void variants() {
        {
            // Each block has its own rig and pane, and the pane, declared later, is destroyed
            // first, while its model still exists.
            DetailRig d(QStringLiteral("history-deny"));
            int saves = 0;
            HistoryItemPane pane(d.rig.model, [&saves] { ++saves; });
            pane.resize(400, 640);
            pane.show();
            QVERIFY(pane.showsRecord());
            QCOMPARE(pane.shownSections(), (QList<Section>{Section::why, Section::checks, Section::doBlock}));
            QCOMPARE(pane.header()->title(), QStringLiteral("[failed]"));
            auto *doBlock = qobject_cast<DoBlock *>(pane.section(Section::doBlock));
            QVERIFY(doBlock && doBlock->copyButton());
            // The action given to the pane has to reach the save button of the section inside it.
            QTest::mouseClick(doBlock->saveButton(), Qt::LeftButton);
            QCOMPARE(saves, 1);
            QVERIFY(!pane.ticking());
        }
        {
            DetailRig d(QStringLiteral("history-warn"));
            HistoryItemPane pane(d.rig.model, {});
            pane.show();
            // All five sections, as sectionsFor gives for a session with the posture "warn".
            QCOMPARE(pane.shownSections().size(), 5);
            auto *graph = qobject_cast<SessionGraph *>(pane.section(Section::graph));
            QVERIFY(graph && graph->showsChart());
            auto *net = qobject_cast<SessionNetBlock *>(pane.section(Section::net));
            QCOMPARE(net->lists().size(), 1);
            QVERIFY(net->lists().first()->moreButton());
        }
        {
            DetailRig d(QStringLiteral("history-session"));
            HistoryItemPane pane(d.rig.model, {});
            pane.show();
            QCOMPARE(pane.shownSections(), (QList<Section>{Section::graph, Section::checks, Section::net}));
            QVERIFY(!pane.ticking()); // a finished session does not tick
        }
    }

    // The running session redraws every 2 s on the clock while the state stays "connected"; an open
    // list of networks stays open across the redraws; once the state moves on the timer stops.
    void liveRecordTicks() {
        DetailRig d(QStringLiteral("live"));
        HistoryItemPane pane(d.rig.model, {});
        pane.resize(400, 640);
        pane.show();
        QVERIFY(pane.shown().ongoing);
        QVERIFY(pane.ticking());
        QVERIFY(pane.header()->showsOngoingBadge());
        const QString before = pane.header()->tileValues().at(0);
        // The fixture's noon is 11:00 UTC, so the session began at 01:30 UTC.
        QCOMPARE(before, QStringLiteral("9 h 30 min"));
        auto *net = qobject_cast<SessionNetBlock *>(pane.section(Section::net));
        QVERIFY(net);

        // Moves only the rig's clock, by two minutes; the tick() below then has to turn 9 h 30 min
        // into 9 h 32 min.
        d.rig.clock.advanceMs(2 * 60 * 1000);
        pane.tick();
        QCOMPARE(pane.now(), d.rig.clock.now());
        QCOMPARE(pane.header()->tileValues().at(0), QStringLiteral("9 h 32 min"));
        // Compares the pointers: a new widget would lose what the user has opened in it.
        QCOMPARE(pane.section(Section::net), net); // not made again

        QJsonObject status = d.rig.model.status();
        status.insert(QStringLiteral("state"), QStringLiteral("disconnecting"));
        // The changed state travels in a snapshot with the next seq, as a new status would.
        status.insert(QStringLiteral("seq"), status.value(QStringLiteral("seq")).toInt() + 1);
        d.rig.model.applyStatus(status);
        // No tick and no event loop run in between, so the pane has to follow the model's change
        // at once.
        QVERIFY(!pane.shown().ongoing);
        QVERIFY(!pane.header()->showsOngoingBadge());
        QVERIFY(!pane.ticking());
        // After the session has ended, a further tick must not move the pane's time, or the length
        // shown would go on growing.
        const QDateTime frozen = pane.now();
        d.rig.clock.advanceMs(2000);
        pane.tick();
        QCOMPARE(pane.now(), frozen);
    }

private:
    // A member, so that the directory lasts as long as the test object; it is removed together
    // with it.
    QTemporaryDir m_strings;
};

ZK4_TEST_MAIN_WITH(QApplication, tst_HistoryItemPane)
#include "tst_history_item_pane.moc"
