/*
 * Holds what the views show of the service: its link, the tunnel state, the settings and the
 * current error, and announces most changes through publish. Replies and events from the RPC
 * client are passed on through onMain with a guarded pointer to the model. While connected, a
 * status poll keeps the state fresh; in a transitional state a watchdog on the shared second tick
 * looks for silence, asks again with a timeout and ends in an error card when no answer comes. The
 * hooks for making keys and IKEv2 parts must be set before start, which creates the objects that
 * use them.
 */
#include "model/app_model.h"

#include "approvals/biometric_gate.h"
#include "approvals/cards_model.h"
#include "approvals/secure_enclave_approval_key.h"
#include "model/error_message.h"
#include "model/main_thread.h"
#include "model/manual_secret.h"
#include "model/poll_round.h"
#include "platform/biometric_reader.h"
#include "platform/color_scheme.h"
#include "platform/secret_queue.h"
#include "support/clock.h"
#include "support/localization.h"
#include "support/second_tick.h"
#include "support/ui_log.h"
#include "support/ui_settings.h"
#include "tunnel/ikev2_driver.h"

#include <QCoreApplication>
#include <QJsonDocument>

namespace {

// Both polls start on the second with the same interval: the other one is due within this of the first,
// or a second or more later.
constexpr std::chrono::milliseconds kSameMoment{100};

// An inactive timer reports a remaining time of -1, which would pass the comparison, so isActive
// comes first. An overdue timer reports 0 and counts as due.
bool dueNow(const QTimer &timer) {
    return timer.isActive() && timer.remainingTime() <= kSameMoment.count();
}

const QStringList kIdleStates{QStringLiteral("disconnected"), QStringLiteral("trusted_network")};
// The states the watchdog guards, and the ones in which a lost link turns into an error card.
const QStringList kTransitionalStates{QStringLiteral("posture_checking"), QStringLiteral("authenticating"),
                                      QStringLiteral("connecting"), QStringLiteral("disconnecting"),
                                      QStringLiteral("reconnecting")};

// A hello value of any JSON type as the log prints it.
QString helloValueText(const QJsonValue &value) {
    if (value.isString()) return value.toString();
    // Seventeen significant digits identify a double exactly: 3 prints as 3, and 0.1 as
    // 0.10000000000000001.
    if (value.isDouble()) return QString::number(value.toDouble(), 'g', 17);
    if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    // Both null and undefined end here, so a caller that wants to tell a missing value apart must
    // test for it first.
    return QStringLiteral("null");
}

} // namespace

const QStringList &idleStates() {
    return kIdleStates;
}

bool isTransitionalState(const QString &state) {
    return kTransitionalStates.contains(state);
}

QString paneName(AppModel::Pane pane) {
    switch (pane) {
    case AppModel::Pane::status:
        return QStringLiteral("status");
    case AppModel::Pane::history:
        return QStringLiteral("history");
    case AppModel::Pane::historyItem:
        return QStringLiteral("history item");
    case AppModel::Pane::enroll:
        return QStringLiteral("enroll");
    case AppModel::Pane::manual:
        return QStringLiteral("manual");
    case AppModel::Pane::editNetwork:
        return QStringLiteral("edit network");
    case AppModel::Pane::trust:
        return QStringLiteral("trust");
    case AppModel::Pane::login:
        return QStringLiteral("login");
    case AppModel::Pane::authenticator:
        return QStringLiteral("authenticator");
    case AppModel::Pane::settings:
        return QStringLiteral("settings");
    }
    // The switch has no default, so a compiler can warn when a new pane is left without a name.
    return {};
}

// An explicit dark or light setting wins over the system. Any other value follows the scheme, and
// without a scheme the answer is light.
bool isDarkAppearance(const ColorScheme *scheme) {
    const QString theme = UiSettings::shared().theme;
    if (theme == QLatin1String("dark")) return true;
    if (theme == QLatin1String("light")) return false;
    return scheme && scheme->prefersDark();
}

AppModel::AppModel(RpcClient &rpc, SecretStore *secrets, const ColorScheme *scheme, QObject *parent)
    : QObject(parent)
    , m_rpc(rpc)
    , m_keychain(secrets ? std::make_unique<SecretQueue>(*secrets) : nullptr)
    , m_scheme(scheme)
    , m_snapshotAt(monotonicNow())
    , m_stepSince(m_snapshotAt) {
    secret = [this](const QString &networkID, std::function<void(std::optional<QString>)> found) {
        // Without a store the callback runs at once, inside this call, with nothing found.
        if (!m_keychain) {
            found(std::nullopt);
            return;
        }
        m_keychain->ask<std::optional<QString>>(
            [networkID](SecretStore &store) { return readManualSecret(store, networkID); }, this,
            std::move(found));
    };
    localBiometricReader = [] { return hasBiometricReader(); };

    // The watchdog shares the program's one-second tick with the session clock.
    QObject::connect(&SecondTick::shared(), &SecondTick::ticked, this, [this] {
        // The shared tick may be running for another holder, so the model checks its own hold
        // before it acts.
        if (watchdogRunning()) watchdogTick();
    });
    // The two 5 s polls land just past a whole second, with the second tick: a shown panel wakes once
    // for the clock and both polls. Each shot sets the next.
    for (QTimer *poll : {&m_pollTimer, &m_trafficTimer}) {
        poll->setSingleShot(true);
        // A coarse timer may be off by 5 percent, 250 ms on a 5 s poll. That is more than
        // kSameMoment, and the two polls would miss each other.
        poll->setTimerType(Qt::PreciseTimer);
    }
    QObject::connect(&m_pollTimer, &QTimer::timeout, this, [this] {
        // Whichever timer fires first takes the other one along if it is due as well; otherwise it
        // polls alone and sets only its own next shot.
        if (dueNow(m_trafficTimer)) {
            pollRound();
            return;
        }
        pollTick();
        startOnTheSecond(m_pollTimer, kStatusPollInterval);
    });
    QObject::connect(&m_trafficTimer, &QTimer::timeout, this, [this] {
        if (dueNow(m_pollTimer)) {
            pollRound();
            return;
        }
        trafficPollTick();
        startOnTheSecond(m_trafficTimer, kTrafficPollInterval);
    });
    m_askTimer.setSingleShot(true);
    m_askTimer.setInterval(kStatusAnswerTimeout);
    QObject::connect(&m_askTimer, &QTimer::timeout, this, &AppModel::checkStatusTimeout);
}

AppModel::~AppModel() = default;

void AppModel::start() {
    const QPointer<AppModel> weak(this);
    m_rpc.onConnectionChange = [weak](bool up) {
        onMain(weak, [up](AppModel *m) { m->serviceConnectionChanged(up); });
    };
    // Each event stays held until the main thread has handled it, so a flood waits in the socket.
    m_rpc.onEvent = [weak, rpc = &m_rpc](const QString &name, const QJsonObject &params) {
        onMain(weak, [name, params, hold = rpc->holdEvent()](AppModel *m) { m->handleEvent(name, params); });
    };
    // This creates the cards model, and the ikev2 call below creates the driver, so both exist
    // from here on with their callbacks set.
    CardsModel &cardsModel = cards();
    cardsModel.onChange = [weak] {
        if (weak) weak->publish();
    };
    cardsModel.onSecond = [weak] {
        if (weak) Q_EMIT weak->cardsSecond();
    };
    cardsModel.connected = [weak] { return weak && weak->m_state == QLatin1String("connected"); };
    // The requester gets an answer even when the model is gone: `done` is then called with false,
    // so it does not wait for ever.
    cardsModel.startSignIn = [weak](std::function<void(bool)> done) {
        if (weak)
            weak->signInForApprovalKey(std::move(done));
        else if (done)
            done(false);
    };
    // Every view and the tray item draw their texts again in the new language.
    setLanguageChangeCallback([weak] {
        if (weak) weak->publish();
    });
    ikev2().onMeasured = [weak] {
        if (weak) weak->publish();
    };
    // Comes last, so that the first connection change or event already finds its handler.
    m_rpc.start();
}

// Created on first use and owned by the model as its QObject parent. makeCardsKey is read only at
// that moment; setting it later has no effect.
CardsModel &AppModel::cards() {
    if (!m_cards) {
        std::unique_ptr<ApprovalKeyProvider> key =
            makeCardsKey ? makeCardsKey() : std::make_unique<SecureEnclaveApprovalKey>();
        m_cards = new CardsModel(m_rpc, std::move(key), orgNameProvider(), this);
        m_cards->errorText = [](const QString &code) { return errorMessage(code, QString()); };
    }
    return *m_cards;
}

// Created on first use like the cards model, but with a key object of its own that makeCardsKey
// does not replace.
BiometricGate &AppModel::gate() {
    if (!m_gate) {
        const QPointer<AppModel> weak(this);
        m_gate = new BiometricGate(
            m_rpc, std::make_unique<SecureEnclaveApprovalKey>(),
            [weak] {
                if (weak) weak->publish();
            },
            orgNameProvider(), this);
    }
    return *m_gate;
}

// The parts are copied, and ikev2 reads the copy once, when it makes the driver. A call after
// start therefore changes nothing.
void AppModel::setIKEv2Parts(const IKEv2Parts &parts) {
    m_ikev2Parts = std::make_unique<IKEv2Parts>(parts);
}

IKEv2Driver &AppModel::ikev2() {
    if (!m_ikev2) m_ikev2 = new IKEv2Driver(m_rpc, m_ikev2Parts ? *m_ikev2Parts : IKEv2Parts{}, this);
    return *m_ikev2;
}

void AppModel::publish() {
    // Every change of the service link, the state or the review mode ends in a publish.
    updateWatchdog();
    // The watchdog is brought up to date first, so listeners already find it matching the new
    // state.
    Q_EMIT changed();
    if (onChange) onChange();
}

QDateTime AppModel::now() {
    return Clock::current().now();
}

MonotonicTime AppModel::monotonicNow() {
    return Clock::current().monotonic();
}

void AppModel::setPane(Pane pane) {
    if (m_pane == pane) return;
    m_pane = pane;
    // The pane plays no part in the watchdog, so only the signal goes out; onChange is not called.
    Q_EMIT changed();
}

void AppModel::setNetMenuOpen(bool open) {
    if (m_netMenuOpen == open) return;
    m_netMenuOpen = open;
    Q_EMIT changed();
}

void AppModel::setEnrollError(const QString &code, const QString &line) {
    m_enrollErrorCode = code;
    m_enrollError = line;
    publish();
}

void AppModel::setFormValue(const QString &field, const QString &value) {
    // Input that arrives when no form is open is dropped without a publish.
    if (!m_formAsk) return;
    m_formAsk->values.insert(field, value);
    publish();
}

void AppModel::setFormRemember(bool remember) {
    if (!m_formAsk) return;
    m_formAsk->remember = remember;
    publish();
}

// Without onReply the request goes out with no completion. Otherwise the outcome is copied into
// the closure, because the reference need not outlive the RPC callback while the handler may run
// later.
void AppModel::call(const QString &method, const QJsonObject &params,
                    std::function<void(AppModel *, const RpcOutcome &)> onReply) {
    if (!onReply) {
        m_rpc.call(method, params);
        return;
    }
    const QPointer<AppModel> weak(this);
    m_rpc.call(method, params, [weak, onReply = std::move(onReply)](const RpcOutcome &outcome) {
        onMain(weak, [onReply, outcome](AppModel *m) { onReply(m, outcome); });
    });
}

QString AppModel::replyErrorText(const RpcError &error) {
    // An error without a code reads "SVC-ERROR", a dash and the message.
    return error.zk4Code.value_or(QStringLiteral("SVC-ERROR")) + QStringLiteral(" \u2014 ") + error.message;
}

QString AppModel::failureLogLine(const QString &method, const RpcError &error) {
    return QStringLiteral("\u2190 ") + method + QStringLiteral(" error ") +
           logSafe(error.zk4Code.value_or(QString())) + QStringLiteral(": ") + logSafe(error.message);
}

// --- service link ---

void AppModel::serviceConnectionChanged(bool up) {
    // In review mode link changes are ignored entirely: m_serviceOk and m_hello keep their values
    // and no timer is touched.
    if (m_reviewMode) return;
    m_serviceOk = up;
    m_hello = up ? m_rpc.hello() : HelloReply();
    if (!up) {
        uiLog(QStringLiteral("rpc"), QStringLiteral("service connection lost"));
        // The watchdog needs the link, so without this a step cut off here would stay on screen
        // with nothing to end it. Settled states such as connected are kept.
        if (isTransitionalState(m_state)) showNotResponding(QStringLiteral("service connection closed"));
    } else {
        const QJsonValue restart = m_hello.value(QStringLiteral("ui_restart"));
        // A missing value or one that is not a boolean counts as false. Losing the link leaves the
        // last value in place.
        m_uiRestart = restart.isBool() && restart.toBool();
        const QJsonValue version = m_hello.value(QStringLiteral("service_version"));
        const QJsonValue platform = m_hello.value(QStringLiteral("platform"));
        uiLog(QStringLiteral("rpc"),
              QStringLiteral("hello ok: ") +
                  (version.isUndefined() ? QStringLiteral("?") : logSafe(helloValueText(version))) +
                  QStringLiteral(" ") +
                  (platform.isUndefined() ? QString() : logSafe(helloValueText(platform))) +
                  QStringLiteral(" ui_restart=") +
                  (m_uiRestart ? QStringLiteral("true") : QStringLiteral("false")));
        // Changes made while the link was down may have gone unseen, so status, settings, cards
        // and approval key are asked for afresh.
        call(QStringLiteral("status"), {}, [](AppModel *m, const RpcOutcome &out) { m->statusReply(out); });
        call(QStringLiteral("settings.get"), {},
             [](AppModel *m, const RpcOutcome &out) { m->settingsReply(out); });
        cards().refresh(true);
        m_rpc.call(QStringLiteral("approval_key.status"), {}, cards().approvalStatusCompletion());
    }
    restartTimers();
    publish();
}

// Must run after the state or the link has changed, since it reads both. The status poll runs only
// while connected, and the watchdog covers the transitional states. The traffic timer is not
// touched here.
void AppModel::restartTimers() {
    m_pollTimer.stop();
    updateWatchdog();
    if (m_serviceOk && m_state == QLatin1String("connected"))
        startOnTheSecond(m_pollTimer, kStatusPollInterval);
}

void AppModel::startOnTheSecond(QTimer &timer, std::chrono::milliseconds interval) {
    // The delay is worked out from the wall clock for every shot, so the lateness of one shot does
    // not add up over the next ones.
    timer.start(SecondTick::delayOnTheSecond(Clock::current().nowMs(), interval));
}

bool AppModel::watchdogNeeded() const {
    return m_serviceOk && !m_reviewMode && isTransitionalState(m_state);
}

bool AppModel::watchdogRunning() const {
    // The hold on the tick is itself the running flag, so there is no second one to keep in step.
    return SecondTick::shared().isHeldBy(this);
}

// Runs on every publish, so hold and release are often repeated with nothing changed.
void AppModel::updateWatchdog() {
    if (watchdogNeeded())
        SecondTick::shared().hold(this);
    else
        SecondTick::shared().release(this);
}

void AppModel::pollTick(const std::shared_ptr<PollRound> &round) {
    if (m_reviewMode) return;
    if (!round) {
        call(QStringLiteral("status"), {}, [](AppModel *m, const RpcOutcome &out) { m->statusReply(out); });
        return;
    }
    // In a round the reply is handed to the round, not applied here, so that it can be handled
    // together with the traffic reply.
    m_rpc.call(QStringLiteral("status"), {}, [round](const RpcOutcome &outcome) {
        round->add([outcome](AppModel *m) { m->statusReply(outcome); });
    });
}

void AppModel::pollRound() {
    // One timer has just fired and the other is due within 100 ms; stopping both keeps the second
    // from polling again.
    m_pollTimer.stop();
    m_trafficTimer.stop();
    // In review mode pollTick returns without a request, so the round expects one part, not two.
    const auto round = std::make_shared<PollRound>(QPointer<AppModel>(this), m_reviewMode ? 1 : 2);
    pollTick(round);
    trafficPollTick(round);
    startOnTheSecond(m_pollTimer, kStatusPollInterval);
    startOnTheSecond(m_trafficTimer, kTrafficPollInterval);
}

void AppModel::watchdogTick() {
    // While a question is open no other may start: a new one each second would restart the answer
    // timeout, and it would never run out.
    if (m_askingAgain || !isTransitionalState(m_state) || !m_serviceOk || m_reviewMode) return;
    const MonotonicTime at = monotonicNow();
    const qint64 inStateMs = m_stepSince.msecsTo(at);
    // Disconnecting is limited by the total time in the state, even if news keeps coming. The
    // other states are judged below by the time since the last news. Both use the monotonic clock,
    // so setting the system time has no effect.
    if (m_state == QLatin1String("disconnecting") &&
        inStateMs >= std::chrono::milliseconds(kNotRespondingAfter).count()) {
        showNotResponding(QStringLiteral("still disconnecting after ") + QString::number(inStateMs / 1000) +
                          QStringLiteral(" s"));
        return;
    }
    const std::chrono::seconds limit = stepLimit(m_state);
    const qint64 quietMs = m_snapshotAt.msecsTo(at);
    // A limit of 0 means the state may stay quiet for as long as it likes.
    if (limit.count() != 0 && quietMs >= std::chrono::milliseconds(limit).count()) {
        uiLog(QStringLiteral("ui"), QStringLiteral("no state news for ") + QString::number(quietMs / 1000) +
                                        QStringLiteral(" s in ") + logSafe(m_state) +
                                        QStringLiteral(": asking the service again"));
        askStatusWithTimeout();
    }
}

void AppModel::askStatusWithTimeout() {
    m_askingAgain = true;
    const quint64 number = ++m_askNumber;
    m_askSentAt = monotonicNow();
    m_askTimer.start();
    call(QStringLiteral("status"), {}, [number](AppModel *m, const RpcOutcome &outcome) {
        // A late reply must not settle a newer question. If question 1 times out and Try again
        // sends question 2, the reply to 1 finds m_askNumber at 2 and is dropped; a reply after
        // the timeout with no new question finds m_askingAgain false.
        if (!m->m_askingAgain || m->m_askNumber != number) return;
        m->m_askTimer.stop();
        m->m_askingAgain = false;
        if (const RpcError *error = rpcError(outcome)) {
            m->showNotResponding(QStringLiteral("status: ") + logSafe(error->message));
            return;
        }
        const QJsonValue value = std::get<QJsonValue>(outcome);
        if (value.isObject()) m->applyStatus(value.toObject());
        // Even a reply that is no object shows that the service answers, so the quiet time starts
        // again.
        m->m_snapshotAt = monotonicNow();
    });
}

void AppModel::checkStatusTimeout() {
    if (!m_askingAgain) return;
    const qint64 waitedMs = m_askSentAt.msecsTo(monotonicNow());
    // Starting the timer with a value also changes its interval, so a later question may see a
    // first shot that is too early. This check then waits out the rest: 100 ms short of the limit
    // means another 100 ms.
    if (waitedMs < std::chrono::milliseconds(kStatusAnswerTimeout).count()) {
        // The timer fired before the clock says the time is up: look again then.
        m_askTimer.start(std::chrono::milliseconds(kStatusAnswerTimeout).count() - waitedMs);
        return;
    }
    m_askTimer.stop();
    m_askingAgain = false;
    showNotResponding(
        QStringLiteral("status: no answer within ") +
        QString::number(std::chrono::duration_cast<std::chrono::seconds>(kStatusAnswerTimeout).count()) +
        QStringLiteral(" s"));
}

void AppModel::showNotResponding(const QString &reason) {
    uiLog(QStringLiteral("ui"), QStringLiteral("service not responding (") + reason +
                                    QStringLiteral("): error card instead of the spinner"));
    // The model leaves the transitional state on its own, without word from the service. This must
    // come before restartTimers and publish, which release the watchdog because of it.
    m_state = QStringLiteral("disconnected");
    forgetAbandonedSwitch();
    m_stepSince = monotonicNow();
    m_snapshotAt = m_stepSince;
    // The same form as in replyErrorText, code and dash, with the message left empty.
    m_lastError = QStringLiteral("SVC-NOT-RESPONDING \u2014 ");
    m_lastErrorAt = now();
    restartTimers();
    publish();
}

void AppModel::retryNotResponding() {
    uiLog(QStringLiteral("ui"), QStringLiteral("not responding: Try again clicked"));
    m_lastError.clear();
    m_lastErrorAt.reset();
    // Publishing before the question takes the error away at once. The state is still
    // disconnected, so the watchdog does not cover this wait; the answer timeout does, and it
    // brings the error back.
    publish();
    askStatusWithTimeout();
}

void AppModel::settingsReply(const RpcOutcome &outcome) {
    // An error or a reply that is no object keeps the settings received before.
    if (rpcError(outcome)) return;
    const QJsonValue value = std::get<QJsonValue>(outcome);
    if (!value.isObject()) return;
    m_serviceSettings = value.toObject();
    publish();
}

void AppModel::showAlreadyAddedNote() {
    const QString text = localized(QStringLiteral("label.network_already_added"));
    m_alreadyAddedNote = text;
    publish();
    QTimer::singleShot(kAlreadyAddedNoteLife, this, [this, text] { expireAlreadyAddedNote(text); });
}

void AppModel::expireAlreadyAddedNote(const QString &shown) {
    // Comparing the text keeps an old timer from clearing a note that has since been replaced by a
    // different one.
    if (m_alreadyAddedNote != shown || shown.isEmpty()) return;
    m_alreadyAddedNote.clear();
    publish();
}

void AppModel::ensureCardsTimer() {
    // Safe to repeat: a second call would otherwise add another timer and another activation
    // connection.
    if (m_cardsTimer) return;
    m_cardsTimer = new QTimer(this);
    m_cardsTimer->setInterval(kCardsRefreshInterval);
    QObject::connect(m_cardsTimer, &QTimer::timeout, this, &AppModel::cardsTick);
    m_cardsTimer->start();
    // The application object is a QGuiApplication in the program; this model links Qt Core only, so
    // the became-active notification is joined by name and is absent in a Core-only process.
    QCoreApplication *app = QCoreApplication::instance();
    // A connection by name is checked only at run time, so the signal is looked up first; a
    // missing one gives -1.
    if (app && app->metaObject()->indexOfSignal("applicationStateChanged(Qt::ApplicationState)") >= 0)
        QObject::connect(app, SIGNAL(applicationStateChanged(Qt::ApplicationState)), this,
                         SLOT(applicationStateChanged(Qt::ApplicationState)));
}

void AppModel::applicationStateChanged(Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) cardsTick();
}

void AppModel::cardsTick() {
    // Both the timer and the activation of the application come through here. Cards are refreshed
    // only while the authenticator pane is open in a key window; an unset hasKeyWindow counts as
    // no window.
    if (!m_serviceOk || m_reviewMode || m_pane != Pane::authenticator) return;
    if (hasKeyWindow && hasKeyWindow()) cards().refresh(false);
}

bool AppModel::isDarkAppearance() const {
    // The leading :: is needed, because inside the class the plain name finds this member and
    // hides the free function.
    return ::isDarkAppearance(m_scheme);
}
