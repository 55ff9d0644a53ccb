#pragma once

#include "approvals/recent_requests_rule.h"
#include "history/history_item.h"
#include "history/traffic_sample.h"
#include "model/client_update.h"
#include "model/invite_link.h"
#include "service/rpc_client.h"
#include "service/status_order.h"
#include "support/clock.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class ApprovalKeyProvider;
class BiometricGate;
class CardsModel;
class ColorScheme;
class ConfirmDialog;
class FileDialogs;
class IKEv2Driver;
class PollRound;
struct IKEv2Parts;
class ReturnAddress;
class SecretQueue;
class SecretStore;
class SignInSurfaces;

using ServiceSettings = QJsonObject;
using StatusSnapshot = QJsonObject;
using NetworkRecord = QJsonObject;
using HelloReply = QJsonObject;

// The one observable model of the user interface: everything the service reports, every pending
// question to the user, the entries being edited and the pane on screen, and the presentation values
// the panel, the menu-bar item and the notifications read. Main thread only: every RPC completion and
// every service callback hops to the main thread holding the model weakly, and does nothing once the
// model is gone.
//
// Publishing a change is `changed` followed by the `onChange` hook. Assigning the published fields
// (pane, netMenuOpen, enrollInput) emits `changed` alone.
//
// Every timer's work is a public method (watchdogTick, pollTick, trafficPollTick, cardsTick,
// checkStatusTimeout, …); the timers only call it, and every rule of the form "after N seconds" reads
// Clock::current(), so tests move a fake clock and call the method. Those rules measure on its
// monotonic reading, so a wall clock set back or forward stretches or cuts no wait; the wall reading is
// kept for dates that are shown or compared with the service's.
class AppModel : public QObject {
    Q_OBJECT
public:
    enum class Pane {
        status,
        history,
        historyItem,
        enroll,
        manual,
        editNetwork,
        trust,
        login,
        authenticator,
        settings
    };
    using Sample = TrafficSample;

    // A server of a manual network to trust on first contact, by the SHA-256 fingerprint of its
    // certificate as the service reports it.
    struct TrustAsk {
        QString id;
        QString name;
        QString host;
        QString fingerprint;
        bool changed = false;

        // The fingerprint in groups of four characters joined by spaces.
        [[nodiscard]] QString groupedFingerprint() const;
        // Only a whole SHA-256 digest (64 hexadecimal characters) may be trusted.
        [[nodiscard]] bool canTrust() const;
        bool operator==(const TrustAsk &) const = default;
    };

    // A credentials or second-factor form the service asks the user to fill in.
    struct FormAsk {
        qint64 formID = 0;
        QString kind;
        QString message;
        QString networkID;
        QString networkName;
        QString username;
        QList<QJsonObject> fields;
        QHash<QString, QString> values;
        bool remember = false;
        bool operator==(const FormAsk &) const = default;
    };

    // The manual network being added or edited.
    struct ManualDraft {
        QString name;
        QString host;
        QString port;
        QString proto = QStringLiteral("ssl");
        QString remoteID;
        QString username;
        QString auth = QStringLiteral("password");
        QString certPath;
        QString certPassword;
        QString psk;
        QString group;
        QString keepsSecret;
        bool operator==(const ManualDraft &) const = default;
    };

    // One connection step of the steps card: a text and "todo", "now" or "done".
    struct ConnectionStep {
        QString text;
        QString phase;
        bool operator==(const ConnectionStep &) const = default;
    };

    static constexpr std::chrono::milliseconds kStatusPollInterval{5000};
    static constexpr std::chrono::milliseconds kTrafficPollInterval{5000};
    static constexpr std::chrono::milliseconds kCardsRefreshInterval{30000};
    static constexpr std::chrono::milliseconds kStatusAnswerTimeout{10000};
    static constexpr std::chrono::milliseconds kNotRespondingAfter{60000};
    static constexpr std::chrono::milliseconds kAlreadyAddedNoteLife{10000};
    static constexpr std::chrono::milliseconds kConnectAfterSelectDelay{500};
    static constexpr std::chrono::milliseconds kStatePollInterval{100};
    static constexpr int kDisconnectWaitChecks = 100;
    static constexpr std::chrono::milliseconds kApprovalKeyIdleWait{15000};
    static constexpr std::chrono::milliseconds kApprovalKeyLeaveIdleWait{2000};
    static constexpr std::chrono::milliseconds kApprovalKeyConnectWait{600000};
    static constexpr std::chrono::milliseconds kApproveStepCheckDelay{6000};

    // The RPC client, the keyring and the colour scheme are the caller's and must outlive the model.
    // `scheme` may be null (light); `secrets` may be null (nothing is remembered).
    AppModel(RpcClient &rpc, SecretStore *secrets, const ColorScheme *scheme, QObject *parent = nullptr);
    ~AppModel() override;

    // Installs the RPC client's callbacks and the cards model's hooks, makes the IKEv2 driver and starts
    // the RPC client.
    void start();

    // --- hooks, set once at start-up ---
    std::function<void()> onChange;
    std::function<void(const QString &oldState, const QString &newState)> onStateChange;
    std::function<void(const QString &url)> onLoginURL;
    std::function<void()> onAutoNeedsUser;
    std::function<void()> onThemeChange;
    std::function<void()> onLocalClaimed;
    // Looks up the remembered password of a network and hands it to `found` later, on the main thread;
    // none when there is none or the keyring does not answer in time. Reads the keyring given at
    // construction off the main thread.
    std::function<void(const QString &networkID, std::function<void(std::optional<QString>)> found)> secret;
    // Whether a panel window is on screen and can take the keyboard (the cards refresh runs only then).
    std::function<bool()> hasKeyWindow;
    // Opens an address with the desktop's default handler (the shell installs it).
    std::function<void(const QUrl &)> openExternalURL;
    // The machine's own fingerprint-reader test, used when the service does not say; by default the
    // kept answer of the reader probe (it never asks the bus itself).
    std::function<bool()> localBiometricReader;
    // The probe's answer changed: what depends on it is shown again.
    void localBiometricReaderChanged() { publish(); }
    // A view changed presentation state it keeps on a model object (a card's typed digits, its open
    // sections): the change is published so every view of that object shows it.
    void presentationChanged() { publish(); }
    // The sign-in screens; none until they exist (then no surface is opened).
    SignInSurfaces *signInSurfaces = nullptr;
    // The desktop's clipboard (none: an empty one).
    std::function<Pasteboard()> readPasteboard;
    // Shows a file in the file manager. Copied into completions, so it must not point into the model.
    std::function<void(const QString &path)> revealInFileManager;
    // Registers (true) or unregisters (false) the program as started at login; none on success, else
    // the failure fit for the log and the screen. None: nothing to register with.
    std::function<std::optional<QString>(bool on)> setLoginItem;

    // What the IKEv2 driver runs on (the system VPN manager, interface counters, DNS), picked once at
    // start-up; before `start`. Without it the driver fails every hand-off, saying so.
    void setIKEv2Parts(const IKEv2Parts &parts);

    // Makes the cards model's approval-key store; empty: this machine's (TPM, else software over the
    // keyring). Set before the cards model is first used.
    std::function<std::unique_ptr<ApprovalKeyProvider>()> makeCardsKey;

    // --- components, made on first use ---
    [[nodiscard]] RpcClient &rpc() const { return m_rpc; }
    [[nodiscard]] CardsModel &cards();
    [[nodiscard]] BiometricGate &gate();
    [[nodiscard]] IKEv2Driver &ikev2();
    [[nodiscard]] bool hasGate() const { return m_gate != nullptr; }

    // --- state (read by the views) ---
    [[nodiscard]] const ServiceSettings &serviceSettings() const { return m_serviceSettings; }
    [[nodiscard]] QString announcedLoginURL() const { return m_announcedLoginURL; }
    [[nodiscard]] bool serviceOk() const { return m_serviceOk; }
    [[nodiscard]] const StatusSnapshot &status() const { return m_status; }
    [[nodiscard]] QString state() const { return m_state; }
    [[nodiscard]] QString decision() const { return m_decision; }
    [[nodiscard]] QString lastError() const { return m_lastError; }
    [[nodiscard]] std::optional<QDateTime> lastErrorAt() const { return m_lastErrorAt; }
    [[nodiscard]] QString diagNote() const { return m_diagNote; }
    // Why the last start-at-login change failed; empty when it worked.
    [[nodiscard]] QString autostartError() const { return m_autostartError; }
    [[nodiscard]] std::optional<QDateTime> attemptPressed() const { return m_attemptPressed; }
    [[nodiscard]] QString loginURL() const { return m_loginURL; }
    [[nodiscard]] std::optional<QString> eventLoginSurface() const { return m_eventLoginSurface; }
    [[nodiscard]] bool loginReady() const { return m_loginReady; }
    [[nodiscard]] bool loginInSystemWindow() const { return m_loginInSystemWindow; }
    [[nodiscard]] bool reviewLoginLive() const { return m_reviewLoginLive; }
    [[nodiscard]] QString captiveURL() const { return m_captiveURL; }
    [[nodiscard]] bool killSwitchActive() const { return m_killSwitchActive; }
    [[nodiscard]] bool otherVpnActive() const { return m_otherVpnActive; }
    [[nodiscard]] const HelloReply &hello() const { return m_hello; }
    [[nodiscard]] const std::optional<ClientUpdate> &clientUpdate() const { return m_clientUpdate; }
    [[nodiscard]] bool uiRestart() const { return m_uiRestart; }
    [[nodiscard]] QString orgName() const { return m_orgName; }
    [[nodiscard]] QString brandTitle() const { return m_brandTitle; }
    // The organisation logo as the branding gives it (a data URL); views decode it with brandingLogo,
    // which holds the format and size limits.
    [[nodiscard]] QString logoSrc() const { return m_logoSrc; }
    [[nodiscard]] bool enrolled() const { return m_enrolled; }
    [[nodiscard]] bool hwKey() const { return m_hwKey; }
    [[nodiscard]] const QList<NetworkRecord> &networks() const { return m_networks; }
    [[nodiscard]] bool netMenuOpen() const { return m_netMenuOpen; }
    void setNetMenuOpen(bool open);
    [[nodiscard]] const HistoryItems &history() const { return m_history; }
    [[nodiscard]] const QJsonArray &historyEvents() const { return m_historyEvents; }
    // The approval requests this computer recorded, read from the UI settings afresh on every call; in
    // review mode the fixture's "_recent" list instead, so a picture never reads or writes the user's.
    [[nodiscard]] QList<RecentRequestsRule::Entry> recentRequests() const;
    [[nodiscard]] QString enrollInput() const { return m_enrollInput; }
    void setEnrollInput(const QString &input);
    [[nodiscard]] QString enrollErrorCode() const { return m_enrollErrorCode; }
    // The failed enrolment step's code and its line (both empty: no failure).
    void setEnrollError(const QString &code, const QString &line);
    [[nodiscard]] const QHash<QString, QString> &usedEnrolLinks() const { return m_usedEnrolLinks; }
    [[nodiscard]] QString enrollID() const { return m_enrollID; }
    [[nodiscard]] QString enrollTitle() const { return m_enrollTitle; }
    [[nodiscard]] QString enrollText() const { return m_enrollText; }
    [[nodiscard]] QString enrollError() const { return m_enrollError; }
    [[nodiscard]] const ManualDraft &manual() const { return m_manual; }
    [[nodiscard]] QString manualError() const { return m_manualError; }
    [[nodiscard]] bool manualBusy() const { return m_manualBusy; }
    [[nodiscard]] QString manualEditID() const { return m_manualEditID; }
    [[nodiscard]] QString enrollOrg() const { return m_enrollOrg; }
    [[nodiscard]] QString enrollUser() const { return m_enrollUser; }
    [[nodiscard]] QString enrollHost() const { return m_enrollHost; }
    // The organisation logo of the confirm stage as the service gives it (decoded by the view).
    [[nodiscard]] QString enrollLogoSrc() const { return m_enrollLogoSrc; }
    [[nodiscard]] const std::optional<FormAsk> &formAsk() const { return m_formAsk; }
    // The form pane edits the answers and the remember switch in place.
    void setFormValue(const QString &field, const QString &value);
    void setFormRemember(bool remember);
    [[nodiscard]] bool loginRefused() const { return m_loginRefused; }
    [[nodiscard]] const std::optional<TrustAsk> &trustAsk() const { return m_trustAsk; }
    [[nodiscard]] Pane pane() const { return m_pane; }
    void setPane(Pane pane);
    [[nodiscard]] Pane recordFrom() const { return m_recordFrom; }
    [[nodiscard]] const std::optional<HistoryItem> &historyPick() const { return m_historyPick; }
    [[nodiscard]] bool sawLogin() const { return m_sawLogin; }
    [[nodiscard]] const std::optional<NetworkRecord> &pendingSwitch() const { return m_pendingSwitch; }
    [[nodiscard]] const QList<Sample> &samples() const { return m_samples; }
    [[nodiscard]] const std::optional<NetworkRecord> &peek() const { return m_peek; }
    [[nodiscard]] QString alreadyAddedNote() const { return m_alreadyAddedNote; }
    [[nodiscard]] QString lastProfileID() const { return m_lastProfileID; }
    [[nodiscard]] qint64 lastProfileVersion() const { return m_lastProfileVersion; }
    [[nodiscard]] const StatusOrder &order() const { return m_order; }
    // Monotonic readings: when news of the state last came, and when the current state was entered.
    [[nodiscard]] MonotonicTime snapshotAt() const { return m_snapshotAt; }
    [[nodiscard]] MonotonicTime stepSince() const { return m_stepSince; }
    [[nodiscard]] bool askingAgain() const { return m_askingAgain; }
    [[nodiscard]] bool reviewMode() const { return m_reviewMode; }
    void setReviewMode(bool review) { m_reviewMode = review; }
    [[nodiscard]] const std::optional<NetworkRecord> &editTarget() const { return m_editTarget; }
    [[nodiscard]] QString editName() const { return m_editName; }
    [[nodiscard]] QString editError() const { return m_editError; }
    [[nodiscard]] bool editBusy() const { return m_editBusy; }
    [[nodiscard]] QString pageStep() const { return m_pageStep; }
    [[nodiscard]] bool approveKnown() const { return m_approveKnown; }
    [[nodiscard]] qint64 approveWait() const { return m_approveWait; }
    // The monotonic reading of the last accepted main-button click; none before the first.
    [[nodiscard]] std::optional<MonotonicTime> mainClickAt() const { return m_mainClickAt; }
    [[nodiscard]] QString mainClickTitle() const { return m_mainClickTitle; }
    [[nodiscard]] QString lastLocalCard() const { return m_lastLocalCard; }
    [[nodiscard]] bool tokenDelivered() const { return m_tokenDelivered; }

    // Which timers run now (the idle-CPU budget allows only what the state needs). The watchdog is the
    // model's hold on the shared second tick, taken only while it can act: the service is up, the state
    // is transitional, and this is no review.
    [[nodiscard]] bool watchdogRunning() const;
    [[nodiscard]] bool watchdogNeeded() const;
    [[nodiscard]] bool statusPollRunning() const { return m_pollTimer.isActive(); }
    [[nodiscard]] bool trafficPollRunning() const { return m_trafficTimer.isActive(); }
    [[nodiscard]] bool cardsTimerRunning() const { return m_cardsTimer && m_cardsTimer->isActive(); }

    // --- service link and timers ---
    void serviceConnectionChanged(bool up);
    void restartTimers();
    // Takes or lets go of the second tick as watchdogNeeded() says.
    void updateWatchdog();
    // Starts a poll's single shot to fire with the second tick, about `interval` from now.
    static void startOnTheSecond(QTimer &timer, std::chrono::milliseconds interval);
    void watchdogTick();
    // The 5 s polls. With a round, the reply waits for the round's other reply and crosses to the main
    // thread with it; without, it crosses alone.
    void pollTick(const std::shared_ptr<PollRound> &round = {});
    void askStatusWithTimeout();
    // The status request's time-out: shows the not-responding card once the answer is 10 s late.
    void checkStatusTimeout();
    void showNotResponding(const QString &reason);
    void retryNotResponding();
    void settingsReply(const RpcOutcome &outcome);
    void showAlreadyAddedNote();
    void expireAlreadyAddedNote(const QString &shown);
    // Creates the 30 s cards refresh (and its application-became-active observer) on first use.
    void ensureCardsTimer();
    void cardsTick();
    [[nodiscard]] bool isDarkAppearance() const;

    // --- status application ---
    void statusReply(const RpcOutcome &outcome);
    void applyStatus(const StatusSnapshot &snapshot);

    // --- service events ---
    void handleEvent(const QString &name, const QJsonObject &params);
    void signInForApprovalKey(std::function<void(bool)> done);
    void connectForApprovalKey(std::function<void(bool)> done, const QStringList &idle);
    // Calls `then` with the state once `until` holds for it or the deadline passed; looks every 0.1 s.
    void waitForState(std::function<bool(const QString &)> until, MonotonicTime deadline,
                      std::function<void(const QString &)> then);
    void localCardClaimed(const QString &cardID, const QString &via);

    // --- client update notice ---
    [[nodiscard]] QString updateNotice() const;
    [[nodiscard]] bool showsUpdateNotice() const;
    [[nodiscard]] bool offersUpdateDownload() const;
    void openUpdateDownload();

    // --- connection presentation ---
    [[nodiscard]] std::optional<NetworkRecord> selectedNetwork() const;
    [[nodiscard]] bool selectedNetworkRemoved() const;
    [[nodiscard]] bool hasUsableNetwork() const;
    [[nodiscard]] QString currentProfileID() const;
    [[nodiscard]] std::optional<QString> activeProfileID() const;
    [[nodiscard]] QString displayOrgName() const;
    // The logo in the header, as logoSrc: the peeked network's, else the organisation's.
    [[nodiscard]] QString displayLogoSrc() const;
    // The organisation's name (empty without one) as long as the model lives, for the approval texts.
    [[nodiscard]] std::function<QString()> orgNameProvider() const;
    [[nodiscard]] QString orgLabel() const;
    [[nodiscard]] bool biometricReaderPresent() const;
    [[nodiscard]] bool biometricRequiredUnavailable() const;
    [[nodiscard]] std::optional<QJsonObject> consentResult() const;
    [[nodiscard]] bool consentAllowsPasscode() const;
    [[nodiscard]] bool consentWaiting() const;
    [[nodiscard]] QString stateHeadline() const;
    // The question of a pending switch ("label.switch_ask" from the organisation in use to the pending
    // network); empty without one. Without an organisation name the sentence has its own wording.
    [[nodiscard]] QString switchQuestion() const;
    [[nodiscard]] QString stateDetail() const;
    [[nodiscard]] QList<ConnectionStep> connectionSteps() const;
    [[nodiscard]] std::optional<QDateTime> sessionStart() const;
    [[nodiscard]] QString sessionClock(const QDateTime &now) const;
    [[nodiscard]] QString sessionSinceTip() const;
    [[nodiscard]] double downRate() const;
    [[nodiscard]] double upRate() const;
    [[nodiscard]] QString trustedUntil() const;
    [[nodiscard]] QString statusTunnelMode() const;
    [[nodiscard]] QString iconMode() const;
    [[nodiscard]] QString connectTitle() const;
    [[nodiscard]] QString productTitle() const;
    [[nodiscard]] QString paneTitle() const;

    // --- service settings, selection and traffic ---
    [[nodiscard]] bool autoconnect() const;
    [[nodiscard]] bool alwaysOn() const;
    [[nodiscard]] bool biometricOnConnect() const;
    [[nodiscard]] QString biometricPolicySetting() const;
    [[nodiscard]] std::optional<bool> postureKillSwitch() const;
    void setAutoconnect(bool on);
    void setBiometricOnConnect(bool on);
    void settingsSetReply(const RpcOutcome &outcome);
    void applyBranding(const std::optional<QJsonObject> &branding);
    void announceLoginURL();
    void selectNetwork(const QString &profileID, bool connectAfter);
    void pickNetwork(const QString &profileID);
    void askSwitchToPeek();
    void confirmSwitch();
    void restartTrafficPoll();
    void trafficPollTick(const std::shared_ptr<PollRound> &round = {});
    // Both polls in one round: the work of whichever poll timer falls due while the other is due too.
    void pollRound();
    void applyTraffic(const QList<Sample> &samples);
    // A "traffic.get" reply's samples; none when the reply cannot be read.
    [[nodiscard]] static std::optional<QList<Sample>> parseTrafficSamples(const RpcOutcome &outcome);

    // --- failure wording ---
    [[nodiscard]] QString lastErrorCode() const;
    [[nodiscard]] QString errorCardText() const;
    [[nodiscard]] QString enrollErrorWhy() const;
    [[nodiscard]] QString enrollErrorDo() const;
    [[nodiscard]] bool hasEnrollErrorAdvice() const;

    // --- connect, disconnect and network management (app_model_connect.cpp) ---
    static constexpr std::chrono::milliseconds kMainClickGuard{500};
    // Asks before a network is removed; none: nothing is removed. The shell installs the desktop's alert.
    ConfirmDialog *confirmDialog = nullptr;
    void connect();
    void connectReply(const RpcOutcome &outcome);
    void disconnect();
    // The main button's double-press guard: a press within 0.5 s of the last accepted one, whose title
    // changed in between, is the second half of a double click and answers false (and is logged).
    // `at` is the click's monotonic reading.
    [[nodiscard]] bool acceptMainClick(const QString &title, MonotonicTime at);
    void selectReply(const RpcOutcome &outcome, bool connectAfter);
    // Asks through confirmDialog; on "Remove" removes the network and then runs `done`.
    void confirmRemoveNetwork(const NetworkRecord &network, std::function<void()> done = {});
    void removeNetwork(const QString &profileID);
    // The remembered password goes only once the service confirmed the removal.
    void removeManualNetwork(const QString &profileID);
    // `manualID`: the manual network whose password to forget after a successful removal.
    void removeReply(const RpcOutcome &outcome, const std::optional<QString> &manualID);
    void closeEditAfterRemoval();
    [[nodiscard]] bool canRemoveNetwork(const NetworkRecord &network) const;
    void setEditName(const QString &name);
    void renameNetwork();
    void renameReply(const RpcOutcome &outcome);
    // Disconnects, then selects the network and connects once the service is "disconnected". A service
    // that is not there after 100 checks (0.1 s apart) gets no selection: switchAbandonedAt is set
    // instead, so the error card can say why.
    void disconnectThenSelect(const QString &profileID);
    // One check of every pending disconnect wait (the 0.1 s timer's work).
    void disconnectWaitTick();
    [[nodiscard]] int pendingDisconnectWaits() const { return int(m_disconnectWaits.size()); }
    // When a switch was given up because the service did not reach "disconnected" in time; the error
    // card says so until the user's next action or a new state.
    [[nodiscard]] std::optional<QDateTime> switchAbandonedAt() const { return m_switchAbandonedAt; }
    [[nodiscard]] bool hasConnectError() const;
    // Asks the service for its status again after a reply (not in review mode).
    void statusRefresh();
    // The captive card's link: only an http or https address reaches openExternalURL.
    void openCaptivePortal();
    // The help card's history row.
    void showHistoryPane();
    // The cancel button under a pending switch: the switch question goes, the peek stays.
    void clearPendingSwitch();
    // The summary card's details link and chart: the running session's record, a fresh one when the
    // history has none yet (then the history is asked for).
    void openLiveSession();
    // The help card's edit row: the name editor, or the manual-network pane for a manual network.
    void openEditNetwork();
    void editManualNetwork(const NetworkRecord &network);
    // A hand-off connection whose traffic the system's client cannot count (the summary card shows no
    // rates then).
    [[nodiscard]] bool ikev2TrafficUnmeasured() const;

    // --- sign-in surface and flow (app_model_sign_in.cpp) ---
    void syncLoginSurface();
    // A surface's token: marks it delivered and sends "login.token" (a refused one goes to the
    // service's loopback return address "rt").
    void sendLoginToken(const QString &token, const std::optional<QString> &stepupTx);
    void loginTokenReply(const RpcOutcome &outcome, const QString &rt, const QString &token,
                         const std::optional<QString> &stepupTx);
    void closeLoginPage();
    // The system window (or the browser road) closed without a sign-in.
    void systemLoginClosed();
    void reportLoginEnd(int status, const QString &path, const QString &end);
    void loginEndReply(const RpcOutcome &outcome);
    void loginPageShown(bool loaded);
    void loginPageStep(const QString &pageURL, const QString &step);
    // Asks for the cards at once and checks 6 s later (checkApproveStep) whether one came for this device.
    void watchApproveStep();
    void checkApproveStep(qint64 wait);
    [[nodiscard]] QString loginPageHint() const;
    void moveLoginToSystemWindow();
    // The embedded page cannot be shown on this machine (its web engine does not load): the sign-in goes
    // to the system surface, and the status says why.
    void embeddedLoginUnavailable();
    // Whether a sign-in runs on the system surface (the browser) now: only then may a zk4vpn://login
    // link answer it.
    [[nodiscard]] bool browserSignInPending() const;

    // --- links from outside ---
    // A zk4vpn://login link's token or end. Any program can open such a link, so it is taken only while
    // a sign-in runs in the browser, once per sign-in address; otherwise logged and dropped.
    void deliverLoginToken(const QString &token, const std::optional<QString> &stepupTx);
    void deliverLoginEnd(const QString &end);
    static void linkTokenReply(const RpcOutcome &outcome);
    void approveLink(const QString &link);
    void approveLinkReply(const RpcOutcome &outcome);

    // --- server trust and credentials forms ---
    void probeServer(bool changed);
    [[nodiscard]] std::optional<TrustAsk> trustTarget(const std::optional<NetworkRecord> &network) const;
    void probeReply(const RpcOutcome &outcome, const TrustAsk &target);
    // The trust pane's trust button: sends "networks.trust_manual" for a whole SHA-256 fingerprint only.
    // One request at a time: trustBusy while it is out; a reply that comes after the user gave up (or
    // for an earlier request) connects nothing.
    void trustServer();
    void trustReply(const RpcOutcome &outcome, quint64 request);
    [[nodiscard]] bool trustBusy() const { return m_trustBusy; }
    void submitForm();
    void formReply(const RpcOutcome &outcome);
    void autoFormReply(const RpcOutcome &outcome, const FormAsk &form,
                       const QHash<QString, QString> &answers);

    // --- enrolment (app_model_enroll.cpp) ---
    void continueEnroll();
    void pasteEnrollLink();
    void importEnrollFile();
    // The chosen file's text becomes the input and the enrolment starts; an unreadable file is
    // reported on the pane.
    void enrollFileChosen(const QString &path);
    // An exported network or invitation file handed to the program (the command line, a later launch):
    // the enrolment pane opens with its text and waits for the user, as a pasted input does.
    // Both read the file on a worker and go on on the main thread.
    void openEnrollFile(const QString &path);
    void startEnroll();
    void manualParsed(const RpcOutcome &outcome, const QJsonObject &local);
    void enrollStarted(const RpcOutcome &outcome, const QString &sent);
    void confirmEnrollClicked();
    void confirmEnroll();
    void enrollConfirmed(const RpcOutcome &outcome);
    // A refused enrolment request: logged, and its code explained on the enrolment pane.
    void enrollFailed(const RpcError &error);
    void cancelEnroll();
    void finishEnroll(const QString &networkID);
    // Disconnects, then confirms the pending enrolment once the service is "disconnected".
    void disconnectThenConfirmEnroll();
    // An invitation web link handed to the program from outside: false for any other link. An
    // invitation opens the enrolment pane with its canonical text and waits for the user.
    bool openInvitationLink(const QUrl &url);

    // --- manual networks (app_model_manual.cpp) ---
    // The pane's binding: writes one field of the draft and publishes; leaving IKEv2 turns a
    // pre-shared key method back into "password".
    void setManualField(QString ManualDraft::*field, const QString &value);
    [[nodiscard]] bool manualDraftValid() const;
    [[nodiscard]] static bool manualDraftValid(const ManualDraft &draft);
    // The port as the service gets it: the typed number, else the protocol's default; none when the
    // text is not a port (1-65535).
    [[nodiscard]] static std::optional<int> manualPort(const ManualDraft &draft);
    void chooseCertificate();
    void saveManualNetwork();
    void manualSaved(const RpcOutcome &outcome);
    void exportManualNetwork();
    void manualExported(const RpcOutcome &outcome);

    // --- preferences and diagnostics (app_model_preferences.cpp) ---
    void setAutostart(bool on);
    void setTheme(const QString &theme);
    // The settings pane's notifications switch: stored in ui.json, then the change is published.
    void setNotifications(bool on);
    // The settings pane's language picker: stored in ui.json, then the language switches (its change
    // callback publishes).
    void pickLanguage(const QString &code);
    [[nodiscard]] QString versionLine() const;
    void saveDiagnostics();
    void collectDiagnostics(const QString &destination);
    // The note of a finished package (saved or failed), on the main thread.
    void diagnosticsFinished(const QString &note);

    // --- network flyout: adding a network ---
    // Opens the enrolment pane with a link (empty: the user types one); the enrolment itself waits for
    // the user's continue.
    void openEnroll(const QString &link);

    // --- pane navigation ---
    // The header's back step: the first rule that applies to the pane on screen.
    void goBack();
    void openHistoryItem(const HistoryItem &item, Pane from);
    void declineTrust();
    void cancelForm();
    void cancelLogin();
    void openManual();
    void openAuthenticator();
    // The tab bar's connection and settings tabs (the settings tab also asks for the settings).
    void showStatusTab();
    void showSettingsTab();
    [[nodiscard]] bool showsEmbeddedSignIn() const;
    // The desktop's colour scheme given at construction (may be null); the panel follows its changes.
    [[nodiscard]] const ColorScheme *colorScheme() const { return m_scheme; }

    // --- history ---
    // Sends "history.get" for the network in view. Only the reply to the latest request is applied.
    void loadHistory();
    [[nodiscard]] HistoryItems historyForProfile() const;
    [[nodiscard]] std::optional<QString> currentTunnelMode() const;
    [[nodiscard]] QString protocolShortLabel() const;
    // The history pane's export: asks fileDialogs where to save (nothing happens without it or when
    // the user cancels), then writes the CSV of the last loaded events (the review fixture's in review
    // mode) there with writeHistoryExport.
    FileDialogs *fileDialogs = nullptr;
    void exportHistory();
    // Writes historyCSV(events) to `path` through a file beside it that replaces the target only once
    // it is complete, so a failed write leaves an earlier file as it was. Logs the outcome; a failure
    // also sets historyExportError (the pane shows it), a success clears it. Publishes either way.
    bool writeHistoryExport(const QString &path, const QJsonArray &events);
    [[nodiscard]] QString historyExportError() const { return m_historyExportError; }
    // The export's suggested file name: "zk4-veyra-history-" + local "yyyyMMdd-HHmm" of `at` + ".csv".
    [[nodiscard]] static QString historyExportName(const QDateTime &at);

    // --- program entry and review mode (app_model_review.cpp) ---
    // Fills the model from a review fixture instead of the service, for good: review mode on, serviceOk
    // as given, the fixture applied as a status snapshot, synthetic traffic for a connected fixture
    // without samples, then the fixture's "_" keys in their order; publishes once.
    void loadReview(const QJsonObject &fixture, bool serviceOk);
    // The review's 60 synthetic samples, 5 s apart, from five minutes to five seconds before `nowMs`.
    [[nodiscard]] static QList<Sample> syntheticTraffic(qint64 nowMs);
    // The screenshot mode's "--pane": puts the named pane (or history record) on screen without a log
    // line ("live" and "edit" go through openLiveSession and openEditNetwork); an unknown name, or a
    // record rule that finds nothing, changes nothing.
    void applyScreenshotPane(const QString &name);
    // The record a "history-…" pane name pictures, among `items` in their order; none for other names.
    [[nodiscard]] static std::optional<HistoryItem> screenshotRecord(const HistoryItems &items,
                                                                     const QString &name);
    // Shows the pane where a waiting sign-in card is answered: the authenticator for another device's
    // sign-in, else the status pane. Leaves a first enrolment alone (service up, no network yet).
    void showAuthenticatorIfCardWaits();

    // The line of a failed reply and its log line ("← method error code: message").
    [[nodiscard]] static QString replyErrorText(const RpcError &error);
    [[nodiscard]] static QString failureLogLine(const QString &method, const RpcError &error);

Q_SIGNALS:
    void changed();
    // A second of the cards model's tick that changed nothing but the time: for the views that show a
    // card's countdown, so the rest of the panel is not drawn again each second.
    void cardsSecond();

private:
    using EnrollFileRead =
        std::function<void(AppModel *, const std::optional<QString> &text, const QString &why)>;
    void readEnrollFileAway(const QString &path, EnrollFileRead then);
    void enrollFileRead(const std::optional<QString> &text, const QString &why);
    // A certificate save reads and opens its PKCS#12 file on a worker, then sends or shows the error.
    void checkCertificateAway(QJsonObject params, const QString &path, const QString &passphrase);
    void certificateChecked(QJsonObject params, const QString &passphrase,
                            const std::optional<QByteArray> &bytes);
    void sendManualNetwork(const QJsonObject &params);
    void networkFileRead(const std::optional<QString> &text, const QString &why);

    void publish();
    [[nodiscard]] static QDateTime now();
    [[nodiscard]] static MonotonicTime monotonicNow();
    [[nodiscard]] std::optional<NetworkRecord> networkInView() const;
    // Sends a request whose outcome is handled on the main thread while the model exists.
    void call(const QString &method, const QJsonObject &params,
              std::function<void(AppModel *, const RpcOutcome &)> onReply = {});
    void handleNotice(const QJsonObject &params);
    void handleForm(const QJsonObject &params);
    void showOrAnswerForm(FormAsk ask, const QString &error, const std::optional<QString> &remembered);
    void applyLastError(const QJsonObject &snapshot);
    void applyLoginURL();
    void applyPeek();
    void applyEditTarget();
    void historyLoaded(quint64 request, const QJsonArray &events, const HistoryItems &items);
    void clearLoginState();
    // The user acted again or the state moved on: an abandoned switch is no longer news. True when
    // one was shown (the caller publishes if it would not anyway).
    bool forgetAbandonedSwitch() { return std::exchange(m_switchAbandonedAt, std::nullopt).has_value(); }
    Q_SLOT void applicationStateChanged(Qt::ApplicationState state);

    RpcClient &m_rpc;
    // The keyring given at construction, reached only through its own thread; none: nothing is kept.
    std::unique_ptr<SecretQueue> m_keychain;
    // Counts the forms whose remembered password is being looked up: only the latest is shown.
    quint64 m_formLookups = 0;
    const ColorScheme *m_scheme;
    IKEv2Driver *m_ikev2 = nullptr;
    std::unique_ptr<IKEv2Parts> m_ikev2Parts;
    BiometricGate *m_gate = nullptr;
    CardsModel *m_cards = nullptr;

    ServiceSettings m_serviceSettings;
    QString m_announcedLoginURL;
    bool m_serviceOk = false;
    StatusSnapshot m_status;
    QString m_state = QStringLiteral("disconnected");
    QString m_decision = QStringLiteral("none");
    QString m_lastError;
    std::optional<QDateTime> m_lastErrorAt;
    QString m_diagNote;
    QString m_autostartError;
    std::optional<QDateTime> m_attemptPressed;
    QString m_loginURL;
    std::optional<QString> m_eventLoginSurface;
    bool m_loginReady = false;
    bool m_loginInSystemWindow = false;
    bool m_embeddedLoginUnavailable = false; // why this sign-in runs on the system surface
    bool m_reviewLoginLive = false;
    QString m_captiveURL;
    bool m_killSwitchActive = false;
    bool m_otherVpnActive = false;
    HelloReply m_hello;
    std::optional<ClientUpdate> m_clientUpdate;
    bool m_uiRestart = false;
    QString m_orgName;
    QString m_brandTitle;
    QString m_logoSrc;
    bool m_enrolled = false;
    bool m_hwKey = false;
    QList<NetworkRecord> m_networks;
    bool m_netMenuOpen = false;
    QTimer m_pollTimer;
    QTimer *m_cardsTimer = nullptr;
    HistoryItems m_history;
    QJsonArray m_historyEvents;
    std::optional<QList<RecentRequestsRule::Entry>> m_reviewRecent;
    QString m_historyExportError;
    QString m_enrollInput;
    QString m_enrollErrorCode;
    QHash<QString, QString> m_usedEnrolLinks;
    QString m_enrollID;
    QString m_enrollTitle;
    QString m_enrollText;
    QString m_enrollError;
    ManualDraft m_manual;
    QString m_manualError;
    bool m_manualBusy = false;
    QString m_manualEditID;
    QString m_enrollOrg;
    QString m_enrollUser;
    QString m_enrollHost;
    QString m_enrollLogoSrc;
    std::optional<FormAsk> m_formAsk;
    bool m_loginRefused = false;
    std::optional<TrustAsk> m_trustAsk;
    Pane m_pane = Pane::status;
    Pane m_recordFrom = Pane::history;
    std::optional<HistoryItem> m_historyPick;
    bool m_sawLogin = false;
    std::optional<NetworkRecord> m_pendingSwitch;
    QList<Sample> m_samples;
    QTimer m_trafficTimer;
    std::optional<NetworkRecord> m_peek;
    QString m_alreadyAddedNote;
    QString m_lastProfileID;
    qint64 m_lastProfileVersion = 0;
    StatusOrder m_order;
    MonotonicTime m_snapshotAt;
    MonotonicTime m_stepSince;
    bool m_askingAgain = false;
    bool m_reviewMode = false;
    std::optional<NetworkRecord> m_editTarget;
    QString m_editName;
    QString m_editError;
    bool m_editBusy = false;
    QString m_pageStep;
    bool m_approveKnown = false;
    qint64 m_approveWait = 0;
    std::optional<MonotonicTime> m_mainClickAt; // none: the distant past
    QString m_mainClickTitle;
    QString m_lastLocalCard;
    bool m_tokenDelivered = false;
    bool m_trustBusy = false;
    quint64 m_trustRequest = 0;
    // The sign-in address a zk4vpn://login link already answered; a second link for it is dropped.
    QString m_linkAnsweredFor;
    ReturnAddress *m_returnAddress = nullptr;

    // The outstanding status request with a time-out: its number and when it was sent. A reply or a
    // time-out for another number is ignored (the request's shared done flag).
    quint64 m_askNumber = 0;
    MonotonicTime m_askSentAt;
    QTimer m_askTimer;
    // The number of the latest "history.get"; older replies are dropped.
    quint64 m_historyRequest = 0;
    quint64 m_historyShown = 0; // the request whose reply the history is

    // Connect and network management: the switches waiting for the service to disconnect.
    struct DisconnectWait {
        QString what; // for the log line
        int checks = 0;
        std::function<void()> act;
        std::function<void()> abandoned; // tells the user, in the words of what was waiting
    };
    QList<DisconnectWait> m_disconnectWaits;
    std::optional<QDateTime> m_switchAbandonedAt;
    void disconnectThen(const QString &what, std::function<void()> act, std::function<void()> abandoned);
    // Clears what an editor of manual networks must not keep: the typed key and certificate password.
    void forgetManualSecrets();
    QTimer *m_disconnectWaitTimer = nullptr;
};

[[nodiscard]] QString paneName(AppModel::Pane pane);

// "disconnected" and "trusted_network": connect is allowed only from them.
[[nodiscard]] const QStringList &idleStates();
// "posture_checking", "authenticating", "connecting", "disconnecting", "reconnecting".
[[nodiscard]] bool isTransitionalState(const QString &state);

// The UI theme "dark" or "light", else the desktop's preference (light without a scheme source).
[[nodiscard]] bool isDarkAppearance(const ColorScheme *scheme);
