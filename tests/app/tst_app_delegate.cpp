/*
 * Drives an AppDelegate inside the test process through a DelegateRig, which gives it a service
 * double, a recording notification centre, a temporary autostart folder and settable answers about
 * the desktop. A typical test builds the rig, launches it with applicationDidFinishLaunching(),
 * takes a LogMark, acts, and then compares the model, the recorded calls and the new log text. The
 * log, the shared UI settings and the home folder outlive a single rig, so marks cut off older log
 * text and changed settings are put back. What passes through the service's socket arrives later,
 * so those checks wait for a request, a fence or a condition.
 */
#include "app/app_delegate.h"
#include "app/login_item.h"
#include "approvals/cards_model.h"
#include "doubles/connected_rpc.h"
#include "doubles/fake_sign_in_surfaces.h"
#include "doubles/service_double.h"
#include "doubles/test_files.h"
#include "doubles/test_home.h"
#include "fake_desktop_notifications.h"
#include "model/app_model.h"
#include "platform/simulated_vpn_manager.h"
#include "platform/tray_host_watcher.h"
#include "shell/panel_controller.h"
#include "shell/panel_metrics.h"
#include "shell/panel_view.h"
#include "shell/status_item_controller.h"
#include "support/ui_log.h"
#include "support/ui_settings.h"

#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QLineEdit>

#include <csignal>

#include <memory>

namespace {

QString uiLogText() {
    return QString::fromUtf8(readAll(uiLogURL()));
}

// What the log got since the rig was made.
class LogMark {
public:
    // The mark is the log's length at its own construction, so its place in a test decides what
    // counts: taken before the launch it includes the launch lines, taken after it leaves them
    // out. The length is in characters of the decoded text, the same unit mid() cuts by, and it
    // holds as long as the log grows at its end.
    LogMark()
        : m_at(uiLogText().size()) {}
    // Reads the file again on each call, so a later call can return more than an earlier one.
    [[nodiscard]] QString since() const { return uiLogText().mid(m_at); }

private:
    qsizetype m_at;
};

// Builds a waiting sign-in card that expires an hour from now, so it cannot run out during a test.
// The kind and via values steer the rules under test: "same_device" with an empty via is the
// user's own sign-in here, "push" with "web" is a sign-in from elsewhere, and "push" with "link"
// is the card that finishLinkCard() closes.
QJsonObject loginCard(const QString &id, const QString &kind, const QString &via) {
    return {
        {QStringLiteral("card_id"), id},
        {QStringLiteral("type"), QStringLiteral("login")},
        {QStringLiteral("challenge"),
         QJsonObject{{QStringLiteral("kind"), kind}, {QStringLiteral("via"), via}}},
        {QStringLiteral("expires_at"), QDateTime::currentDateTimeUtc().addSecs(3600).toString(Qt::ISODate)}};
}

// The event carries the whole list of waiting cards, not a change to it. A card left out of the
// next event therefore counts as ended, which is why a test that adds a second card sends the
// first one again.
QJsonObject cardsEvent(const QList<QJsonObject> &cards) {
    QJsonArray list;
    for (const QJsonObject &card : cards)
        list.append(QJsonObject{{QStringLiteral("card"), card},
                                {QStringLiteral("approve_signer"), QStringLiteral("approval")}});
    return {{QStringLiteral("cards"), list}};
}

// Sets the UI setting "autostart" for one test and puts it back.
class ScopedAutostart {
public:
    // An empty value means the setting is absent, which is a case of its own beside true and
    // false. Only the shared settings in memory are changed; nothing is saved here.
    explicit ScopedAutostart(std::optional<bool> value)
        : m_was(UiSettings::shared().autostart) {
        UiSettings::shared().autostart = value;
    }
    // Being in the destructor, this also runs when a failed QVERIFY returns from the test early,
    // so the next test still finds the old value. Declared before the rig, the guard outlives it,
    // and the delegate sees the test's value to its end.
    ~ScopedAutostart() { UiSettings::shared().autostart = m_was; }
    // A copy would put the old value back a second time, perhaps over a setting made in between.
    ScopedAutostart(const ScopedAutostart &) = delete;
    ScopedAutostart &operator=(const ScopedAutostart &) = delete;

private:
    std::optional<bool> m_was;
};

// The delegate as main() makes it for an installed program (unless told otherwise), with a notification
// centre that records, the service double as the service, a real autostart entry in a temporary folder, and
// the desktop's answers in the test's hands.
class DelegateRig {
public:
    // The members are ready before the body runs, so the parts can take their addresses. With the
    // default null manager the probe finds no VPN manager, which probeStopsBeforeTheStart relies
    // on.
    explicit DelegateRig(const QStringList &arguments = {}, bool installed = true, VpnManager *vpn = nullptr)
        : autostart(autostartDir.path(), QStringLiteral("/opt/zk4 vpn/bin/zk4vpn")) {
        AppParts parts;
        parts.ikev2.manager = vpn;
        parts.socketPath = service.socketPath();
        // As main() picks it: only an installed program has a notification centre.
        notifications.isAvailable = installed;
        parts.notifications = &notifications;
        parts.loginItem = &autostart;
        // Asked again at each call, so a test can change trayHost after the launch. Like the two
        // hooks below, the lambda holds the rig's address, so the rig must stay where it was made.
        parts.trayHost = [this] { return trayHost; };
        parts.trayWatcher = &trayWatcher;
        parts.installation.programPath = QStringLiteral("/opt/zk4 vpn/bin/zk4vpn");
        // An installed rig differs from one that is not in two things: this path and the
        // availability set above. The launch line then ends in bundle=zk4vpn instead of
        // bundle=none.
        if (installed)
            parts.installation.desktopFile = QStringLiteral("/opt/zk4 vpn/share/applications/zk4vpn.desktop");
        delegate = std::make_unique<AppDelegate>(std::move(parts), CommandLine(arguments));
        delegate->isAppActive = [this] { return appActive; };
        // Stores the status instead of ending the process, so code after a quit goes on running
        // and the test can look at the result. An empty exitStatus means that no end was asked
        // for.
        delegate->terminate = [this](int status) { exitStatus = status; };
    }

    [[nodiscard]] AppModel &model() const { return delegate->model(); }
    [[nodiscard]] CardsModel &cards() const { return delegate->model().cards(); }

    // The order of these members matters. autostart is built from autostartDir's path, so the
    // folder comes first. delegate comes after the watcher, service, notifications and autostart
    // it was given, so it is destroyed before them and never holds a pointer to one that is gone.
    bool trayHost = false;
    TrayHostWatcher trayWatcher;
    ServiceDouble service;
    FakeDesktopNotifications notifications;
    QTemporaryDir autostartDir;
    XdgAutostart autostart;
    std::unique_ptr<AppDelegate> delegate;
    bool appActive = true;
    std::optional<int> exitStatus;
};

} // namespace

// The launch sequence, the sign-in card rules, the login item and the command-line modes that run inside
// the process (review from a fixture, live capture, the screenshot's write failure).
class tst_AppDelegate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs the slots in the order they are declared here. A slot ending in _data is not a
    // test itself: it fills the table for the slot of the same name, which then runs once per row.
    void launchSequence();
    void signInLinkAtStartIsLoggedWithoutItsToken();
    void schemeLinks_data();
    void schemeLinks();
    void linkRequestOfALaterLaunch_data();
    void linkRequestOfALaterLaunch();
    void coldStartHandlesItsLinkOnce();
    void installedLaunch();
    void probeStopsBeforeTheStart();
    void probeSavesAndRemoves_data();
    void probeSavesAndRemoves();
    void loginCardArrives_data();
    void loginCardArrives();
    void cardNotifiedOnceUntilItEnds();
    void ownCardNotifiedWhenPanelLeaves();
    void linkCardDoneHidesPanel();
    void syncAutostart_data();
    void syncAutostart();
    void laterLaunchShowsPanel();
    void enrolmentFromALaterLaunch_data();
    void enrolmentFromALaterLaunch();
    void reviewFromArguments_data();
    void reviewFromArguments();
    void liveCapture();
    void screenshotWriteFailureEndsWithOne();
    void editActionsReachTheFocusedField();
    void taskbarEntryFollowsTheTrayHost();
    void heldBackCountersAreWrittenOnTheWayOut_data();
    void heldBackCountersAreWrittenOnTheWayOut();
};

void tst_AppDelegate::launchSequence() {
    // Not installed, so the launch should leave notifications and the login item alone.
    DelegateRig rig({QStringLiteral("--lang"), QStringLiteral("de")}, false);
    const LogMark mark;
    rig.delegate->applicationDidFinishLaunching();

    QVERIFY(rig.delegate->statusItem());
    QVERIFY(rig.delegate->panel());
    QCOMPARE(titleBarInset(), kLiveTitleBarInset);
    QVERIFY(rig.delegate->liveCaptureInstalled());
    // The connection is made through the event loop, so the greeting may not have arrived when the
    // launch call returns; this waits for it.
    QVERIFY(rig.service.waitForRequest(QStringLiteral("hello")));
    const QString log = mark.since();
    const QStringList order{
        QStringLiteral("[app] font: system"),
        QStringLiteral("[app] app start --lang de lang=auto theme=dark bundle=none"),
        QStringLiteral("[notify] skipped: not running from an .app bundle"),
    };
    // Each search starts where the last line was found, so a line that appears too early is
    // reported as missing. Other lines may stand in between: if the first is found at 0 and the
    // second at 300, the third is looked for from 300 on.
    qsizetype at = 0;
    for (const QString &line : order) {
        const qsizetype found = log.indexOf(line, at);
        QVERIFY2(found >= 0, qPrintable(line + QStringLiteral(" missing or out of order in:\n") + log));
        at = found;
    }
    // "--lang" alone changes nothing; outside an installation no permission is asked, no login item made.
    QVERIFY(!log.contains(QStringLiteral("language de")));
    // The launch was not installed, so neither the recording centre nor the autostart folder may
    // have been touched.
    QCOMPARE(rig.notifications.authorizationRequests, 0);
    QVERIFY(!QFile::exists(rig.autostart.entryPath()));
    QVERIFY(!rig.delegate->panel()->isShown());
    // The model's desktop hooks are wired: the removal question, opening links, the key-window query.
    QVERIFY(rig.delegate->model().confirmDialog);
    QVERIFY(rig.delegate->model().openExternalURL);
    QVERIFY(rig.delegate->model().hasKeyWindow);
    // The panel has not been shown yet, so no window of the program can have the keyboard.
    QVERIFY(!rig.delegate->model().hasKeyWindow());

    // The tray's Quit saves and ends with status 0; the quit path saves and stops the link.
    rig.delegate->statusItem()->quit();
    // The comparison also fails when exitStatus is still empty, so it proves that quit() reached
    // terminate.
    QCOMPARE(rig.exitStatus, 0);
    QVERIFY(QFile::exists(uiSettingsURL()));
    rig.delegate->applicationWillTerminate();
}

void tst_AppDelegate::signInLinkAtStartIsLoggedWithoutItsToken() {
    // The desktop starts the program for the browser sign-in's return link.
    DelegateRig rig({QStringLiteral("--show"),
                     QStringLiteral("zk4vpn://login?token=tok-secret&stepup_tx=0f8fad5b-d9cb-469f-a165-"
                                    "70867728950e")},
                    false);
    // Taken after the rig is made and before the launch, so the start line is part of what is
    // read.
    const LogMark mark;
    rig.delegate->applicationDidFinishLaunching();
    const QString log = mark.since();
    // The start line repeats the arguments, so the link has to be shortened there as well as in
    // the [applink] line: the values are replaced by "present" in both.
    QVERIFY2(log.contains(QStringLiteral("[app] app start --show zk4vpn://login token=present "
                                         "stepup_tx=present lang=auto theme=dark bundle=none\n")),
             qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("[applink] zk4vpn://login token=present stepup_tx=present\n")),
             qPrintable(log));
    // Looks through the whole log, not just the part after the mark, so a token written while the
    // rig was being made would be found too.
    QVERIFY(!uiLogText().contains(QStringLiteral("tok-secret")));
    rig.delegate->applicationWillTerminate();
}

void tst_AppDelegate::taskbarEntryFollowsTheTrayHost() {
    DelegateRig rig;
    rig.delegate->applicationDidFinishLaunching();
    // Fetched once and compared three times: the same window is expected to change its type.
    QWidget *window = rig.delegate->panel()->window();
    // No tray host at start: the panel is a normal window, with a taskbar entry.
    QCOMPARE(window->windowType(), Qt::Window);
    // A host comes: told by the watcher, the answer is asked again.
    rig.trayHost = true;
    // The signal carries no answer, so trayHost has to be set before it is emitted; the delegate
    // then calls the function from its parts again. A Qt::Tool window normally has no taskbar
    // entry, which suits a panel reached from the tray.
    Q_EMIT rig.trayWatcher.mayHaveChanged();
    QCOMPARE(window->windowType(), Qt::Tool);
    rig.trayHost = false;
    Q_EMIT rig.trayWatcher.mayHaveChanged();
    QCOMPARE(window->windowType(), Qt::Window);
    rig.delegate->applicationWillTerminate();
}

// Both ways out have to write what is held back, and they enter the delegate at different points:
// one through the status item, the other through sessionEnding().
void tst_AppDelegate::heldBackCountersAreWrittenOnTheWayOut_data() {
    QTest::addColumn<bool>("trayQuit");
    QTest::newRow("the tray's Quit") << true;
    QTest::newRow("the desktop session ends") << false;
}

void tst_AppDelegate::heldBackCountersAreWrittenOnTheWayOut() {
    QFETCH(bool, trayQuit);
    DelegateRig rig;
    rig.delegate->applicationDidFinishLaunching();
    const QString since = QStringLiteral("2026-03-14T08:00:00Z");
    // Kept so the shared settings can be put back at the end; an absent map is treated as an empty
    // one.
    const SessionTotalsMap before = UiSettings::shared().sessionTotals.value_or(SessionTotalsMap());
    saveUiSettings(); // so what follows is held back for a minute
    SessionTotalsMap totals = before;
    totals.insert(since, {123'456, 789});
    UiSettings::shared().sessionTotals = totals;
    saveUiSettingsLater();
    // Without this the test would prove nothing: had the later save been written at once, the
    // checks below would pass even if the way out wrote nothing.
    QVERIFY(uiSettingsHeldBack());

    if (trayQuit)
        rig.delegate->statusItem()->quit();
    else
        rig.delegate->sessionEnding();
    QVERIFY(!uiSettingsHeldBack());
    // Reads the settings back from the file, since the shared object in memory would hold the
    // totals whether or not they were saved.
    QCOMPARE(loadUiSettings().sessionTotals.value_or(SessionTotalsMap()).value(since),
             (std::pair<qint64, qint64>(123'456, 789)));
    // Put back before the termination call, because that path saves as well and would otherwise
    // write the test's counters again.
    UiSettings::shared().sessionTotals = before;
    rig.delegate->applicationWillTerminate();
}

// Each row gives a link, the log line it should leave and the request it should cause. The log
// lines show how much may be told: whether a value is there, or how long the link is, but not the
// token.
void tst_AppDelegate::schemeLinks_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("logLine"); // empty: no line at all
    QTest::addColumn<QString>("method");  // the request it makes; empty: none
    QTest::addColumn<QJsonObject>("params");
    const QString uuid = QStringLiteral("0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D");
    // The scheme and host are matched without regard to case and logged in lower case, while the
    // grant reaches the service in the capitals it came in.
    QTest::newRow("login in capitals, upper-case grant")
        << (QStringLiteral("ZK4VPN://LOGIN?token=T1&stepup_tx=") + uuid)
        << "[applink] zk4vpn://login token=present stepup_tx=present\n"
        << "login.token"
        << QJsonObject{{QStringLiteral("token"), QStringLiteral("T1")}, {QStringLiteral("stepup_tx"), uuid}};
    // "12" is not a UUID, so the grant is dropped from the request and from the log line, and the
    // token is still used.
    QTest::newRow("login with a bad grant: the token alone, no step-up mentioned")
        << "zk4vpn://login?token=T2&stepup_tx=12"
        << "[applink] zk4vpn://login token=present\n"
        << "login.token" << QJsonObject{{QStringLiteral("token"), QStringLiteral("T2")}};
    // A token with an empty value counts as missing. The end reason then decides, and the service
    // is told with login.end, status 0 and an empty path.
    QTest::newRow("end without a token") << "zk4vpn://login?token=&end=cancelled"
                                         << "[applink] zk4vpn://login token=missing end=cancelled\n"
                                         << "login.end"
                                         << QJsonObject{{QStringLiteral("status"), 0},
                                                        {QStringLiteral("path"), QString()},
                                                        {QStringLiteral("end"), QStringLiteral("cancelled")}};
    // With no token and no end reason there is nothing to tell the service, so the link is logged
    // and goes no further.
    QTest::newRow("neither") << "zk4vpn://login"
                             << "[applink] zk4vpn://login token=missing\n"
                             << "" << QJsonObject();
    QTest::newRow("approve") << "zk4vpn://approve?c=1"
                             << "[applink] zk4vpn://approve received (20 chars)"
                             << "local.approve"
                             << QJsonObject{{QStringLiteral("link"), QStringLiteral("zk4vpn://approve?c=1")}};
    QTest::newRow("another host") << "zk4vpn://Settings"
                                  << "[applink] ignored zk4vpn://settings"
                                  << "" << QJsonObject();
    // The host and token would fit a login, so the scheme alone is what rules this link out.
    QTest::newRow("another scheme: silent") << "https://login?token=x"
                                            << ""
                                            << "" << QJsonObject();
    // The bracket opens an IPv6 address that is never closed, so this does not parse as a URL.
    QTest::newRow("not a link: silent") << "zk4vpn://[bad"
                                        << ""
                                        << "" << QJsonObject();
}

void tst_AppDelegate::schemeLinks() {
    QFETCH(QString, link);
    QFETCH(QString, logLine);
    QFETCH(QString, method);
    DelegateRig rig;
    rig.delegate->applicationDidFinishLaunching();
    // Lets the launch's own requests come in and the model see the service as usable before a link
    // is handled.
    QVERIFY(rig.service.waitForRequest(QStringLiteral("approval_key.status")));
    QTRY_VERIFY(rig.model().serviceOk());
    // A sign-in runs in the browser, so a login link may answer it.
    FakeSignInSurfaces surfaces;
    rig.model().signInSurfaces = &surfaces;
    // A status that says the sign-in is under way on the "system" surface. The next wait makes
    // sure the model has taken it in, since the link would otherwise arrive with no browser
    // sign-in pending.
    QJsonObject signingIn{{QStringLiteral("run_id"), QStringLiteral("r")},
                          {QStringLiteral("seq"), 5},
                          {QStringLiteral("state"), QStringLiteral("authenticating")},
                          {QStringLiteral("login_url"), QStringLiteral("https://idp.example/?login=1")},
                          {QStringLiteral("login_surface"), QStringLiteral("system")}};
    QVERIFY(rig.service.pushEvent(QStringLiteral("state"), {{QStringLiteral("status"), signingIn}}));
    QTRY_VERIFY(rig.model().browserSignInPending());

    // Taken after the launch and the state event, so their lines cannot satisfy or spoil the
    // checks on the link.
    const LogMark mark;
    rig.delegate->handleSchemeURL(link);
    // Rows with an empty method have nothing to wait for; the fence below is what makes their
    // check for silence meaningful.
    if (!method.isEmpty()) {
        const auto sent = rig.service.waitForRequest(method);
        QVERIFY(sent);
        QTEST(sent->params, "params");
    }
    // A round trip to the service: once it is back, a request sent by the link has arrived too.
    // Without it, the checks that something did not happen could pass just by being early.
    QVERIFY(rpcFence(rig.model().rpc()));
    const QString log = mark.since();
    if (logLine.isEmpty())
        QVERIFY2(!log.contains(QStringLiteral("[applink]")), qPrintable(log));
    else
        QVERIFY2(log.contains(logLine), qPrintable(log));
    QVERIFY(!log.contains(QStringLiteral("T1")) && !log.contains(QStringLiteral("T2")));
    // requests() covers the rig's whole life, so this also rules out a token sent before the link
    // was handled.
    if (method != QLatin1String("login.token"))
        QVERIFY(rig.service.requests(QStringLiteral("login.token")).isEmpty());
}

void tst_AppDelegate::linkRequestOfALaterLaunch_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("request");
    const QString longest =
        QStringLiteral("zk4vpn://login?token=") + QString(AppDelegate::kMaxLinkLength - 21, QLatin1Char('a'));
    QTest::newRow("no link: show") << QStringList{QStringLiteral("--show")} << "show";
    // The link is handed on as it was typed; its capitals are not changed at this stage.
    QTest::newRow("a link, any case")
        << QStringList{QStringLiteral("ZK4VPN://login?token=x")} << "open ZK4VPN://login?token=x";
    QTest::newRow("64 KiB passes") << QStringList{longest} << (QStringLiteral("open ") + longest);
    QTest::newRow("one more is refused") << QStringList{longest + QLatin1Char('a')} << "show";
    // A refused link still brings the window up, as "show". Refusing the line break keeps the
    // request to a single line, so the "show" after it cannot be read as a second request.
    QTest::newRow("a line break is refused")
        << QStringList{QStringLiteral("zk4vpn://login?token=a\nshow")} << "show";
}

void tst_AppDelegate::linkRequestOfALaterLaunch() {
    QFETCH(QStringList, arguments);
    // requestFor() works from the arguments alone and needs no delegate, so no rig is made here.
    QTEST(AppDelegate::requestFor(CommandLine(arguments)), "request");
}

void tst_AppDelegate::coldStartHandlesItsLinkOnce() {
    // The link comes in as a launch argument, so the launch itself has to handle it; the test
    // never calls handleSchemeURL().
    DelegateRig rig({QStringLiteral("zk4vpn://approve?c=cold")});
    rig.delegate->applicationDidFinishLaunching();
    QVERIFY(rig.service.waitForRequest(QStringLiteral("local.approve")));
    // The first fence settles the replies to the launch's requests and the work they posted; the
    // second arrives after anything that work sent.
    QVERIFY(rpcFence(rig.model().rpc()));
    QVERIFY(rpcFence(rig.model().rpc()));
    // waitForRequest() returns at the first match, so a repeat could still be on its way then.
    // Counting after the fences is what catches it.
    QCOMPARE(rig.service.requests(QStringLiteral("local.approve")).size(), 1);
}

void tst_AppDelegate::installedLaunch() {
    // With the setting absent, an installed program is expected to register itself for login.
    const ScopedAutostart scoped(std::nullopt);
    DelegateRig rig({}, true);
    const LogMark mark;
    rig.delegate->applicationDidFinishLaunching();
    const QString log = mark.since();
    // The two spaces after "start" are where the arguments would stand; there are none in this
    // launch.
    QVERIFY2(log.contains(QStringLiteral("[app] app start  lang=auto theme=dark bundle=zk4vpn\n")),
             qPrintable(log));
    // The recording centre grants at once, so the authorization line is already in the log when
    // the launch call returns and no wait is needed.
    QCOMPARE(rig.notifications.authorizationRequests, 1);
    QVERIFY(log.contains(QStringLiteral("[notify] authorization true")));
    QVERIFY(log.contains(QStringLiteral("[settings] autostart registered")));
    // The login item is dealt with after the question about notifications.
    QVERIFY(log.indexOf(QStringLiteral("autostart registered")) >
            log.indexOf(QStringLiteral("authorization")));
}

void tst_AppDelegate::probeStopsBeforeTheStart() {
    // No manager is given, so the probe fails while the launch call is still running and the
    // status can be compared at once.
    DelegateRig rig({QStringLiteral("--probe-vpn")}, false);
    const LogMark mark;
    rig.delegate->applicationDidFinishLaunching();
    QCOMPARE(rig.exitStatus, 1);
    const QString log = mark.since();
    QVERIFY(log.contains(QStringLiteral("[app] font: system")));
    QVERIFY(log.contains(QStringLiteral("[app] probe-vpn: load error no system VPN manager is available")));
    // A probe ends before the normal start: no start line, no tray item and no capture by signal.
    QVERIFY(!log.contains(QStringLiteral("app start")));
    QVERIFY(!rig.delegate->statusItem());
    QVERIFY(!rig.delegate->liveCaptureInstalled());
}

// The probe loads, saves and then removes a configuration. A refusal at load or save ends it with
// status 1 and that step's error; a refused removal comes too late to matter, because the save has
// already given the answer.
void tst_AppDelegate::probeSavesAndRemoves_data() {
    QTest::addColumn<QString>("failing"); // the step the manager refuses, or none
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("line");
    QTest::newRow("allowed") << "" << 0 << "[app] probe-vpn: ok (save allowed; status 1)";
    QTest::newRow("load refused") << "load" << 1 << "[app] probe-vpn: load error refused (SimulatedVPN 9)";
    QTest::newRow("save refused") << "save" << 1 << "[app] probe-vpn: save error refused (SimulatedVPN 9)";
    QTest::newRow("removal refused changes nothing")
        << "remove" << 0 << "[app] probe-vpn: ok (save allowed; status 1)";
}

void tst_AppDelegate::probeSavesAndRemoves() {
    QFETCH(QString, failing);
    QFETCH(int, status);
    QFETCH(QString, line);
    // Declared before the rig, so it outlives the delegate that holds a pointer to it.
    SimulatedVpnManager manager;
    const VpnError refused{QStringLiteral("SimulatedVPN"), 9, QStringLiteral("refused")};
    if (failing == QLatin1String("load")) manager.loadError = refused;
    if (failing == QLatin1String("save")) manager.saveError = refused;
    if (failing == QLatin1String("remove")) manager.removeError = refused;
    DelegateRig rig({QStringLiteral("--probe-vpn")}, false, &manager);
    const LogMark mark;
    rig.delegate->applicationDidFinishLaunching();
    // A manager's answers come back later, unlike the case without one, so the test runs the event
    // loop until a status is there.
    QTRY_VERIFY(rig.exitStatus);
    QCOMPARE(*rig.exitStatus, status);
    const QString log = mark.since();
    const qsizetype named = log.indexOf(QStringLiteral("[app] probe-vpn: manager simulated"));
    // The manager's name has to come before the outcome in the log, so a reader knows which
    // manager the result speaks of.
    QVERIFY2(named >= 0 && log.indexOf(line) > named, qPrintable(log));
    QVERIFY(!log.contains(QStringLiteral("app start")));
    QVERIFY(!rig.delegate->statusItem());
    // A refused save ends the probe before its removal step, so the configuration it tried to save
    // can still be read from the manager.
    if (failing == QLatin1String("save")) {
        const std::optional<VpnConfiguration> probe = manager.configuration();
        QVERIFY(probe);
        // ".invalid" is a reserved top-level domain that never resolves, so the configuration
        // cannot lead to a real server. It is also left disabled, and its description marks it as
        // the probe's.
        QVERIFY(probe->protocol.serverAddress.endsWith(QStringLiteral(".invalid")));
        QCOMPARE(probe->protocol.remoteIdentifier, probe->protocol.serverAddress);
        QCOMPARE(probe->protocol.authenticationMethod, IKEv2Protocol::AuthenticationMethod::none);
        QVERIFY(probe->protocol.useExtendedAuthentication);
        QCOMPARE(probe->protocol.username, QStringLiteral("probe"));
        QCOMPARE(probe->localizedDescription, QStringLiteral("ZK4 Veyra (probe)"));
        QVERIFY(!probe->enabled);
    }
    // Checked only where nothing was refused: one save, and nothing left behind after it.
    if (failing.isEmpty()) {
        QCOMPARE(manager.saves(), 1);
        QVERIFY2(!manager.saved(), "the probe's configuration is removed again");
    }
}

// The columns are what the rule looks at: whether the panel is shown, whether the application is
// in front, whether the card is the user's own sign-in, and whether another card is being
// answered. The rest is the outcome: notifications posted for the new card, the pane shown, and
// whether the panel floats.
void tst_AppDelegate::loginCardArrives_data() {
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("own");
    QTest::addColumn<bool>("anotherBusy");
    QTest::addColumn<int>("posted");
    QTest::addColumn<AppModel::Pane>("pane");
    QTest::addColumn<bool>("floating");
    QTest::addColumn<QString>("logged");

    using P = AppModel::Pane;
    QTest::newRow("panel hidden: a notification") << false << true << false << false << 1 << P::status
                                                  << false << "sign-in approval waiting: notification";
    QTest::newRow("panel in front: the card is shown, nothing posted")
        << true << true << false << false << 0 << P::authenticator << false
        << "a new sign-in card with the window on the screen: it comes forward";
    // The panel is on the screen but covered, so it is raised above the others; floating is true
    // in this row alone. A notification would add nothing, as the card is now in view.
    QTest::newRow("panel behind another application: it comes forward")
        << true << false << false << false << 0 << P::authenticator << true
        << "a new sign-in card with the window on the screen: it comes forward";
    // The pane must not change under a user who is answering another card, so the new one is
    // announced by a notification even with the panel in front.
    QTest::newRow("another card being answered: notification only")
        << true << true << false << true << 1 << P::status << false
        << "a new sign-in card while another is being answered: notification only";
    // The user has just started this sign-in and has the panel in view, so nothing is posted.
    // ownCardNotifiedWhenPanelLeaves shows what follows when the panel goes away.
    QTest::newRow("own sign-in with the panel in front: only the log")
        << true << true << true << false << 0 << P::status << false
        << "sign-in approval waiting: window in front, no notification yet";
    QTest::newRow("own sign-in behind another application: a notification")
        << true << false << true << false << 1 << P::status << false
        << "sign-in approval waiting: notification";
}

void tst_AppDelegate::loginCardArrives() {
    QFETCH(bool, visible);
    QFETCH(bool, active);
    QFETCH(bool, own);
    QFETCH(bool, anotherBusy);
    QFETCH(QString, logged);
    DelegateRig rig;
    rig.delegate->applicationDidFinishLaunching();
    // The delegate asks through the hook each time, so a change after the launch takes effect.
    rig.appActive = active;
    QList<QJsonObject> cards;
    // The first card arrives while the panel is still hidden, so it posts a notification of its
    // own. That makes "before" 1 in this row, and the new card brings the count to 2, a difference
    // of 1. Its busy flag is set by hand in place of a user's answer.
    if (anotherBusy) {
        cards.append(loginCard(QStringLiteral("first"), QStringLiteral("push"), QStringLiteral("web")));
        rig.cards().applyEvent(cardsEvent(cards));
        rig.cards().items.first()->busy = true;
    }
    if (visible) rig.delegate->panel()->show();
    const int before = int(rig.notifications.posted.size());
    // Starts from a known pane, so a move to the authenticator, or none, can be seen afterwards.
    rig.model().setPane(AppModel::Pane::status);
    const LogMark mark;

    cards.append(own ? loginCard(QStringLiteral("c1"), QStringLiteral("same_device"), QString())
                     : loginCard(QStringLiteral("c1"), QStringLiteral("push"), QStringLiteral("web")));
    // The list still holds the first card where there is one, so c1 is new and nothing ends.
    rig.cards().applyEvent(cardsEvent(cards));

    QTEST(int(rig.notifications.posted.size()) - before, "posted");
    // In the rows that expect no notification the list is empty, and last() must not be called on
    // an empty list.
    if (!rig.notifications.posted.isEmpty())
        QCOMPARE(rig.notifications.posted.last().identifier, QStringLiteral("card-c1"));
    QTEST(rig.model().pane(), "pane");
    QTEST(rig.delegate->panel()->isFloating(), "floating");
    QVERIFY2(mark.since().contains(QStringLiteral("[ui] ") + logged), qPrintable(mark.since()));
}

void tst_AppDelegate::cardNotifiedOnceUntilItEnds() {
    DelegateRig rig;
    rig.delegate->applicationDidFinishLaunching();
    const QJsonObject card = loginCard(QStringLiteral("c1"), QStringLiteral("push"), QStringLiteral("web"));
    rig.cards().applyEvent(cardsEvent({card}));
    // The same card in a second event, as when the service repeats its list: the id is already
    // among the notified cards, so nothing more is posted.
    rig.cards().applyEvent(cardsEvent({card}));
    QCOMPARE(rig.notifications.posted.size(), 1);
    QCOMPARE(rig.delegate->notifiedCards(), QSet<QString>{QStringLiteral("c1")});

    // An empty list ends the card. Its notification is withdrawn under the same "card-" identifier
    // it was posted with, and its id is forgotten.
    rig.cards().applyEvent(cardsEvent({}));
    QCOMPARE(rig.notifications.withdrawn, QStringList{QStringLiteral("card-c1")});
    QVERIFY(rig.delegate->notifiedCards().isEmpty());
    // A card that comes again under the same id is a new card: it is notified again.
    rig.delegate->notifyCardOnce(rig.cards().items.first());
    QCOMPARE(rig.notifications.posted.size(), 2);
}

void tst_AppDelegate::ownCardNotifiedWhenPanelLeaves() {
    DelegateRig rig;
    rig.delegate->applicationDidFinishLaunching();
    rig.delegate->panel()->show();
    // Two of the user's own sign-ins with the panel in front: both are held back for now.
    rig.cards().applyEvent(
        cardsEvent({loginCard(QStringLiteral("own"), QStringLiteral("same_device"), QString()),
                    loginCard(QStringLiteral("busy"), QStringLiteral("same_device"), QString())}));
    QVERIFY(rig.notifications.posted.isEmpty());
    // A card being answered is left out when the waiting cards are notified, so of the two only
    // "own" may be posted.
    rig.cards().items.last()->busy = true;

    // Still in front: nothing to do.
    rig.delegate->notifyWaitingCards(QStringLiteral("app left the front"));
    QVERIFY(rig.notifications.posted.isEmpty());

    const LogMark mark;
    // Hiding the panel is enough: it makes the delegate go through the waiting cards within this
    // call, with "window hidden" as the reason in the log.
    rig.delegate->panel()->hide();
    QCOMPARE(rig.notifications.posted.size(), 1);
    QCOMPARE(rig.notifications.posted.first().identifier, QStringLiteral("card-own"));
    QVERIFY(mark.since().contains(QStringLiteral("[ui] sign-in approval waiting (window hidden)")));
    // Already notified: hiding the application afterwards posts nothing more.
    rig.delegate->notifyWaitingCards(QStringLiteral("app hidden"));
    QCOMPARE(rig.notifications.posted.size(), 1);
}

void tst_AppDelegate::linkCardDoneHidesPanel() {
    DelegateRig rig;
    rig.delegate->applicationDidFinishLaunching();
    rig.delegate->panel()->show();
    // "link" as the via value marks a card that reached the program through a link, so the user
    // came from another application.
    QJsonObject card = loginCard(QStringLiteral("l1"), QStringLiteral("push"), QStringLiteral("link"));
    rig.cards().applyEvent(cardsEvent({card}));
    QCOMPARE(rig.cards().items.size(), 1);
    const LogMark mark;

    // Called directly, as if the card had just been answered. The card leaves the list and the
    // panel is hidden, which gives the screen back to where the user came from.
    rig.delegate->finishLinkCard(rig.cards().items.first());

    QVERIFY(rig.cards().items.isEmpty());
    QVERIFY(!rig.delegate->panel()->isShown());
    QVERIFY(mark.since().contains(
        QStringLiteral("[ui] link card done: window hidden (the sending app is not known)")));
}

// Each row pairs a setting with the entry found in the folder and tells what should be there
// afterwards. An empty log text means that nothing was changed, and the log must then not mention
// autostart.
void tst_AppDelegate::syncAutostart_data() {
    QTest::addColumn<bool>("installed");
    QTest::addColumn<int>("setting");    // -1 absent, 0 false, 1 true
    QTest::addColumn<QString>("before"); // "", "on", "hidden"
    QTest::addColumn<bool>("enabledAfter");
    QTest::addColumn<QString>("logged");

    QTest::newRow("absent means start at login") << true << -1 << "" << true << "autostart registered";
    QTest::newRow("on and missing") << true << 1 << "" << true << "autostart registered";
    QTest::newRow("on and there: nothing") << true << 1 << "on" << true << "";
    // The entry file exists but carries Hidden=true, which the desktop reads as switched off. A
    // check for the file alone would take it for an active entry.
    QTest::newRow("switched off in the desktop: registered again")
        << true << 1 << "hidden" << true << "autostart registered";
    QTest::newRow("off and there: removed") << true << 0 << "on" << false << "autostart removed";
    QTest::newRow("off and missing: nothing") << true << 0 << "" << false << "";
    QTest::newRow("not installed: left alone") << false << -1 << "" << false << "";
    // The setting says off, yet the entry stays enabled: a program that is not installed does not
    // touch the login item.
    QTest::newRow("not installed: an old entry stays") << false << 0 << "on" << true << "";
}

void tst_AppDelegate::syncAutostart() {
    QFETCH(bool, installed);
    QFETCH(int, setting);
    QFETCH(QString, before);
    QFETCH(QString, logged);
    // Turns the table's number into the setting: -1 becomes an absent value, 0 false and 1 true.
    const ScopedAutostart scoped(setting < 0 ? std::nullopt : std::optional<bool>(setting == 1));
    DelegateRig rig({}, installed);
    // enable() gives back something that tests as false when it worked.
    if (before == QLatin1String("on")) {
        QVERIFY(!rig.autostart.enable());
    } else if (before == QLatin1String("hidden")) {
        // Written by hand with another program path, so the entry looks like one the desktop has
        // switched off.
        writeFile(rig.autostart.entryPath(),
                  XdgAutostart::entryFor(QStringLiteral("/usr/bin/zk4vpn")) + "Hidden=true\n");
    }
    const LogMark mark;

    // Called without a launch, so an autostart line after the mark can only come from this step.
    rig.delegate->syncAutostart();

    QTEST(rig.autostart.isEnabled(), "enabledAfter");
    const QString log = mark.since();
    if (logged.isEmpty())
        QVERIFY2(!log.contains(QStringLiteral("autostart")), qPrintable(log));
    else
        QVERIFY2(log.contains(QStringLiteral("[settings] ") + logged), qPrintable(log));
    // Checked where the entry was made by this call. The path contains a space, so without the
    // quotes a desktop would take "/opt/zk4" as the program.
    if (rig.autostart.isEnabled() && before.isEmpty())
        QVERIFY(readAll(rig.autostart.entryPath()).contains("Exec=\"/opt/zk4 vpn/bin/zk4vpn\"\n"));
}

void tst_AppDelegate::laterLaunchShowsPanel() {
    DelegateRig rig;
    rig.delegate->applicationDidFinishLaunching();
    const LogMark mark;
    // An unknown request does not bring the window up. The log gives its length, 14 characters
    // (10, a space and 3), and not its text.
    rig.delegate->handleRequest(QStringLiteral("frobnicate now"));
    QVERIFY(!rig.delegate->panel()->isShown());
    rig.delegate->handleRequest(QStringLiteral("show"));
    QVERIFY(rig.delegate->panel()->isShown());
    const QString log = mark.since();
    QVERIFY(log.contains(QStringLiteral("[app] ignored request from another launch (14 chars)")));
    QVERIFY(log.contains(QStringLiteral("[app] opened again: show the window")));
    QVERIFY(log.contains(QStringLiteral("[ui] window show")));
}

// The input column shows how far the argument is changed before it reaches the enrolment field.
void tst_AppDelegate::enrolmentFromALaterLaunch_data() {
    QTest::addColumn<QStringList>("arguments"); // what the later launch was given
    QTest::addColumn<QString>("input");         // what the enrolment field then holds
    const QString host = inviteLinkHost();
    QTest::newRow("zk4vpn enrol link")
        << QStringList{QStringLiteral("ZK4VPN://Enroll?t=1")} << "ZK4VPN://Enroll?t=1";
    // The path is shortened from "/e/x" to "/e", and the part after "#" is kept.
    QTest::newRow("invitation web link")
        << QStringList{QStringLiteral("https://") + host + QStringLiteral("/e/x#tok")}
        << QStringLiteral("https://") + host + QStringLiteral("/e#tok");
    // "@file" is replaced by the test with the path of a real file, since the temporary folder
    // does not exist yet when the table is filled. The field gets the file's contents without the
    // line breaks around them.
    QTest::newRow("network file") << QStringList{QStringLiteral("@file")} << R"({"kind":"manual"})";
}

void tst_AppDelegate::enrolmentFromALaterLaunch() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, input);
    QTemporaryDir dir;
    if (arguments.first() == QLatin1String("@file")) {
        arguments = {dir.filePath(QStringLiteral("office.zk4vpn"))};
        writeFile(arguments.first(), QByteArrayLiteral("\n{\"kind\":\"manual\"}\n"));
    }
    DelegateRig rig;
    rig.delegate->applicationDidFinishLaunching();
    // Starts on another pane, so arriving at the enrolment pane is a visible change.
    rig.model().showSettingsTab();
    // The later launch hands its request to the running program, which opens the pane and waits.
    rig.delegate->handleRequest(AppDelegate::requestFor(CommandLine(arguments)));
    QTRY_COMPARE(rig.model().pane(), AppModel::Pane::enroll);
    QCOMPARE(rig.model().enrollInput(), input);
    QVERIFY(rig.delegate->panel()->isShown());
    // Filling the field asks nothing of the service: neither the enrolment nor the reading of a
    // manual network has been requested at this point.
    QVERIFY(rig.service.requests(QStringLiteral("enroll.start")).isEmpty());
    QVERIFY(rig.service.requests(QStringLiteral("networks.parse_manual")).isEmpty());
}

void tst_AppDelegate::reviewFromArguments_data() {
    QTest::addColumn<QByteArray>("contents"); // empty: no such file
    QTest::addColumn<bool>("noService");
    QTest::addColumn<bool>("review");
    QTest::addColumn<bool>("serviceOk");

    const QByteArray fixture = R"({"run_id":"r","seq":1,"state":"connected","networks":[]})";
    QTest::newRow("fixture") << fixture << false << true << true;
    QTest::newRow("fixture without the service") << fixture << true << true << false;
    // The last three rows cannot be used as a fixture, so review mode stays off. serviceOk is
    // false there because this test calls the loading step without a launch.
    QTest::newRow("missing file: live") << QByteArray() << false << false << false;
    QTest::newRow("not JSON: live") << QByteArray("{state") << false << false << false;
    // This is valid JSON, but a status has to be an object, so it is turned down like the broken
    // text above.
    QTest::newRow("a list: live") << QByteArray("[1,2]") << false << false << false;
}

void tst_AppDelegate::reviewFromArguments() {
    QFETCH(QByteArray, contents);
    QFETCH(bool, noService);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fixture.json"));
    // Empty contents leave the path without a file, which is the "missing file" row.
    if (!contents.isEmpty()) writeFile(path, contents);
    QStringList arguments{QStringLiteral("--status"), path};
    if (noService) arguments.append(QStringLiteral("--no-service"));
    DelegateRig rig(arguments);

    rig.delegate->loadReviewFromArguments();

    QTEST(rig.model().reviewMode(), "review");
    QTEST(rig.model().serviceOk(), "serviceOk");
}

void tst_AppDelegate::liveCapture() {
    DelegateRig rig;
    // Before the launch there is no panel to draw, and the capture says so instead of failing.
    rig.delegate->captureLivePanel();
    QVERIFY(uiLogText().endsWith(QStringLiteral("[app] live capture: no panel\n")));

    rig.delegate->applicationDidFinishLaunching();
    const QString path = AppDelegate::liveCapturePath();
    QCOMPARE(path, QDir::homePath() + QStringLiteral("/zk4-build/shots/live.png"));
    // A file where the folder should be: the capture fails and says so.
    QDir(QDir::homePath() + QStringLiteral("/zk4-build")).removeRecursively();
    // A plain file named "shots" stands where the folder belongs, so the folder cannot be made and
    // live.png cannot be written inside it.
    writeFile(QFileInfo(path).path(), "in the way");
    rig.delegate->captureLivePanel();
    QVERIFY(!QFile::exists(path));
    QVERIFY2(
        uiLogText().contains(QStringLiteral("[app] live capture failed: ") + path + QStringLiteral(": ")),
        qPrintable(uiLogText()));

    // A fresh home without the folder: the capture makes it. SIGUSR1 goes through the signal source and
    // the event loop.
    QFile::remove(QFileInfo(path).path());
    // Makes sure the capture has to create the folder itself. A process without a handler for
    // SIGUSR1 is ended by it, so the signal may be raised only after the launch has installed the
    // capture.
    QVERIFY(!QFileInfo::exists(QFileInfo(path).path()));
    ::raise(SIGUSR1);
    // The signal is handled later, from the event loop, so the test has to keep that running until
    // the line is there.
    QTRY_VERIFY(uiLogText().endsWith(QStringLiteral("[app] live capture ") + path + QLatin1Char('\n')));
    const QImage image(path);
    // The picture has twice the panel's width and height, so it is drawn at a scale of 2.
    QCOMPARE(image.size(), QSize(kPanelWidth * 2, panelHeight() * 2));
}

void tst_AppDelegate::screenshotWriteFailureEndsWithOne() {
    DelegateRig rig;
    rig.delegate->applicationDidFinishLaunching();
    // The folders do not exist and the screenshot does not create them, so the write has to fail.
    const QString path = QDir::homePath() + QStringLiteral("/no/such/folder/shot.png");
    // Rendering makes the view and writing saves it; the test calls the two steps itself, one
    // after the other.
    rig.delegate->renderScreenshot(path, std::nullopt, QStringLiteral("light"));
    QVERIFY(rig.delegate->screenshotView());
    rig.delegate->writeScreenshot(path, std::nullopt, QStringLiteral("light"));
    QCOMPARE(rig.exitStatus, 1);
    const QString log = uiLogText();
    QVERIFY(log.contains(QStringLiteral("[app] screenshot write failed: ") + path + QStringLiteral(": ")));
    // A success line has the path right after "screenshot", while the failure line has "write
    // failed: " in between, so neither can be mistaken for the other.
    QVERIFY(!log.contains(QStringLiteral("[app] screenshot ") + path));
}

void tst_AppDelegate::editActionsReachTheFocusedField() {
    DelegateRig rig;
    rig.delegate->applicationDidFinishLaunching();
    QStringList titles;
    for (const QAction *action : rig.delegate->editActions())
        titles.append(action->text());
    // The order is part of the check, and the next line relies on it by taking the last action as
    // Select All.
    QCOMPARE(titles, (QStringList{"Undo", "Redo", "Cut", "Copy", "Paste", "Select All"}));
    QAction *selectAll = rig.delegate->editActions().last();
    QCOMPARE(selectAll->shortcut(), QKeySequence(QKeySequence::SelectAll));

    rig.delegate->panel()->show();
    // The field is placed inside the panel's view, so the action has to find it through the
    // application's focus and not through a pointer it was given.
    auto *field = new QLineEdit(QStringLiteral("alex.morgan"), rig.delegate->panel()->view());
    field->show();
    field->setFocus();
    field->deselect();
    // Focus is granted by the window system through the event loop and may take a moment;
    // triggering earlier would miss the field.
    QTRY_COMPARE(QApplication::focusWidget(), field);
    selectAll->trigger();
    QCOMPARE(field->selectedText(), QStringLiteral("alex.morgan"));
    // A focused widget without the slot is left alone.
    field->deselect();
    // A bare QWidget has no selectAll slot. The field stays unselected below, which shows that the
    // action goes by the current focus and does not fall back to the field that had it before.
    auto *plain = new QWidget(rig.delegate->panel()->view());
    plain->setFocusPolicy(Qt::StrongFocus);
    plain->show();
    plain->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), plain);
    selectAll->trigger();
    QVERIFY(field->selectedText().isEmpty());
    // Deleting a child takes it out of its parent's list, so the panel does not delete it again
    // when the rig goes.
    delete plain;
    delete field;
}

// QApplication is named because the tests make widgets. The moc file included below is needed
// because the Q_OBJECT class is defined in this source file and not in a header.
ZK4_TEST_MAIN_WITH(QApplication, tst_AppDelegate)
#include "tst_app_delegate.moc"
