/*
 * Turns the model's state into one of four modes and draws one or two buttons from it. Each change
 * of the model runs refresh(), which stores the mode; a press then acts on that stored mode, so it
 * does what the button showed. Visibility needs both a mode other than none and the owner's
 * permission, and is worked out again when either is set.
 */
#include "shell/main_button.h"

#include "model/app_model.h"
#include "model/status_snapshot.h"
#include "shell/primary_button.h"
#include "support/clock.h"
#include "support/localization.h"
#include "support/ui_log.h"

#include <QVBoxLayout>

namespace {

// The states in which a press stops something: "connected" is titled as a disconnect, the others
// as a cancel.
const QStringList kStopStates{QStringLiteral("connected"), QStringLiteral("connecting"),
                              QStringLiteral("authenticating"), QStringLiteral("posture_checking"),
                              QStringLiteral("reconnecting")};

} // namespace

MainButton::MainButton(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_main(new PrimaryButton(QString(), PrimaryButton::Kind::primary, true, {}, this))
    , m_cancel(new PrimaryButton(localized(QStringLiteral("btn.cancel")), PrimaryButton::Kind::ghost, true,
                                 {}, this)) {
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kPairSpacing);
    stack->addWidget(m_main);
    stack->addWidget(m_cancel);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_main, &QAbstractButton::clicked, this, &MainButton::mainPressed);
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { m_model.clearPendingSwitch(); });
    connect(&m_model, &AppModel::changed, this, &MainButton::refresh);
    refresh();
}

// The order of the tests decides. A pending switch wins over everything, even a service that is
// down: "connected" with a switch pending gives switchPair, without one it gives stop.
// "connecting" with the service down gives none, because both later tests need the service.
MainButton::Mode MainButton::modeFor(const AppModel &model) {
    if (model.pendingSwitch()) return Mode::switchPair;
    if (model.serviceOk() && kStopStates.contains(model.state())) return Mode::stop;
    if (model.serviceOk() && model.hasUsableNetwork()) return Mode::connect;
    return Mode::none;
}

void MainButton::refresh() {
    m_mode = modeFor(m_model);
    const QString state = m_model.state();
    switch (m_mode) {
    case Mode::none:
        break;
    case Mode::switchPair:
        m_main->setText(localized(QStringLiteral("btn.switch_to"),
                                  {{QStringLiteral("org"), networkDisplayName(m_model.pendingSwitch())}}));
        m_main->setKind(PrimaryButton::Kind::primary);
        m_main->setEnabled(true);
        break;
    case Mode::stop:
        // Kept in a member because mainPressed() gives the guard this title, not one derived from
        // the state at the time of the press.
        m_stopTitle = state == QLatin1String("connected") ? localized(QStringLiteral("btn.disconnect"))
                                                          : localized(QStringLiteral("btn.cancel"));
        m_main->setText(m_stopTitle);
        m_main->setKind(PrimaryButton::Kind::secondary);
        m_main->setEnabled(true);
        break;
    case Mode::connect:
        m_main->setText(m_model.connectTitle());
        m_main->setKind(PrimaryButton::Kind::primary);
        // A usable network is enough to show the button, but not to enable it: the state must also
        // be idle, a required biometric check must be available and the selected network must not
        // be removed.
        m_main->setEnabled(idleStates().contains(state) && !m_model.biometricRequiredUnavailable() &&
                           !m_model.selectedNetworkRemoved());
        break;
    }
    m_cancel->setVisible(m_mode == Mode::switchPair);
    setVisible(m_allowed && m_mode != Mode::none);
}

// Works from the mode of the last refresh(); the model is not asked again here.
void MainButton::setAllowed(bool allowed) {
    m_allowed = allowed;
    setVisible(m_allowed && m_mode != Mode::none);
}

void MainButton::mainPressed() {
    switch (m_mode) {
    case Mode::none:
        return;
    case Mode::switchPair:
        uiLog(QStringLiteral("ui"), QStringLiteral("switch confirmed"));
        m_model.confirmSwitch();
        return;
    case Mode::stop:
        // A press the guard turns down ends here, before it is logged or reaches the model.
        if (!m_model.acceptMainClick(m_stopTitle, Clock::current().monotonic())) return;
        uiLog(QStringLiteral("ui"),
              QStringLiteral("disconnect clicked (state ") + logSafe(m_model.state()) + QStringLiteral(")"));
        m_model.disconnect();
        return;
    case Mode::connect:
        if (!m_model.acceptMainClick(m_model.connectTitle(), Clock::current().monotonic())) return;
        uiLog(QStringLiteral("ui"),
              QStringLiteral("connect clicked (state ") + logSafe(m_model.state()) + QStringLiteral(")"));
        m_model.connect();
        return;
    }
}
