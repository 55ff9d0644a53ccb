/*
 * Feeds snapshots to a model and checks what the network flyout and the button that opens it show,
 * draw and ask of the service. A snapshot either goes straight into the model with applyStatus(),
 * which is enough for looks and texts, or through the rig's service with up() and apply(), which
 * the tests that look for requests use. Flyout and button share the model's open-menu flag and its
 * peek, so a click in one shows in the other. Two things about a row are kept apart throughout:
 * `selected` follows the network in view, `live` the one the service works on.
 */
#include "doubles/shown_tool_tip.h"
#include "shell/network_button.h"
#include "shell/network_flyout.h"

#include "doubles/test_home.h"
#include "model/model_rig.h"
#include "shell/org_logo.h"
#include "shell/panel_view.h"
#include "shell/theme.h"
#include "support/ui_settings.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScrollArea>
#include <QScrollBar>

namespace {

const QString kA = QStringLiteral("prof-aaaa-1111");
const QString kB = QStringLiteral("prof-bbbb-2222");

// An empty id or user leaves the key out of the record instead of writing an empty text, so the
// model meets records that lack it.
QJsonObject network(const QString &id, const QString &org, bool selected = false, const QString &user = {}) {
    QJsonObject n{{QStringLiteral("org_name"), org}, {QStringLiteral("selected"), selected}};
    if (!id.isEmpty()) n.insert(QStringLiteral("profile_id"), id);
    if (!user.isEmpty()) n.insert(QStringLiteral("user"), user);
    return n;
}

// The service works on `active` (empty: the snapshot names no profile) in `state`.
QJsonObject status(const QString &state, qint64 seq, const QJsonArray &networks, const QString &active = kA) {
    // The base snapshot may carry a profile of its own, so an empty `active` removes the key.
    QJsonObject s = snapshot(state, seq);
    s.insert(QStringLiteral("networks"), networks);
    if (active.isEmpty())
        s.remove(QStringLiteral("profile_id"));
    else
        s.insert(QStringLiteral("profile_id"), active);
    return s;
}

// One record has a user and is selected, the other has neither, so both kinds of row are covered.
// With the default `active` the service works on the first.
QJsonArray twoNetworks() {
    return {network(kA, QStringLiteral("Acme"), true, QStringLiteral("ann@acme")),
            network(kB, QStringLiteral("Beta"))};
}

// The ids run from prof-0 and only the first is selected. Each record has a user, so the rows all
// have the second line of text.
QJsonArray manyNetworks(int count) {
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(network(QStringLiteral("prof-%1").arg(i), QStringLiteral("Org %1").arg(i), i == 0,
                            QStringLiteral("user%1").arg(i)));
    return list;
}

// {org} is the place where the network's name goes: "Connecting to {org}…" becomes "Connecting to
// Beta…" for the second row.
QJsonObject testStrings() {
    return {
        {QStringLiteral("label.your_org"), QStringLiteral("your org")},
        {QStringLiteral("nav.add_network"), QStringLiteral("Add network")},
        {QStringLiteral("state.connected"), QStringLiteral("Connected to {org}")},
        {QStringLiteral("state.connecting"), QStringLiteral("Connecting to {org}…")},
        {QStringLiteral("state.disconnecting"), QStringLiteral("Disconnecting…")},
    };
}

// The events are sent straight to the widget, so the result does not depend on where the real
// pointer is, and the widget has handled them when this returns.
void hover(QWidget *widget, bool in) {
    if (in) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QCoreApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(widget, &leave);
    }
}

} // namespace

class tst_NetworkFlyout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void rowsFollowTheModel();
    void liveRow_data();
    void liveRow();
    void rowWithoutProfileID();
    void stateTextsNameTheRowsNetwork();
    void liveTint_data();
    void liveTint();
    void rowHoverTakesThePlate();
    void selectedRowOnlyCloses();
    void otherRowWhileIdleSelects();
    void otherRowWhileConnectedPeeksThenSwitches();
    void addRowOpensEnrolment();
    void listScrollsOnlyPastEightNetworks_data();
    void listScrollsOnlyPastEightNetworks();
    void cardIsAsTallAsItsContent();
    void rowsFollowChangesWhileOpen();
    void button_data();
    void button();
    void buttonPlateWhileHoveredOrOpen();
    void buttonShowsThePeekedNetwork();
    void openInThePanel_data();
    void openInThePanel();

private:
    // Sends a snapshot through the service to a model that is already started. The result must be
    // checked, or a failed push would show up as a wrong row later.
    [[nodiscard]] bool apply(const QJsonObject &snapshot) { return m_rig->pushState(snapshot); }
    // The status is served before the start, so the model finds it when it asks. The same snapshot
    // is then pushed, and only if the start succeeded.
    [[nodiscard]] bool up(const QJsonObject &snapshot) {
        m_rig->serveStatus(snapshot);
        return m_rig->startUp() && apply(snapshot);
    }

    // Filled once in initTestCase() and kept for the whole run, because QTemporaryDir deletes its
    // directory when it is destroyed.
    QTemporaryDir m_strings;
    std::unique_ptr<ModelRig> m_rig;
    // Raised before each snapshot, so each one in a test is newer than the one before.
    qint64 m_seq = 0;
};

void tst_NetworkFlyout::initTestCase() {
    installTestStrings(m_strings, testStrings());
}

// Qt Test calls this before each data row too, so no row inherits a peek, a pane or an open menu
// from the last.
void tst_NetworkFlyout::init() {
    m_rig = std::make_unique<ModelRig>();
    m_seq = 0;
}

// Runs after the test function has returned. Its flyouts and buttons, which were built on this
// model, are gone by then.
void tst_NetworkFlyout::cleanup() {
    m_rig.reset();
}

void tst_NetworkFlyout::rowsFollowTheModel() {
    QVERIFY(up(status(QStringLiteral("disconnected"), ++m_seq, twoNetworks())));
    NetworkFlyout flyout(m_rig->model);
    flyout.show();
    const QList<FlyoutRow *> rows = flyout.rows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0]->data().id, kA);
    QCOMPARE(rows[0]->data().name, QStringLiteral("Acme"));
    QCOMPARE(rows[0]->data().sub, QStringLiteral("ann@acme"));
    QVERIFY(rows[0]->data().selected);
    QCOMPARE(rows[1]->data().name, QStringLiteral("Beta"));
    QCOMPARE(rows[1]->data().sub, QString());
    QVERIFY(!rows[1]->data().selected);
    // Disconnected: the service works on no network.
    QVERIFY(!rows[0]->data().live && !rows[1]->data().live);
    // The tooltip on the logo tells the live state, so a row that is not live has none, and its
    // accessible name is the network's name alone.
    QCOMPARE(rows[0]->logoView()->toolTip(), QString());
    QCOMPARE(rows[0]->accessibleName(), QStringLiteral("Acme"));
    // The string table holds "Add network"; the row adds the ellipsis itself.
    QCOMPARE(flyout.addRow()->text(), QStringLiteral("Add network…"));
}

// Only connected, connecting and disconnecting make a row live, and only on the row whose id is
// the active profile. Where `liveRow` is -1 the `good` column is not looked at.
void tst_NetworkFlyout::liveRow_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("active");
    QTest::addColumn<int>("liveRow"); // -1: none
    QTest::addColumn<bool>("good");
    QTest::newRow("connected on the selected") << "connected" << kA << 0 << true;
    QTest::newRow("connecting on the other") << "connecting" << kB << 1 << false;
    QTest::newRow("disconnecting") << "disconnecting" << kA << 0 << false;
    QTest::newRow("posture check shows nothing") << "posture_checking" << kA << -1 << false;
    QTest::newRow("trusted network shows nothing") << "trusted_network" << kA << -1 << false;
    QTest::newRow("no active profile") << "connected" << QString() << -1 << false;
}

void tst_NetworkFlyout::liveRow() {
    QFETCH(QString, state);
    QFETCH(QString, active);
    QFETCH(int, liveRow);
    QFETCH(bool, good);
    m_rig->model.applyStatus(status(state, ++m_seq, twoNetworks(), active));
    // The row data comes from the model alone, so no flyout has to be built here.
    const QList<FlyoutRow::Data> rows = NetworkFlyout::rowsFor(m_rig->model);
    QCOMPARE(rows.size(), 2);
    for (int i = 0; i < 2; ++i) {
        // With `liveRow` at -1 the right side is false for both rows, so neither may be live.
        QCOMPARE(rows[i].live.has_value(), i == liveRow);
        if (i == liveRow) {
            QCOMPARE(*rows[i].live, state);
            // The role is a pointer to a member of Theme, not a colour, so the check holds for the
            // light and the dark theme.
            QCOMPARE(FlyoutRow::dotRole(*rows[i].live), good ? &Theme::good : &Theme::warn);
        }
    }
}

void tst_NetworkFlyout::rowWithoutProfileID() {
    // No record names a selected network and the status names no profile: the network in view has the
    // empty id, and the row without one is the current one.
    m_rig->model.applyStatus(status(
        QStringLiteral("disconnected"), ++m_seq,
        QJsonArray{network(QString(), QStringLiteral("Nameless")), network(kB, QStringLiteral("Beta"))},
        QString()));
    QCOMPARE(m_rig->model.currentProfileID(), QString());
    QList<FlyoutRow::Data> rows = NetworkFlyout::rowsFor(m_rig->model);
    QCOMPARE(rows[0].id, QString());
    // The row's missing id reads as an empty text, which equals the empty current id, so this row
    // counts as selected.
    QVERIFY(rows[0].selected);
    QVERIFY(!rows[1].selected);

    // Now a record is marked as selected, and the nameless row loses its place to it. The active
    // profile is kA here, which neither record has.
    m_rig->model.applyStatus(status(QStringLiteral("disconnected"), ++m_seq,
                                    QJsonArray{network(QString(), QStringLiteral("Nameless")),
                                               network(kB, QStringLiteral("Beta"), true)}));
    rows = NetworkFlyout::rowsFor(m_rig->model);
    QVERIFY(!rows[0].selected);
    QVERIFY(rows[1].selected);
}

void tst_NetworkFlyout::stateTextsNameTheRowsNetwork() {
    // The service connects the network that is not in view; its texts name it, not the org in view.
    m_rig->model.applyStatus(status(QStringLiteral("connecting"), ++m_seq, twoNetworks(), kB));
    NetworkFlyout flyout(m_rig->model);
    flyout.show();
    FlyoutRow *row = flyout.rows().at(1);
    QCOMPARE(shownToolTip(row->logoView()), QStringLiteral("Connecting to Beta…"));
    // A live row's accessible name is the network's name, a comma and the state text, so a screen
    // reader gets what the tooltip shows.
    QCOMPARE(row->accessibleName(), QStringLiteral("Beta, Connecting to Beta…"));
    // A name that looks like markup is shown as it is written.
    m_rig->model.applyStatus(status(QStringLiteral("connecting"), ++m_seq,
                                    QJsonArray{network(kA, QStringLiteral("Acme"), true),
                                               network(kB, QStringLiteral("<b>Beta</b> &amp;"))},
                                    kB));
    NetworkFlyout marked(m_rig->model);
    marked.show();
    QCOMPARE(shownToolTip(marked.rows().at(1)->logoView()),
             QStringLiteral("Connecting to <b>Beta</b> &amp;…"));
}

void tst_NetworkFlyout::liveTint_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<qreal>("opacity");
    QTest::newRow("light") << false << 0.12;
    QTest::newRow("dark") << true << 0.18;
}

void tst_NetworkFlyout::liveTint() {
    QFETCH(bool, dark);
    QFETCH(qreal, opacity);
    const Theme &theme = dark ? Theme::dark() : Theme::light();
    QCOMPARE(FlyoutRow::tintOpacity(theme), opacity);
    QColor tint = theme.accent;
    tint.setAlphaF(opacity);
    // The first argument is hover, the second is live. Hover wins over the tint, and a row with
    // neither gets an invalid colour, which stands for no background of its own.
    QCOMPARE(FlyoutRow::background(false, true, theme), tint);
    QCOMPARE(FlyoutRow::background(true, true, theme), theme.headHover);
    QCOMPARE(FlyoutRow::background(true, false, theme), theme.headHover);
    QVERIFY(!FlyoutRow::background(false, false, theme).isValid());

    // Drawn: the connected row is tinted, the idle one shows the card.
    m_rig->model.applyStatus(status(QStringLiteral("connected"), ++m_seq, twoNetworks()));
    QWidget root;
    Theme::install(&root, dark ? Theme::Scheme::dark : Theme::Scheme::light);
    auto *flyout = new NetworkFlyout(m_rig->model, &root);
    // Leaves 20 points around the card on each side.
    root.resize(flyout->width() + 40, flyout->height() + 40);
    flyout->move(20, 20);
    root.show();
    const QImage image = flyout->grab().toImage();
    // Samples near the row's top right corner, 4 points in and 3 down, where neither the logo nor
    // the texts reach, so only the background is measured.
    const auto pixel = [&](FlyoutRow *row) {
        return image.pixelColor(row->mapTo(flyout, QPoint(row->width() - 4, 3)));
    };
    const QColor surface = theme.surface;
    // This is the tint laid over the card, channel by channel. A surface channel of 255 under an
    // accent channel of 0 at opacity 0.12 gives 255 * 0.88 = 224.4, so 224.
    const QColor expected(qRound(surface.red() * (1 - opacity) + theme.accent.red() * opacity),
                          qRound(surface.green() * (1 - opacity) + theme.accent.green() * opacity),
                          qRound(surface.blue() * (1 - opacity) + theme.accent.blue() * opacity));
    const QColor tinted = pixel(flyout->rows().at(0));
    // Blending in the painter may round differently, so a difference of up to 2 in a channel
    // passes.
    QVERIFY2(qAbs(tinted.red() - expected.red()) <= 2 && qAbs(tinted.blue() - expected.blue()) <= 2,
             qPrintable(tinted.name() + QStringLiteral(" vs ") + expected.name()));
    QCOMPARE(pixel(flyout->rows().at(1)), surface);
}

void tst_NetworkFlyout::rowHoverTakesThePlate() {
    m_rig->model.applyStatus(status(QStringLiteral("disconnected"), ++m_seq, twoNetworks()));
    NetworkFlyout flyout(m_rig->model);
    flyout.show();
    FlyoutRow *row = flyout.rows().at(1);
    hover(row, true);
    QVERIFY(row->hovered());
    const QImage image = flyout.grab().toImage();
    // No theme was installed on this flyout, and the plate expected is that of the light one.
    QCOMPARE(image.pixelColor(row->mapTo(&flyout, QPoint(row->width() - 4, 3))), Theme::light().headHover);
    hover(row, false);
    QVERIFY(!row->hovered());
}

void tst_NetworkFlyout::selectedRowOnlyCloses() {
    QVERIFY(up(status(QStringLiteral("disconnected"), ++m_seq, twoNetworks())));
    NetworkFlyout flyout(m_rig->model);
    flyout.show();
    m_rig->model.setNetMenuOpen(true);
    // Drops what the start-up asked of the service, so the record afterwards holds only what the
    // click caused.
    m_rig->service.clearRecord();
    QTest::mouseClick(flyout.rows().at(0), Qt::LeftButton);
    QVERIFY(!m_rig->model.netMenuOpen());
    // A missing request proves something only when the service has caught up, so the fence comes
    // before the record is read.
    QVERIFY(m_rig->fence());
    QVERIFY(m_rig->service.requests(QStringLiteral("networks.select")).isEmpty());
}

void tst_NetworkFlyout::otherRowWhileIdleSelects() {
    QVERIFY(up(status(QStringLiteral("disconnected"), ++m_seq, twoNetworks())));
    NetworkFlyout flyout(m_rig->model);
    flyout.show();
    m_rig->model.setNetMenuOpen(true);
    // The flyout closes before the selection runs.
    bool closedFirst = false;
    // Latches once a change is announced while the menu is already closed. It is checked right
    // after the click, before the test waits for the request.
    connect(&m_rig->model, &AppModel::changed, this, [&] {
        if (!closedFirst) closedFirst = !m_rig->model.netMenuOpen();
    });
    QTest::mouseClick(flyout.rows().at(1), Qt::LeftButton);
    QVERIFY(closedFirst);
    const std::optional<ReceivedRequest> select =
        m_rig->service.waitForRequest(QStringLiteral("networks.select"));
    QVERIFY(select);
    // The request must name the clicked row's profile, and the next check makes sure that it was
    // sent once and not repeated.
    QCOMPARE(select->params.value(QStringLiteral("profile_id")).toString(), kB);
    QCOMPARE(m_rig->service.requests(QStringLiteral("networks.select")).size(), 1);
    // With nothing connected there is no connection to protect, so the click selects at once
    // instead of peeking.
    QVERIFY(!m_rig->model.peek());
}

void tst_NetworkFlyout::otherRowWhileConnectedPeeksThenSwitches() {
    QVERIFY(up(status(QStringLiteral("connected"), ++m_seq, twoNetworks())));
    NetworkFlyout flyout(m_rig->model);
    flyout.show();
    m_rig->model.setNetMenuOpen(true);
    QTest::mouseClick(flyout.rows().at(1), Qt::LeftButton);
    QVERIFY(!m_rig->model.netMenuOpen());
    // The running connection stays; the other network is only looked at, and now the one in view.
    QVERIFY(m_rig->model.peek());
    QCOMPARE(m_rig->model.currentProfileID(), kB);
    QVERIFY(flyout.rows().at(1)->data().selected);
    QVERIFY(!flyout.rows().at(0)->data().selected);
    // The first row is still live though it is no longer selected: the service works on one
    // network while the panel shows the other.
    QCOMPARE(flyout.rows().at(0)->data().live, std::optional<QString>(QStringLiteral("connected")));
    QVERIFY(m_rig->service.requests(QStringLiteral("networks.select")).isEmpty());

    // The peek's connect asks first; confirming disconnects, then selects and connects the other.
    m_rig->model.askSwitchToPeek();
    // Asking only sets the pending switch. Nothing is sent to disconnect until confirmSwitch().
    QVERIFY(m_rig->model.pendingSwitch());
    m_rig->model.confirmSwitch();
    QVERIFY(m_rig->service.waitForRequest(QStringLiteral("disconnect")));
    // The test plays the service's part and reports the disconnect. The selection is awaited only
    // after that, since the switch goes on from the disconnected state.
    QVERIFY(apply(status(QStringLiteral("disconnected"), ++m_seq, twoNetworks())));
    const std::optional<ReceivedRequest> select =
        m_rig->service.waitForRequest(QStringLiteral("networks.select"));
    QVERIFY(select);
    QCOMPARE(select->params.value(QStringLiteral("profile_id")).toString(), kB);
}

void tst_NetworkFlyout::addRowOpensEnrolment() {
    QVERIFY(up(status(QStringLiteral("disconnected"), ++m_seq, twoNetworks())));
    NetworkFlyout flyout(m_rig->model);
    flyout.show();
    // An old link is left in the input so that the test can see it cleared; an input that was
    // empty from the start would prove nothing.
    m_rig->model.setEnrollInput(QStringLiteral("zk4vpn://enroll?old"));
    m_rig->model.setNetMenuOpen(true);
    QTest::mouseClick(flyout.addRow(), Qt::LeftButton);
    QVERIFY(!m_rig->model.netMenuOpen());
    QCOMPARE(m_rig->model.pane(), AppModel::Pane::enroll);
    QCOMPARE(m_rig->model.enrollInput(), QString());
    QVERIFY(uiLogText().contains(QStringLiteral("[ui] pane enroll")));
}

// Eight and nine are the two sides of the limit, and twenty shows that the list stays capped well
// beyond it.
void tst_NetworkFlyout::listScrollsOnlyPastEightNetworks_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("indicators");
    QTest::newRow("eight") << 8 << false;
    QTest::newRow("nine") << 9 << true;
    QTest::newRow("twenty") << 20 << true;
}

void tst_NetworkFlyout::listScrollsOnlyPastEightNetworks() {
    QFETCH(int, count);
    QFETCH(bool, indicators);
    m_rig->model.applyStatus(status(QStringLiteral("disconnected"), ++m_seq, manyNetworks(count)));
    NetworkFlyout flyout(m_rig->model);
    flyout.show();
    QCOMPARE(flyout.rows().size(), count);
    // Up to eight rows the bar is switched off altogether, so it cannot appear through a small
    // difference in height.
    QCOMPARE(flyout.list()->verticalScrollBarPolicy(),
             indicators ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    QVERIFY(flyout.list()->height() <= NetworkFlyout::kMaxListHeight);
    if (indicators) {
        // Past the limit the list takes exactly its greatest height and the remaining rows are
        // reached by scrolling.
        QCOMPARE(flyout.list()->height(), NetworkFlyout::kMaxListHeight);
        // The bar appears once the scroll area has laid itself out, which can take another turn of
        // the event loop.
        QTRY_VERIFY(flyout.list()->verticalScrollBar()->isVisible());
    }
}

void tst_NetworkFlyout::cardIsAsTallAsItsContent() {
    m_rig->model.applyStatus(status(QStringLiteral("disconnected"), ++m_seq, twoNetworks()));
    NetworkFlyout flyout(m_rig->model);
    flyout.show();
    QCOMPARE(flyout.width(), NetworkFlyout::kWidth);
    const int rows = flyout.rows().at(0)->height() + flyout.rows().at(1)->height();
    // A row with a user is taller than one without; both hold the 28-point logo and 8 points above and below.
    QVERIFY(flyout.rows().at(0)->height() > flyout.rows().at(1)->height());
    // With 8 points above and below a 28-point logo this is 2 * 8 + 28 = 44. The row has no user
    // line that could make it taller.
    QCOMPARE(flyout.rows().at(1)->height(), 2 * FlyoutRow::kInsetY + FlyoutRow::kLogoSize);
    // Besides the two rows and the add row, the card has a fixed 4 + 4 + 1 + 4 + 4 = 17 points. A
    // change to its margins has to be repeated here.
    QCOMPARE(flyout.height(), 4 + rows + 4 + 1 + 4 + flyout.addRow()->height() + 4);
}

void tst_NetworkFlyout::rowsFollowChangesWhileOpen() {
    QVERIFY(up(status(QStringLiteral("connecting"), ++m_seq, twoNetworks())));
    NetworkFlyout flyout(m_rig->model);
    flyout.show();
    QCOMPARE(flyout.rows().at(0)->data().live, std::optional<QString>(QStringLiteral("connecting")));
    QVERIFY(apply(status(QStringLiteral("connected"), ++m_seq, twoNetworks())));
    // rows() is asked again after each push, because a row pointer taken earlier need not outlive
    // a change of the list.
    QCOMPARE(flyout.rows().at(0)->data().live, std::optional<QString>(QStringLiteral("connected")));
    QJsonArray three = twoNetworks();
    three.append(network(QStringLiteral("prof-cccc-3333"), QStringLiteral("Gamma")));
    const int before = flyout.height();
    // The state stays the same and only the list grows, so the taller card can come only from the
    // added row.
    QVERIFY(apply(status(QStringLiteral("connected"), ++m_seq, three)));
    QCOMPARE(flyout.rows().size(), 3);
    QCOMPARE(flyout.rows().at(2)->data().name, QStringLiteral("Gamma"));
    QVERIFY(flyout.height() > before);
}

// The logo needs one network, the chevron two, because with a single network there is nothing to
// choose from.
void tst_NetworkFlyout::button_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("logo");
    QTest::addColumn<bool>("chevron");
    QTest::newRow("no network") << 0 << "ZK4 Veyra" << false << false;
    QTest::newRow("one network") << 1 << "Acme" << true << false;
    QTest::newRow("two networks") << 2 << "Acme" << true << true;
}

void tst_NetworkFlyout::button() {
    QFETCH(int, count);
    QFETCH(QString, title);
    QFETCH(bool, logo);
    QFETCH(bool, chevron);
    QJsonArray networks = twoNetworks();
    // Records go from the end: a count of 1 leaves Acme, and 0 leaves an empty list with no active
    // profile.
    while (networks.size() > count)
        networks.removeLast();
    QJsonObject snap = status(QStringLiteral("disconnected"), ++m_seq, networks, count ? kA : QString());
    // The branding names Acme in each case, also with no network. The title in the first data row
    // therefore shows that branding alone does not count as a network.
    snap.insert(QStringLiteral("branding"),
                QJsonObject{{QStringLiteral("org_name"), QStringLiteral("Acme")}});
    m_rig->model.applyStatus(snap);

    NetworkButton button(m_rig->model);
    button.show();
    QCOMPARE(button.title(), title);
    QCOMPARE(button.logoView()->isVisible(), logo);
    QCOMPARE(button.showsChevron(), chevron);
    // The button can be used only when it has a chevron.
    QCOMPARE(button.isEnabled(), chevron);
    // The chevron and the logo take room of their own.
    const int textOnly =
        2 * NetworkButton::kInsetX + QFontMetrics(button.font()).horizontalAdvance(QString());
    QVERIFY(button.sizeHint().width() > textOnly);

    // Two clicks open and close the menu when there is a choice. A disabled button ignores both,
    // so the flag stays false throughout.
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(m_rig->model.netMenuOpen(), chevron);
    QTest::mouseClick(&button, Qt::LeftButton);
    QVERIFY(!m_rig->model.netMenuOpen());
    hover(&button, true);
    // Hovering a button that opens nothing must not make it look clickable.
    QCOMPARE(button.showsPlate(), chevron);
}

void tst_NetworkFlyout::buttonPlateWhileHoveredOrOpen() {
    m_rig->model.applyStatus(status(QStringLiteral("disconnected"), ++m_seq, twoNetworks()));
    QWidget root;
    Theme::install(&root, Theme::Scheme::dark);
    auto *button = new NetworkButton(m_rig->model, &root);
    // The root has no layout, so the button has to be given its size by hand.
    button->resize(button->sizeHint());
    root.resize(300, 60);
    root.show();
    // Grabs the button anew at each call, so the same helper sees each state. The point lies 3
    // points inside the right edge, at half height.
    const auto corner = [&] {
        return button->grab().toImage().pixelColor(button->width() - 3, button->height() / 2);
    };
    QVERIFY(!button->showsPlate());
    QVERIFY(corner() != Theme::dark().headHover);
    hover(button, true);
    QVERIFY(button->showsPlate());
    QCOMPARE(corner(), Theme::dark().headHover);
    hover(button, false);
    QVERIFY(!button->showsPlate());
    // The pointer has left by now, so the plate can come only from the open menu, whose flag the
    // button reads from the model.
    m_rig->model.setNetMenuOpen(true);
    QVERIFY(button->showsPlate());
    QCOMPARE(corner(), Theme::dark().headHover);
}

void tst_NetworkFlyout::buttonShowsThePeekedNetwork() {
    QVERIFY(up(status(QStringLiteral("connected"), ++m_seq, twoNetworks())));
    NetworkButton button(m_rig->model);
    NetworkFlyout flyout(m_rig->model);
    flyout.show();
    const QString before = button.title();
    QTest::mouseClick(flyout.rows().at(1), Qt::LeftButton);
    // Nothing was sent to the button itself: it follows the model, where the click in the flyout
    // began a peek at the other network.
    QCOMPARE(button.title(), QStringLiteral("Beta"));
    // Picking the connected network again ends the peek.
    QTest::mouseClick(flyout.rows().at(0), Qt::LeftButton);
    QVERIFY(!m_rig->model.peek());
    QCOMPARE(button.title(), before);
}

void tst_NetworkFlyout::openInThePanel_data() {
    QTest::addColumn<QString>("theme");
    QTest::newRow("light") << "light";
    QTest::newRow("dark") << "dark";
}

// The review fixture of the open flyout, drawn as the screenshot mode draws the panel.
void tst_NetworkFlyout::openInThePanel() {
    QFETCH(QString, theme);
    // When the variable is not set the path begins at /tests, and the check on open() ends the
    // test there.
    QFile file(qEnvironmentVariable("ZK4_SOURCE_DIR") + QStringLiteral("/tests/fixtures/flyout_open.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    m_rig->model.loadReview(QJsonDocument::fromJson(file.readAll()).object(), true);
    // The test never opens the menu; the loaded fixture must do so.
    QVERIFY(m_rig->model.netMenuOpen());
    // The setting is shared by the whole process. It is changed only while the view is built,
    // which is when the view takes its theme, and put back at once so later tests find it as it
    // was.
    const QString was = UiSettings::shared().theme;
    UiSettings::shared().theme = theme;
    PanelView view(m_rig->model);
    UiSettings::shared().theme = was;
    view.show();
    const Theme &palette = Theme::of(&view);
    QCOMPARE(palette.isLight(), theme == QLatin1String("light"));

    auto *flyout = view.findChild<NetworkFlyout *>();
    QVERIFY(flyout && flyout->isVisible());
    QCOMPARE(flyout->pos(), QPoint(12, 46)); // no panel window: no title-bar inset
    QCOMPARE(flyout->width(), NetworkFlyout::kWidth);
    QCOMPARE(flyout->rows().size(), 2);
    QCOMPARE(flyout->rows().at(0)->data().live, std::optional<QString>(QStringLiteral("connected")));

    // Twice the pixels at a device pixel ratio of 2 means the view is drawn in points at double
    // sharpness.
    QPixmap pixmap(view.size() * 2);
    pixmap.setDevicePixelRatio(2);
    view.render(&pixmap);
    const QImage image = pixmap.toImage();
    // Maps a widget's point to the view and doubles it to find the pixel: the card's corner at
    // (12, 46) is pixel (24, 92).
    const auto at = [&](QWidget *widget, QPoint point) {
        return image.pixelColor(widget->mapTo(&view, point) * 2);
    };
    FlyoutRow *live = flyout->rows().at(0);
    FlyoutRow *idle = flyout->rows().at(1);
    QCOMPARE(at(idle, QPoint(idle->width() - 6, 3)), palette.surface);
    // Only a difference is asked for here; the exact tint is measured in liveTint().
    QVERIFY(at(live, QPoint(live->width() - 6, 3)) != palette.surface);
    // The state dot over the logo's corner is `good`.
    const QPoint dot = live->logoView()->geometry().bottomRight() + QPoint(-1, 0);
    // The point is the logo's bottom right corner moved one point left, taken in the row's
    // coordinates, as geometry() is relative to the parent.
    QCOMPARE(at(live, dot), palette.good);
    // The shadow falls below the card, onto the pane.
    const QColor below = at(flyout, QPoint(flyout->width() / 2, flyout->height() + 3));
    // A shadow fades, so its exact colour is not fixed. Three points below the card the pane only
    // has to be darker than its plain background.
    QVERIFY2(below.lightness() < palette.bg.lightness(), qPrintable(below.name()));

    // A click beside the card closes it, and the card goes.
    QTest::mouseClick(view.childAt(flyout->geometry().right() + 40, flyout->geometry().bottom() + 40),
                      Qt::LeftButton);
    // The click went to whatever widget lies 40 points right of and below the card, so it is the
    // panel that closes the menu, not the flyout.
    QVERIFY(!m_rig->model.netMenuOpen());
    // The flag changes at once, but the card itself may be deleted only when the event loop runs
    // again, so the test waits for it.
    QTRY_VERIFY(!view.findChild<NetworkFlyout *>());
}

ZK4_TEST_MAIN_WITH(QApplication, tst_NetworkFlyout)
#include "tst_network_flyout.moc"
