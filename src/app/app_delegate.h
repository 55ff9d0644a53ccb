#pragma once

#include "app/command_line.h"
#include "app/installation.h"
#include "approvals/card_entry.h"
#include "tunnel/ikev2_driver.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppModel;
class BrowserLogin;
class DefaultBrowser;
class DesktopSignInSurfaces;
class LoginWeb;
class SystemSignInWindow;
class ColorScheme;
class DesktopNotifications;
class LoginItem;
class MessageBoxConfirm;
class Notify;
class PanelController;
class PanelView;
class QAction;
class RpcClient;
class SecretStore;
class SingleInstance;
class StatusItemController;
class TrayHostWatcher;
class UnixSignalSource;
class WidgetFileDialogs;
class QUrl;
class QWidget;
class BiometricReaderProbe;
struct DesktopNotificationResponse;

// What the program runs with, picked once by main(); the tests bring their own. Everything pointed to is
// the caller's and must outlive the delegate.
struct AppParts {
    QString socketPath;                              // the service's socket
    SecretStore *secrets = nullptr;                  // none: nothing is remembered
    const ColorScheme *scheme = nullptr;             // none: light
    DesktopNotifications *notifications = nullptr;   // required
    LoginItem *loginItem = nullptr;                  // none: the login item is left alone
    SingleInstance *instance = nullptr;              // none: later launches are not heard
    std::function<bool()> trayHost;                  // none: ask the desktop
    TrayHostWatcher *trayWatcher = nullptr;          // none: the answer at start stands
    BiometricReaderProbe *biometricReader = nullptr; // none: its answer never changes while running
    DefaultBrowser *defaultBrowser = nullptr;        // none: the desktop's (xdg-settings)
    IKEv2Parts ikev2;                                // no manager: hand-offs fail, the probe cannot load
    Installation installation;
};

// The application's delegate: owns the model, the notifier, the tray item and the panel; runs the launch
// sequence, wires the callbacks between them (each holding its owner weakly), decides for a waiting
// sign-in card between bringing the panel forward and posting a notification, and runs the command-line
// modes (probe, screenshot, review, show) and the live capture on SIGUSR1. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kScreenshotDelay{2000};
    static constexpr std::chrono::milliseconds kScreenshotSettle{1200};
    static constexpr std::chrono::milliseconds kShowDelay{800};
    static constexpr std::chrono::milliseconds kLinkCardAnsweredDelay{1500};
    static constexpr qreal kPictureScale = 2;
    // The request line a later launch of the program sends the running one: show the panel.
    static constexpr QLatin1String kShowRequest{"show"};
    // The request line of a later launch given a network file: this prefix, then the file's path.
    static constexpr QLatin1String kNetworkFileRequest{"network-file "};
    [[nodiscard]] static QString networkFileRequest(const QString &path);
    // A later launch with a zk4vpn: link sends this prefix and the link.
    static constexpr QLatin1String kOpenRequestPrefix{"open "};
    // The longest link a later launch hands over (sign-in links carry long tokens).
    static constexpr qsizetype kMaxLinkLength = 64 * 1024;

    // The request line for a later launch: the link's when it has one that may be handed over, else the
    // network file's when it names one, else the show request. A longer link, or one with a line break, is
    // dropped with a log line.
    [[nodiscard]] static QString requestFor(const CommandLine &commandLine);

    AppDelegate(AppParts parts, CommandLine commandLine, QObject *parent = nullptr);
    ~AppDelegate() override;

    [[nodiscard]] AppModel &model() const { return *m_model; }
    [[nodiscard]] RpcClient &rpc() const { return *m_rpc; }
    [[nodiscard]] Notify &notify() const { return *m_notify; }
    // Both exist once launching has finished (and never in the probe).
    [[nodiscard]] StatusItemController *statusItem() const { return m_statusItem.get(); }
    [[nodiscard]] PanelController *panel() const { return m_panel.get(); }
    [[nodiscard]] const QSet<QString> &notifiedCards() const { return m_notifiedCards; }
    [[nodiscard]] const QList<QAction *> &editActions() const { return m_editActions; }
    [[nodiscard]] bool liveCaptureInstalled() const;
    // The embedded sign-in page and the browser road (made with the delegate).
    [[nodiscard]] LoginWeb &loginWeb() const { return *m_loginWeb; }
    [[nodiscard]] BrowserLogin &browserLogin() const { return *m_browserLogin; }

    // Whether this program is the active application; the tests answer for the desktop.
    std::function<bool()> isAppActive;
    // Ends the event loop with an exit status; the tests record it instead.
    std::function<void(int status)> terminate;

    // --- launch, quit, reopen ---
    void applicationDidFinishLaunching();
    // Saves the UI settings and stops the service link; once per process, only after a launch.
    void applicationWillTerminate();
    // The desktop session is ending (logout): what is held back of ui.json is written now, in case the
    // session ends the program without letting it quit.
    void sessionEnding();
    // The user opened the running program again (a second launch, "--show" of a later launch).
    void reopen();
    void hidePanel();
    // A request line of a later launch.
    void handleRequest(const QString &request);
    // An exported network or invitation file given to the program: the enrolment pane opens with its
    // text and the panel comes forward; the user presses continue.
    void openNetworkFile(const QString &path);
    // A zk4vpn: link from the desktop (a later launch, or this one's own command line once started).
    void handleSchemeURL(const QString &text);
    // Opens the enrolment pane with a link and brings the panel forward; the one entry of enrolment links.
    void openEnrollLink(const QString &link);
    // An invitation web link from outside: the enrolment pane opens with its canonical text and the
    // panel comes forward; false (nothing done) for any other link.
    bool handleInvitationLink(const QUrl &url);
    void handleNotificationResponse(const DesktopNotificationResponse &response);

    // --- sign-in cards and notifications ---
    void onLoginCardArrived(const CardEntryPtr &entry);
    void notifyCardOnce(const CardEntryPtr &entry);
    void notifyWaitingCards(const QString &reason);
    void finishLinkCard(const CardEntryPtr &entry);
    void syncAutostart();

    // --- command-line modes ---
    void probeVpn();
    // Each step gets the error's description, or none when it went through.
    void probeVpnLoaded(const std::optional<QString> &error);
    void probeVpnSaved(const std::optional<QString> &error);
    void runCommandLineModes();
    void loadReviewFromArguments();
    void renderScreenshot(const QString &path, const std::optional<QString> &pane,
                          const std::optional<QString> &theme);
    void writeScreenshot(const QString &path, const std::optional<QString> &pane,
                         const std::optional<QString> &theme);
    void captureLivePanel();
    // The view the screenshot mode draws; none before renderScreenshot.
    [[nodiscard]] PanelView *screenshotView() const { return m_shotView.get(); }

    // The picture of a view at kPictureScale device pixels per logical pixel; null when none can be made.
    [[nodiscard]] static QImage picture(QWidget *view);
    // Writes a PNG atomically; none on success, else why not.
    [[nodiscard]] static std::optional<QString> writePng(const QImage &image, const QString &path);
    // "~/zk4-build/shots/live.png".
    [[nodiscard]] static QString liveCapturePath();

private:
    void wire();
    void observeApplicationState();
    [[nodiscard]] bool panelVisible() const;

    AppParts m_parts;
    CommandLine m_commandLine;
    std::unique_ptr<RpcClient> m_rpc;
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<Notify> m_notify;
    std::unique_ptr<DefaultBrowser> m_ownBrowser;
    std::unique_ptr<SystemSignInWindow> m_signInWindow;
    std::unique_ptr<LoginWeb> m_loginWeb;
    std::unique_ptr<BrowserLogin> m_browserLogin;
    std::unique_ptr<DesktopSignInSurfaces> m_surfaces;
    std::unique_ptr<StatusItemController> m_statusItem;
    std::unique_ptr<PanelController> m_panel;
    std::unique_ptr<MessageBoxConfirm> m_confirm;
    std::unique_ptr<WidgetFileDialogs> m_fileDialogs;
    std::unique_ptr<UnixSignalSource> m_usr1;
    std::unique_ptr<PanelView> m_shotView;
    QList<QAction *> m_editActions;
    QSet<QString> m_notifiedCards;
    bool m_launched = false;
    bool m_terminated = false;
};
