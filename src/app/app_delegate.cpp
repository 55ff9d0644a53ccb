/*
 * Builds the desktop program around one AppModel and steers it from launch to exit. The
 * constructor makes the service link, model, notifier and sign-in surfaces; the launch step then
 * adds the tray item and panel, and joins them to the model by callbacks before the model starts.
 * From then on, links, files and requests from later launches, clicked notifications and sign-in
 * cards become calls on the model, usually followed by showing the panel. Panel, tray item and
 * signal source stay null until launch has made them, so code that can run earlier checks for
 * that. The probe, screenshot and live capture modes reuse the same parts, and the first two end
 * the program with an exit status.
 */
#include "app/app_delegate.h"

#include "app/edit_actions.h"
#include "app/login_item.h"
#include "app/pane_makers.h"
#include "app/single_instance.h"
#include "app/unix_signal_source.h"
#include "approvals/cards_model.h"
#include "model/app_model.h"
#include "model/sign_in_links.h"
#include "platform/biometric_reader.h"
#include "platform/default_browser_linux.h"
#include "platform/desktop_notifications.h"
#include "platform/system_sign_in_window.h"
#include "platform/tray_host_watcher.h"
#include "platform/vpn_manager.h"
#include "service/rpc_client.h"
#include "shell/desktop_open.h"
#include "shell/message_box_confirm.h"
#include "shell/notify.h"
#include "shell/panel_controller.h"
#include "shell/panel_metrics.h"
#include "shell/panel_view.h"
#include "shell/status_item_controller.h"
#include "shell/theme.h"
#include "shell/widget_file_dialogs.h"
#include "signin/browser_login.h"
#include "signin/desktop_sign_in_surfaces.h"
#include "signin/login_web.h"
#include "signin/sign_in_panes.h"
#include "support/atomic_file.h"
#include "support/localization.h"
#include "support/private_files.h"
#include "support/ui_log.h"
#include "support/ui_settings.h"
#include "tunnel/ikev2_config.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <utility>

#include <csignal>
#include <cstdio>

namespace {

const QString kApp = QStringLiteral("app");
const QString kUi = QStringLiteral("ui");

} // namespace

// The initialisers read m_parts, not the moved-from parameter, so m_parts has to be declared
// before the members built from it. The notifications pointer is dereferenced here without a check
// and must be set; the instance socket, tray watcher, login item and biometric reader may be null
// and are tested before use.
AppDelegate::AppDelegate(AppParts parts, CommandLine commandLine, QObject *parent)
    : QObject(parent)
    , m_parts(std::move(parts))
    , m_commandLine(std::move(commandLine))
    , m_rpc(std::make_unique<RpcClient>(m_parts.socketPath))
    , m_model(std::make_unique<AppModel>(*m_rpc, m_parts.secrets, m_parts.scheme))
    , m_notify(std::make_unique<Notify>(*m_model, *m_parts.notifications)) {
    m_model->setIKEv2Parts(m_parts.ikev2);
    // Both hooks get working defaults here, so a caller can replace them between construction and
    // launch. The link fuzzer does so to keep a quit request from ending its process.
    isAppActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    terminate = [](int status) { QCoreApplication::exit(status); };
    installPaneMakers();

    // A browser handed in by the caller stays the caller's; otherwise the delegate owns one and
    // points m_parts at it. This has to come before BrowserLogin is made, which dereferences that
    // pointer.
    if (!m_parts.defaultBrowser) {
        m_ownBrowser = std::make_unique<LinuxDefaultBrowser>();
        m_parts.defaultBrowser = m_ownBrowser.get();
    }
    m_signInWindow = std::make_unique<LinuxSystemSignInWindow>();
    m_loginWeb = std::make_unique<LoginWeb>(*m_model);
    m_browserLogin =
        std::make_unique<BrowserLogin>(*m_parts.defaultBrowser, *m_signInWindow, openWithDesktop);
    // The surfaces take the model, the web login and the browser login by reference, so they are
    // made last of these; the model in turn gets only a raw pointer to them.
    m_surfaces = std::make_unique<DesktopSignInSurfaces>(*m_model, *m_loginWeb, *m_browserLogin);
    m_model->signInSurfaces = m_surfaces.get();
    installSignInPanes(*m_loginWeb);
}

// The QPointer guards in the callbacks are not enough here: a QPointer turns null in the QObject
// destructor, which runs after this class's members are already gone.
AppDelegate::~AppDelegate() {
    // The model's callbacks point into the controllers; they go first, so nothing calls into them late.
    m_model->onChange = nullptr;
    m_model->onStateChange = nullptr;
    m_model->onLoginURL = nullptr;
    m_model->onLocalClaimed = nullptr;
    m_model->onAutoNeedsUser = nullptr;
    m_model->onThemeChange = nullptr;
    // The model holds a borrowed pointer, so it is taken back before m_surfaces is destroyed.
    m_model->signInSurfaces = nullptr;
    m_rpc->stop();
}

// False until launch has nearly finished, and for the whole of a VPN probe, which never creates
// the signal source.
bool AppDelegate::liveCaptureInstalled() const {
    return m_usr1 && m_usr1->isActive();
}

bool AppDelegate::panelVisible() const {
    return m_panel && m_panel->isShown();
}

// --- launch, quit, reopen ---

void AppDelegate::applicationDidFinishLaunching() {
    uiLog(kApp, QStringLiteral("font: system"));
    // The probe returns before m_launched is set and before any tray item, panel or model start.
    // applicationWillTerminate therefore does nothing after a probe, and the user's settings are
    // not saved by it.
    if (m_commandLine.probeVpn()) {
        probeVpn();
        return;
    }
    m_launched = true;
    const UiSettings &settings = UiSettings::shared();
    const QString bundle = m_parts.installation.identifier();
    uiLog(kApp, QStringLiteral("app start ") + logSafe(m_commandLine.forLog()) + QStringLiteral(" lang=") +
                    logSafe(settings.language.value_or(QStringLiteral("auto"))) + QStringLiteral(" theme=") +
                    logSafe(settings.theme) + QStringLiteral(" bundle=") +
                    (bundle.isEmpty() ? QStringLiteral("none") : bundle));

    // A later launch of the program (and, with the link issue, a link) arrives over the instance socket.
    if (m_parts.instance)
        QObject::connect(m_parts.instance, &SingleInstance::requested, this, &AppDelegate::handleRequest);

    // A caller that supplies its own test for a tray host decides the answer; without one the
    // status item uses its default.
    m_statusItem = m_parts.trayHost ? std::make_unique<StatusItemController>(*m_model, m_parts.trayHost)
                                    : std::make_unique<StatusItemController>(*m_model);
    if (!m_statusItem->hasTrayHost())
        uiLog(kApp,
              QStringLiteral("no tray host: start the program again, or with --show, to open the panel"));
    // The panel takes the tray icon and menu from the status item, so the status item must exist
    // first. wire() below needs both.
    m_panel = std::make_unique<PanelController>(*m_model, m_statusItem->trayIcon(), m_statusItem->menu());
    // Without a tray host the panel is the only way in: it gets a taskbar entry, and loses it again
    // when a host comes.
    m_panel->setTrayHost(m_statusItem->hasTrayHost());
    QObject::connect(m_statusItem.get(), &StatusItemController::trayHostChanged, m_panel.get(),
                     &PanelController::setTrayHost);
    if (m_parts.trayWatcher)
        QObject::connect(m_parts.trayWatcher, &TrayHostWatcher::mayHaveChanged, m_statusItem.get(),
                         &StatusItemController::recheckTrayHost);
    m_editActions = installEditActions(m_panel->window());
    // The callbacks are in place before the model starts, so its first changes already reach the
    // tray item, the notifier and the panel.
    wire();
    observeApplicationState();

    // Clicks on notifications are followed only when the program runs from its installed place.
    if (m_parts.installation.isInstalled())
        QObject::connect(m_notify.get(), &Notify::responseReceived, this,
                         &AppDelegate::handleNotificationResponse);
    if (m_notify->canNotify())
        m_notify->requestAuthorization();
    else
        uiLog(QStringLiteral("notify"), QStringLiteral("skipped: not running from an .app bundle"));

    syncAutostart();
    m_model->start();

    m_usr1 = std::make_unique<UnixSignalSource>(SIGUSR1);
    QObject::connect(m_usr1.get(), &UnixSignalSource::raised, this, &AppDelegate::captureLivePanel);

    // Comes last because these modes need the panel and, for a link or file given at a cold start,
    // a started model.
    runCommandLineModes();
}

void AppDelegate::wire() {
    // Each callback holds this guarded pointer instead of a bare "this", so one that runs after
    // the delegate is gone returns without touching it.
    const QPointer<AppDelegate> weak(this);
    // Whether a fingerprint can be given decides what the status pane offers: shown again on a change.
    if (m_parts.biometricReader)
        QObject::connect(m_parts.biometricReader, &BiometricReaderProbe::changed, m_model.get(),
                         &AppModel::localBiometricReaderChanged);
    m_statusItem->onShowWindow = [weak] {
        if (!weak) return;
        // The pane is chosen before the panel is shown, so the window does not first appear on
        // another pane.
        if (weak->m_model->cards().hasLoginCard()) weak->m_model->showAuthenticatorIfCardWaits();
        weak->m_panel->show();
    };
    m_statusItem->onQuit = [weak] {
        if (!weak) return;
        saveUiSettings();
        weak->terminate(0);
    };

    AppModel &model = *m_model;
    // The delegate owns both dialog helpers, and the model keeps raw pointers to them. They are
    // made from the panel's window, which must already exist.
    m_confirm = std::make_unique<MessageBoxConfirm>(m_panel->window());
    model.confirmDialog = m_confirm.get();
    m_fileDialogs = std::make_unique<WidgetFileDialogs>(m_panel->window());
    model.fileDialogs = m_fileDialogs.get();
    model.openExternalURL = openWithDesktop;
    model.readPasteboard = [] { return pasteboardOf(*QGuiApplication::clipboard()); };
    model.revealInFileManager = revealWithDesktop;
    // An empty result means the change was made; a text is the reason it was not. A missing login
    // item and a program that is not installed are both reported this way.
    model.setLoginItem = [weak](bool on) -> std::optional<QString> {
        if (!weak || !weak->m_parts.loginItem) return QStringLiteral("no login item on this desktop");
        // A program run from its build folder is not registered, as at start-up.
        if (!weak->m_parts.installation.isInstalled()) return QStringLiteral("the program is not installed");
        LoginItem &item = *weak->m_parts.loginItem;
        return on ? item.enable() : item.disable();
    };
    model.hasKeyWindow = [weak] { return weak && weak->m_panel->isKey(); };
    model.onChange = [weak] {
        if (weak) weak->m_statusItem->refresh();
    };
    model.onStateChange = [weak](const QString &oldState, const QString &newState) {
        if (weak) weak->m_notify->stateToast(oldState, newState);
    };
    // The address itself is not used here: the callback only turns to the status pane and makes
    // sure the panel is up.
    model.onLoginURL = [weak](const QString &) {
        if (!weak) return;
        weak->m_model->setPane(AppModel::Pane::status);
        if (!weak->panelVisible()) weak->m_panel->show();
    };
    model.onLocalClaimed = [weak] {
        if (weak) weak->m_panel->bringToFront(QStringLiteral("web sign-in claimed"));
    };
    model.onAutoNeedsUser = [weak] {
        if (!weak) return;
        weak->m_notify->autoConnectToast();
        if (weak->m_model->cards().hasLoginCard()) weak->m_model->showAuthenticatorIfCardWaits();
        weak->m_panel->show();
    };

    CardsModel &cards = model.cards();
    cards.onLoginArrived = [weak](const CardEntryPtr &entry) {
        if (weak) weak->onLoginCardArrived(entry);
    };
    // Forgetting the ID keeps m_notifiedCards down to cards that have not ended, and lets a later
    // card with the same ID give a notification again.
    cards.onCardEnded = [weak](const QString &cardID) {
        if (!weak) return;
        weak->m_notify->withdrawCard(cardID);
        weak->m_notifiedCards.remove(cardID);
    };
    // An answered card stays for kLinkCardAnsweredDelay, while a dismissed one goes at once. Even
    // the zero delay passes through the event loop, so the card is removed only after the code
    // that reported it has returned. The entry is captured by value because the reference may not
    // last that long.
    cards.onLinkCardDone = [weak](const CardEntryPtr &entry, bool dismissed) {
        if (!weak) return;
        const std::chrono::milliseconds delay =
            dismissed ? std::chrono::milliseconds(0) : kLinkCardAnsweredDelay;
        QTimer::singleShot(delay, weak.data(), [weak, entry] {
            if (weak) weak->finishLinkCard(entry);
        });
    };

    m_panel->onHide = [weak] {
        if (weak) weak->notifyWaitingCards(QStringLiteral("window hidden"));
    };
    model.onThemeChange = [weak] {
        if (weak) weak->m_panel->applyAppearance();
    };
}

// Hiding the program or leaving it for another one is the moment when a card seen only in the
// window needs a notification. The other application states are ignored.
void AppDelegate::observeApplicationState() {
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this,
                     [this](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationHidden)
                             notifyWaitingCards(QStringLiteral("app hidden"));
                         else if (state == Qt::ApplicationInactive)
                             notifyWaitingCards(QStringLiteral("app left the front"));
                     });
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { sessionEnding(); });
}

// Only the settings are written. The link and the model keep running, because a logout can still
// be cancelled after this signal.
void AppDelegate::sessionEnding() {
    flushUiSettings();
}

// Acts once, and only after a normal launch. Screenshot mode skips the save because
// renderScreenshot puts the picture's theme into the shared settings, and saving would make it the
// user's choice.
void AppDelegate::applicationWillTerminate() {
    if (!m_launched || m_terminated) return;
    m_terminated = true;
    if (!m_commandLine.screenshotPath()) saveUiSettings();
    m_rpc->stop();
}

// Before launch has made the panel, and during a probe, there is nothing to show and the call does
// nothing.
void AppDelegate::reopen() {
    if (!m_panel) return;
    if (m_model->cards().hasLoginCard()) m_model->showAuthenticatorIfCardWaits();
    m_panel->show();
}

void AppDelegate::hidePanel() {
    if (m_panel) m_panel->hide();
}

// The path is made absolute because the program that receives it may have another working
// directory: "home.conf" given in /tmp/a is sent as "/tmp/a/home.conf" after the prefix.
QString AppDelegate::networkFileRequest(const QString &path) {
    return kNetworkFileRequest + QFileInfo(path).absoluteFilePath();
}

void AppDelegate::openNetworkFile(const QString &path) {
    // The pane follows once the file is read (the model reads it on a worker).
    m_model->openEnrollFile(path);
    if (m_panel) m_panel->show();
}

// A link wins over a file, and with neither the request is just to show the window. A link that is
// too long or holds a line break also becomes a show request, so the running program still comes
// up, only without the link. A line break would otherwise split the one-line request in two.
QString AppDelegate::requestFor(const CommandLine &commandLine) {
    const std::optional<QString> link = commandLine.link();
    if (!link) {
        const std::optional<QString> file = commandLine.networkFile();
        return file ? networkFileRequest(*file) : QString(kShowRequest);
    }
    if (link->size() > kMaxLinkLength || link->contains(QLatin1Char('\n')) ||
        link->contains(QLatin1Char('\r'))) {
        uiLog(QStringLiteral("applink"), QStringLiteral("link not handed over: ") +
                                             QString::number(link->size()) +
                                             QStringLiteral(" chars, or a line break"));
        return kShowRequest;
    }
    return kOpenRequestPrefix + *link;
}

// The receiving side of requestFor. The show request must match exactly, while the other two are
// prefixes followed by a path or a link. Unknown text is dropped, and only its length is logged.
void AppDelegate::handleRequest(const QString &request) {
    if (request.startsWith(kNetworkFileRequest)) {
        openNetworkFile(request.mid(kNetworkFileRequest.size()));
        return;
    }
    if (request == kShowRequest) {
        uiLog(kApp, QStringLiteral("opened again: show the window"));
        reopen();
        return;
    }
    if (request.startsWith(kOpenRequestPrefix)) {
        handleSchemeURL(request.mid(kOpenRequestPrefix.size()));
        return;
    }
    uiLog(kApp, QStringLiteral("ignored request from another launch (") + QString::number(request.size()) +
                    QStringLiteral(" chars)"));
}

// Takes links from the instance socket and from a cold start. Invitation links are tested first
// because the scheme check further down would drop them. Empty, malformed or foreign addresses are
// ignored without a log line.
void AppDelegate::handleSchemeURL(const QString &text) {
    const QUrl url(text, QUrl::StrictMode);
    // An invitation web link handed over the same road (the desktop has no universal links).
    if (isInviteLink(url)) {
        handleInvitationLink(url);
        return;
    }
    if (text.isEmpty() || !url.isValid() || url.scheme().toLower() != QLatin1String("zk4vpn")) return;
    const QString tag = QStringLiteral("applink");
    const QString host = url.host().toLower();
    // Carries the closing bracket for the log lines below, which open it: a 40-character link is
    // logged as "(40 chars)". Enrolment and approve links are logged by length only, not by
    // content.
    const QString length = QString::number(text.size()) + QStringLiteral(" chars)");
    if (host == QLatin1String("login")) {
        // A token takes precedence over an end when the link has both; with neither, the link is
        // logged and nothing reaches the model.
        const LoginLink login = parseLoginLink(url);
        uiLog(tag, linkForLog(text));
        if (!login.token.isEmpty())
            m_model->deliverLoginToken(login.token, login.stepupTx);
        else if (!login.end.isEmpty())
            m_model->deliverLoginEnd(login.end);
    } else if (host == QLatin1String("enroll")) {
        uiLog(tag, QStringLiteral("zk4vpn://enroll received (") + length);
        openEnrollLink(text);
    } else if (host == QLatin1String("approve")) {
        uiLog(tag, QStringLiteral("zk4vpn://approve received (") + length);
        // The desktop does not say which application opened the link: no sending application is kept.
        m_model->approveLink(text);
    } else {
        uiLog(tag, QStringLiteral("ignored zk4vpn://") + logSafe(host));
    }
}

// False means the model did not take the link, and the panel is then left as it was.
bool AppDelegate::handleInvitationLink(const QUrl &url) {
    if (!m_model->openInvitationLink(url)) return false;
    if (m_panel) m_panel->show();
    return true;
}

// The check for a waiting sign-in card comes after the enrolment is opened, so that a waiting card
// has the last word on the pane.
void AppDelegate::openEnrollLink(const QString &link) {
    m_model->openEnroll(link);
    if (m_model->cards().hasLoginCard()) m_model->showAuthenticatorIfCardWaits();
    if (m_panel) m_panel->show();
}

void AppDelegate::handleNotificationResponse(const DesktopNotificationResponse &response) {
    // Worked out now and captured as a plain bool, because the response is a reference that may be
    // gone when the queued call runs.
    const bool card = Notify::isCardResponse(response);
    const QPointer<AppDelegate> weak(this);
    // Queued, so the window is shown from the event loop, after the notification's signal has been
    // fully handled.
    QMetaObject::invokeMethod(
        this,
        [weak, card] {
            if (!weak || !weak->m_panel) return;
            uiLog(kUi, QStringLiteral("notification clicked: show the window") +
                           (card ? QStringLiteral(" on the card") : QString()));
            if (card) weak->m_model->showAuthenticatorIfCardWaits();
            weak->m_panel->show();
        },
        Qt::QueuedConnection);
}

// --- sign-in cards and notifications ---

void AppDelegate::notifyCardOnce(const CardEntryPtr &entry) {
    // A card gives one notification however many events ask for it: hiding the window and then
    // leaving the program calls this path twice, and the second call finds the ID in the set. The
    // ID leaves the set when the card ends.
    const QString id = entry->cardID();
    if (m_notifiedCards.contains(id)) return;
    m_notifiedCards.insert(id);
    uiLog(kUi, QStringLiteral("sign-in approval waiting: notification"));
    m_notify->cardToast(*entry);
}

// Decides between a notification and the window. With the panel hidden, any card gives a
// notification. With it visible, the user's own sign-in gives one only if the program is not
// active; if it is, notifyWaitingCards makes up for it once the user leaves. Another card turns
// the visible panel to itself, unless a different sign-in is being answered, in which case it only
// notifies.
void AppDelegate::onLoginCardArrived(const CardEntryPtr &entry) {
    const bool visible = panelVisible();
    if (!visible || entry->isOwnSignIn()) {
        if (visible && isAppActive()) {
            uiLog(kUi, QStringLiteral("sign-in approval waiting: window in front, no notification yet"));
            return;
        }
        notifyCardOnce(entry);
        return;
    }
    // Turning the panel to the new card now would take the user away from the one being answered.
    if (m_model->cards().anotherLoginInProgress(entry)) {
        uiLog(kUi, QStringLiteral("a new sign-in card while another is being answered: notification only"));
        notifyCardOnce(entry);
        return;
    }
    uiLog(kUi, QStringLiteral("a new sign-in card with the window on the screen: it comes forward"));
    m_model->showAuthenticatorIfCardWaits();
    if (!isAppActive()) m_panel->bringToFront(QStringLiteral("a new sign-in card"));
}

// Catches up on own sign-in cards that onLoginCardArrived left without a notification because the
// window was in front. It does nothing while that is still so; cards already being answered or
// finished are passed over.
void AppDelegate::notifyWaitingCards(const QString &reason) {
    if (panelVisible() && isAppActive()) return;
    for (const CardEntryPtr &entry : m_model->cards().ownSignInCards()) {
        if (entry->busy || entry->finished) continue;
        // notifyCardOnce checks this as well; testing it here keeps the log line below from being
        // written for cards that get no new notification.
        if (m_notifiedCards.contains(entry->cardID())) continue;
        uiLog(kUi, QStringLiteral("sign-in approval waiting (") + reason + QLatin1Char(')'));
        notifyCardOnce(entry);
    }
}

// The card is removed before the panel is hidden, so the onHide callback, which looks for waiting
// cards, no longer finds it.
void AppDelegate::finishLinkCard(const CardEntryPtr &entry) {
    m_model->cards().remove(entry);
    hidePanel();
    // The desktop does not say which application handed us the link, so there is none to go back to.
    uiLog(kUi, QStringLiteral("link card done: window hidden (the sending app is not known)"));
}

// Brings the desktop's login item in line with the saved setting at each start, and changes it
// only when the two differ. A failure is logged and does not stop the launch.
void AppDelegate::syncAutostart() {
    if (!m_parts.installation.isInstalled() || !m_parts.loginItem) return;
    LoginItem &item = *m_parts.loginItem;
    const QString tag = QStringLiteral("settings");
    const std::optional<bool> wanted = UiSettings::shared().autostart;
    // The setting has three states. An optional without a value does not equal false, so a user
    // who never chose is treated like one who chose true, and the program is registered; only a
    // stored false removes it.
    if (wanted == false) {
        if (!item.isEnabled()) return;
        if (const std::optional<QString> error = item.disable())
            uiLog(tag, QStringLiteral("autostart: ") + logSafe(*error));
        else
            uiLog(tag, QStringLiteral("autostart removed"));
        return;
    }
    if (item.isEnabled()) return;
    if (const std::optional<QString> error = item.enable())
        uiLog(tag, QStringLiteral("autostart: ") + logSafe(*error));
    else
        uiLog(tag, QStringLiteral("autostart registered"));
}

// --- command-line modes ---

namespace {

// A name under the reserved top-level domain ".invalid", which never resolves: the probe's
// configuration can be saved but never reaches anyone.
const QString kProbeHost = QStringLiteral("probe.zk4veyra.invalid");

// One line of the probe's output: on standard output and in the log.
void probeLine(const QString &line) {
    // Flushed at once, because output to a pipe is buffered and a reader should see each step as
    // it happens.
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
    uiLog(kApp, logSafe(line));
}

} // namespace

// Runs load, save and remove in turn, each step started from the callback of the one before. Exit
// status 0 means the configuration could be saved; a missing manager and a failed load or save end
// with 1.
void AppDelegate::probeVpn() {
    VpnManager *manager = m_parts.ikev2.manager;
    if (!manager) {
        probeVpnLoaded(QStringLiteral("no system VPN manager is available"));
        return;
    }
    probeLine(QStringLiteral("probe-vpn: manager ") + manager->name());
    const QPointer<AppDelegate> weak(this);
    manager->load([weak](const std::optional<VpnError> &error) {
        if (!weak) return;
        weak->probeVpnLoaded(error ? std::optional(errorDescription(*error)) : std::nullopt);
    });
}

void AppDelegate::probeVpnLoaded(const std::optional<QString> &error) {
    if (error) {
        probeLine(QStringLiteral("probe-vpn: load error ") + *error);
        terminate(1);
        return;
    }
    // Saved with enabled set to false: the probe asks only whether saving is allowed and does not
    // start a connection.
    VpnConfiguration probe;
    probe.protocol.serverAddress = kProbeHost;
    probe.protocol.remoteIdentifier = kProbeHost;
    probe.protocol.serverCertificateCommonName = kProbeHost;
    probe.protocol.authenticationMethod = IKEv2Protocol::AuthenticationMethod::none;
    probe.protocol.useExtendedAuthentication = true;
    probe.protocol.username = QStringLiteral("probe");
    probe.localizedDescription = QStringLiteral("ZK4 Veyra (probe)");
    probe.enabled = false;
    VpnManager *manager = m_parts.ikev2.manager;
    manager->configure(probe);
    const QPointer<AppDelegate> weak(this);
    manager->save([weak](const std::optional<VpnError> &saveError) {
        if (!weak) return;
        weak->probeVpnSaved(saveError ? std::optional(errorDescription(*saveError)) : std::nullopt);
    });
}

void AppDelegate::probeVpnSaved(const std::optional<QString> &error) {
    if (error) {
        probeLine(QStringLiteral("probe-vpn: save error ") + *error);
        terminate(1);
        return;
    }
    VpnManager *manager = m_parts.ikev2.manager;
    probeLine(QStringLiteral("probe-vpn: ok (save allowed; status %1)").arg(int(manager->status())));
    // The probe leaves nothing behind; how the removal went does not change the answer.
    const QPointer<AppDelegate> weak(this);
    manager->remove([weak](const std::optional<VpnError> &) {
        if (weak) weak->terminate(0);
    });
}

void AppDelegate::runCommandLineModes() {
    // Screenshot mode leaves the function here, so a link, a file or --show on the same command
    // line has no effect on the picture.
    if (const std::optional<QString> path = m_commandLine.screenshotPath()) {
        const std::optional<QString> pane = m_commandLine.value(QStringLiteral("--pane"));
        const std::optional<QString> theme = m_commandLine.value(QStringLiteral("--theme"));
        if (const std::optional<QString> language = m_commandLine.value(QStringLiteral("--lang")))
            setLanguage(*language);
        loadReviewFromArguments();
        const QPointer<AppDelegate> weak(this);
        QTimer::singleShot(kScreenshotDelay, this, [weak, path = *path, pane, theme] {
            if (weak) weak->renderScreenshot(path, pane, theme);
        });
        return;
    }
    if (m_commandLine.has(QStringLiteral("--status"))) {
        if (const std::optional<QString> language = m_commandLine.value(QStringLiteral("--lang")))
            setLanguage(*language);
        loadReviewFromArguments();
    }
    if (const std::optional<QString> file = m_commandLine.networkFile()) openNetworkFile(*file);
    // A cold start's link is handled once the model runs.
    if (m_commandLine.link() && !m_commandLine.standalone()) {
        // Going through requestFor gives a cold start's link the same length and line break checks
        // as one handed over by a later launch. A refused link comes back as the show request,
        // fails the prefix test and is dropped.
        const QString request = requestFor(m_commandLine);
        if (request.startsWith(kOpenRequestPrefix)) handleSchemeURL(request.mid(kOpenRequestPrefix.size()));
    }
    if (m_commandLine.show()) {
        const QPointer<AppDelegate> weak(this);
        QTimer::singleShot(kShowDelay, this, [weak] {
            if (weak && weak->m_panel) weak->m_panel->show();
        });
    }
}

// Fills the model from a JSON file instead of the service. Without a path, or when the file cannot
// be opened or does not hold a JSON object, it returns early and the live link stays in use.
void AppDelegate::loadReviewFromArguments() {
    const std::optional<QString> path = m_commandLine.statusFixture();
    if (!path) return;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject()) return;
    // The link is stopped first, so that a live status cannot replace the one from the file.
    m_rpc->stop();
    m_model->loadReview(document.object(), !m_commandLine.noService());
}

void AppDelegate::renderScreenshot(const QString &path, const std::optional<QString> &pane,
                                   const std::optional<QString> &theme) {
    if (pane) m_model->applyScreenshotPane(*pane);
    // Set before the PanelView below is made, so the view is built with the height asked for.
    if (const std::optional<int> height = shotHeightOverride(qEnvironmentVariable("ZK4_SHOT_HEIGHT")))
        setPanelHeight(*height);
    // No theme means dark, and any value other than "dark" means light.
    const bool dark = theme.value_or(QStringLiteral("dark")) == QLatin1String("dark");
    // The settings pane's Theme row says what the picture shows, not the user's own choice; held in
    // memory only, as a picture never writes the user's settings.
    UiSettings::shared().theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    // A view of its own, apart from the live panel, so the picture does not depend on whether or
    // how the panel is shown.
    m_shotView = std::make_unique<PanelView>(*m_model);
    m_shotView->setWindowFlag(Qt::FramelessWindowHint);
    // A picture, never a window on the desktop: the view is laid out and drawn as if shown.
    m_shotView->setAttribute(Qt::WA_DontShowOnScreen);
    Theme::install(m_shotView.get(), dark ? Theme::Scheme::dark : Theme::Scheme::light);
    m_shotView->show();
    const QPointer<AppDelegate> weak(this);
    // A second wait, after the one in runCommandLineModes, gives the new view time to lay itself
    // out before it is drawn.
    QTimer::singleShot(kScreenshotSettle, this, [weak, path, pane, theme] {
        if (weak) weak->writeScreenshot(path, pane, theme);
    });
}

// Ends the program in every case: 0 when the picture was written, 1 when there was no image or the
// write failed.
void AppDelegate::writeScreenshot(const QString &path, const std::optional<QString> &pane,
                                  const std::optional<QString> &theme) {
    const QImage image = m_shotView ? picture(m_shotView.get()) : QImage();
    if (image.isNull()) {
        uiLog(kApp, QStringLiteral("screenshot failed"));
        terminate(1);
        return;
    }
    if (const std::optional<QString> error = writePng(image, path)) {
        uiLog(kApp, QStringLiteral("screenshot write failed: ") + logSafe(path) + QStringLiteral(": ") +
                        logSafe(*error));
        terminate(1);
        return;
    }
    uiLog(kApp, QStringLiteral("screenshot ") + logSafe(path) + QStringLiteral(" pane=") +
                    logSafe(pane.value_or(QStringLiteral("status"))) + QStringLiteral(" theme=") +
                    logSafe(theme.value_or(QStringLiteral("dark"))));
    terminate(0);
}

// Runs each time SIGUSR1 arrives. Unlike the screenshot mode it draws the live panel and leaves
// the program running, whatever goes wrong.
void AppDelegate::captureLivePanel() {
    PanelView *view = m_panel ? m_panel->view() : nullptr;
    if (!view) {
        uiLog(kApp, QStringLiteral("live capture: no panel"));
        return;
    }
    const QImage image = picture(view);
    if (image.isNull()) return;
    const QString path = liveCapturePath();
    // A fresh home has no such folder; the capture is asked for by hand, so it makes its own place.
    if (!makePrivateFolder(QFileInfo(path).path())) {
        uiLog(kApp, QStringLiteral("live capture failed: ") + logSafe(path) +
                        QStringLiteral(": cannot create its folder"));
        return;
    }
    if (const std::optional<QString> error = writePng(image, path)) {
        uiLog(kApp, QStringLiteral("live capture failed: ") + logSafe(path) + QStringLiteral(": ") +
                        logSafe(*error));
        return;
    }
    uiLog(kApp, QStringLiteral("live capture ") + logSafe(path));
}

// A fixed place, so each capture replaces the one before.
QString AppDelegate::liveCapturePath() {
    return QDir::homePath() + QStringLiteral("/zk4-build/shots/live.png");
}

QImage AppDelegate::picture(QWidget *view) {
    // The image gets kPictureScale times as many pixels, and the ratio set below keeps drawing in
    // the view's own units: at a scale of 2, a view of 300 by 500 would give 600 by 1000 pixels. A
    // view without any area gives a null image, which both callers check for.
    const QSize size = view->size() * kPictureScale;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    image.setDevicePixelRatio(kPictureScale);
    // A new QImage holds undefined pixels, so whatever the view does not paint would otherwise
    // show up as noise.
    image.fill(Qt::transparent);
    view->render(&image);
    return image;
}

// The picture is encoded in memory first, so a failed encoding leaves a file already at the path
// untouched. The format is named outright, so the path's ending does not matter. An empty result
// means success.
std::optional<QString> AppDelegate::writePng(const QImage &image, const QString &path) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) return writer.errorString();
    return writeFileAtomically(path, png);
}
