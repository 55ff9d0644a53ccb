/*
 * Checks the panel's header against a real model: which control leads it, where that control sits,
 * when window buttons exist and when Save is offered. Tests change the model's pane or draft and
 * then look at the header, which follows by itself. Those that need networks or requests first
 * bring the model up on the service double; the others use it without a link. The title-bar inset
 * is shared program state, so it is set through ScopedInset before a header is built.
 */
#include "doubles/test_home.h"
#include "panel_rig.h"
#include "shell/back_button.h"
#include "shell/header_bar.h"
#include "shell/network_button.h"
#include "shell/panel_metrics.h"
#include "shell/window_button.h"

#include <QApplication>
#include <QEnterEvent>

using Pane = AppModel::Pane;
// Lets QtTest keep these enums in data columns and hand them back through QFETCH.
Q_DECLARE_METATYPE(AppModel::Pane)
Q_DECLARE_METATYPE(HeaderBar::Lead)

namespace {

// Sends the enter or leave event directly to the widget, so hovering does not depend on where the
// real pointer is. sendEvent delivers before it returns, which is why the events can live on the
// stack.
void hover(QWidget *widget, bool inside) {
    if (inside) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

} // namespace

class tst_HeaderBar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void leadControl_data();
    void leadControl();
    void followsThePane();
    void titleOnlyOnTabPanes_data();
    void titleOnlyOnTabPanes();
    void backButtonGoesBackAndFades();
    void windowButtonsOnlyInTheLivePanel_data();
    void windowButtonsOnlyInTheLivePanel();
    void titlesLineUp_data();
    void titlesLineUp();
    void renameSaveHeldWhileARenameRuns();
    void manualSaveOnlyForAValidDraftAndNoSaveRunning();
};

void tst_HeaderBar::leadControl_data() {
    QTest::addColumn<Pane>("pane");
    QTest::addColumn<bool>("serviceOk");
    QTest::addColumn<bool>("hasNetworks");
    QTest::addColumn<HeaderBar::Lead>("lead");
    const auto net = HeaderBar::Lead::networkButton;
    const auto back = HeaderBar::Lead::backButton;
    QTest::newRow("status, networks") << Pane::status << true << true << net;
    QTest::newRow("status, none") << Pane::status << true << false << net;
    QTest::newRow("status, service down") << Pane::status << false << false << net;
    // Enrolment leads with the network button only while the service is up and no network exists.
    // With a network, or with the service down, it gets the back button.
    QTest::newRow("first enrolment") << Pane::enroll << true << false << net;
    QTest::newRow("enrolment with a network") << Pane::enroll << true << true << back;
    QTest::newRow("enrolment, service down") << Pane::enroll << false << false << back;
    QTest::newRow("history") << Pane::history << true << true << back;
    QTest::newRow("record") << Pane::historyItem << true << true << back;
    QTest::newRow("manual, no network") << Pane::manual << true << false << back;
    QTest::newRow("settings") << Pane::settings << true << true << back;
}

void tst_HeaderBar::leadControl() {
    QFETCH(Pane, pane);
    QFETCH(bool, serviceOk);
    QFETCH(bool, hasNetworks);
    QFETCH(HeaderBar::Lead, lead);
    // The choice depends on these three values alone, so neither a model nor a header is needed
    // here.
    QCOMPARE(HeaderBar::leadFor(pane, serviceOk, hasNetworks), lead);
}

void tst_HeaderBar::followsThePane() {
    PanelRig rig;
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork())));
    // The header is built while the status pane is showing, so the network button comes first and
    // the pane changes below have to replace it.
    HeaderBar header(rig.model);
    QVERIFY(qobject_cast<NetworkButton *>(header.leadWidget()));
    rig.model.setPane(Pane::history);
    auto *back = qobject_cast<BackButton *>(header.leadWidget());
    QVERIFY(back);
    QCOMPARE(back->title(), localized(QStringLiteral("label.history")));
    // The title follows the pane without a new button.
    rig.model.setPane(Pane::editNetwork);
    QCOMPARE(header.leadWidget(), back);
    QCOMPARE(back->title(), localized(QStringLiteral("btn.edit_network")));
    rig.model.setPane(Pane::status);
    QVERIFY(qobject_cast<NetworkButton *>(header.leadWidget()));
    QCOMPARE(header.height(), HeaderBar::kRowHeight + 1);
}

void tst_HeaderBar::titleOnlyOnTabPanes_data() {
    QTest::addColumn<Pane>("pane");
    QTest::addColumn<bool>("titleOnly");
    QTest::newRow("authenticator") << Pane::authenticator << true;
    QTest::newRow("settings") << Pane::settings << true;
    QTest::newRow("history") << Pane::history << false;
    QTest::newRow("edit network") << Pane::editNetwork << false;
    QTest::newRow("trust") << Pane::trust << false;
}

void tst_HeaderBar::titleOnlyOnTabPanes() {
    QFETCH(Pane, pane);
    QFETCH(bool, titleOnly);
    PanelRig rig;
    // The pane is set before the button is built, so its title and mode are those of a fresh
    // button. The link is never brought up, as changing panes does not need it.
    rig.model.setPane(pane);
    BackButton back(rig.model);
    QCOMPARE(back.titleOnly(), titleOnly);
    QCOMPARE(back.title(), rig.model.paneTitle());
    QCOMPARE(back.testAttribute(Qt::WA_TransparentForMouseEvents), titleOnly);
    QCOMPARE(back.toolTip(), titleOnly ? QString() : localized(QStringLiteral("nav.status")));

    // Taken before the click, so that the comparison below shows whether the click logged
    // anything.
    const QString log = uiLogText();
    back.resize(back.sizeHint());
    QTest::mouseClick(&back, Qt::LeftButton);
    // The expectation is the same in both directions: a bare title leaves pane and log as they
    // were, while a real back button changes both.
    QCOMPARE(rig.model.pane() == pane, titleOnly);
    QCOMPARE(uiLogText() == log, titleOnly);
    if (titleOnly) {
        hover(&back, true);
        // The level starts at 0, so a retrying check would pass at once. Waiting two fade lengths
        // gives an unwanted fade time to show.
        QTest::qWait(BackButton::kHoverFadeMs * 2);
        QCOMPARE(back.hoverLevel(), 0.0);
    }
}

void tst_HeaderBar::backButtonGoesBackAndFades() {
    PanelRig rig;
    rig.model.setPane(Pane::history);
    BackButton back(rig.model);
    back.resize(back.sizeHint());
    back.show();
    hover(&back, true);
    // The level moves over time, so both ends of the fade are awaited, not read once.
    QTRY_COMPARE(back.hoverLevel(), 1.0);
    hover(&back, false);
    QTRY_COMPARE(back.hoverLevel(), 0.0);
    QTest::mouseClick(&back, Qt::LeftButton);
    QCOMPARE(rig.model.pane(), Pane::status);
    QVERIFY(uiLogText().endsWith(QStringLiteral("[ui] pane status\n")));
}

void tst_HeaderBar::windowButtonsOnlyInTheLivePanel_data() {
    QTest::addColumn<int>("inset");
    QTest::addColumn<int>("leadX");
    // Without an inset the lead control starts from the header's padding; with one it starts from
    // the inset plus the usual spacing. Both are pulled left by kLeadPull.
    QTest::newRow("off-screen drawing") << 0 << HeaderBar::kPadding - HeaderBar::kLeadPull;
    QTest::newRow("live panel") << kLiveTitleBarInset
                                << kLiveTitleBarInset + HeaderBar::kSpacing - HeaderBar::kLeadPull;
}

void tst_HeaderBar::windowButtonsOnlyInTheLivePanel() {
    QFETCH(int, inset);
    QFETCH(int, leadX);
    // Declared before the header, so it is destroyed after it and the old inset returns even when
    // a check fails and leaves the function early.
    const ScopedInset scoped(inset);
    PanelRig rig;
    rig.model.setPane(Pane::history);
    HeaderBar header(rig.model);
    header.resize(400, header.height());
    header.show();
    QVERIFY(QTest::qWaitForWindowExposed(&header));
    QCOMPARE(header.leadWidget()->x(), leadX);
    QCOMPARE(header.closeButton() != nullptr, inset > 0);
    // Without an inset there is no close button, and the loop below would dereference null.
    if (inset == 0) return;
    for (WindowButton *button : {header.closeButton(), header.minimizeButton()}) {
        // Centred down the 44-point row, and clear of the lead control.
        QCOMPARE(button->y() + button->height() / 2, HeaderBar::kRowHeight / 2);
        QVERIFY(button->geometry().right() < inset);
    }
}

void tst_HeaderBar::titlesLineUp_data() {
    addInsetRows();
}

// The first ink of the header's title, whatever carries it: the network button's logo, the back
// button's chevron or a pane's bare title, starts at one x.
void tst_HeaderBar::titlesLineUp() {
    QFETCH(int, inset);
    const ScopedInset scoped(inset);
    PanelRig rig;
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, twoNetworks())));
    HeaderBar header(rig.model);
    header.resize(400, header.height());
    header.show();
    QVERIFY(QTest::qWaitForWindowExposed(&header));
    // The controls pad their content differently, so comparing x() alone would prove nothing. This
    // adds the padding of whichever control leads: the network button's inset, or the back
    // button's padding with or without a chevron.
    const auto inkX = [&header] {
        QWidget *lead = header.leadWidget();
        if (qobject_cast<NetworkButton *>(lead)) return lead->x() + NetworkButton::kInsetX;
        const auto *back = qobject_cast<BackButton *>(lead);
        return lead->x() + (back->titleOnly() ? BackButton::kTitleOnlyPadLeading : BackButton::kPadLeading);
    };
    // The status pane gives the reference that the other panes must match.
    const int status = inkX();
    // History has a chevron, while the other two show a bare title, so both paddings of the back
    // button are covered.
    for (const Pane pane : {Pane::history, Pane::settings, Pane::authenticator}) {
        rig.model.setPane(pane);
        QTRY_VERIFY(header.leadWidget() && !header.leadWidget()->isHidden());
        // Retried because a new lead control may get its place only when the layout next runs.
        QTRY_COMPARE(inkX(), status);
    }
}

void tst_HeaderBar::renameSaveHeldWhileARenameRuns() {
    PanelRig rig;
    // The request is left unanswered, so the rename stays in progress while the busy state is
    // checked.
    rig.service.setReply(QStringLiteral("networks.rename"), ScriptedReply::noAnswer());
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork())));
    HeaderBar header(rig.model);
    QVERIFY(!header.saveButton());
    rig.model.openEditNetwork();
    QCOMPARE(rig.model.pane(), Pane::editNetwork);
    QAbstractButton *save = header.saveButton();
    QVERIFY(save);
    QCOMPARE(save->text(), localized(QStringLiteral("btn.save")));
    QVERIFY(save->isEnabled());
    save->click();
    QVERIFY(rig.service.waitForRequest(QStringLiteral("networks.rename")));
    QVERIFY(rig.model.editBusy());
    // The same button is checked before and after the click, so Save must be disabled in place.
    QVERIFY(!save->isEnabled());
    rig.model.setPane(Pane::status);
    QVERIFY(!header.saveButton());
}

void tst_HeaderBar::manualSaveOnlyForAValidDraftAndNoSaveRunning() {
    PanelRig rig;
    rig.service.setReply(QStringLiteral("networks.add_manual"), ScriptedReply::noAnswer());
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork())));
    HeaderBar header(rig.model);
    rig.model.openManual();
    QAbstractButton *save = header.saveButton();
    QVERIFY(save);
    QVERIFY2(!save->isEnabled(), "an empty draft cannot be saved");
    // Clicking a disabled button does nothing; the request count of 1 further down confirms that
    // this click sent none.
    save->click();
    using Draft = AppModel::ManualDraft;
    rig.model.setManualField(&Draft::name, QStringLiteral("Office"));
    rig.model.setManualField(&Draft::host, QStringLiteral("vpn.office.test"));
    rig.model.setManualField(&Draft::username, QStringLiteral("ada"));
    // Name, host and username are enough, as no port has been entered yet.
    QVERIFY(save->isEnabled());
    rig.model.setManualField(&Draft::port, QStringLiteral("70000"));
    QVERIFY2(!save->isEnabled(), "a port past 65535");
    // An empty port is allowed, so clearing it makes the draft valid again and the next click
    // sends the request.
    rig.model.setManualField(&Draft::port, QString());
    save->click();
    QVERIFY(rig.service.waitForRequest(QStringLiteral("networks.add_manual")));
    QCOMPARE(rig.service.requestCount(QStringLiteral("networks.add_manual")), 1);
    QVERIFY(rig.model.manualBusy());
    QVERIFY(!save->isEnabled());
    // Another pane that cannot save has no Save; the edit pane gets its own.
    rig.model.openEditNetwork();
    QAbstractButton *rename = header.saveButton();
    QVERIFY(rename);
    // The manual save is still unanswered here, yet the rename's Save is enabled: each pane's
    // button depends on its own request.
    QVERIFY(rename->isEnabled());
    rig.model.setPane(Pane::settings);
    QVERIFY(!header.saveButton());
}

ZK4_TEST_MAIN_WITH(QApplication, tst_HeaderBar)
#include "tst_header_bar.moc"
