/*
 * Keeps the tray icon, its tool tip and its menu in step with the model and passes menu choices
 * back to it or to the owner's callbacks. refresh() is the one path from model to screen: it
 * rewrites the texts and enabling on each call, but rebuilds the icon only when its key or tint
 * differs from the last one drawn. The tray host is watched apart from that, through
 * recheckTrayHost(), which reports changes by signal. Opening the menu asks the service for its
 * status, and the reply goes into the model rather than straight into the menu.
 */
#include "shell/status_item_controller.h"

#include "model/app_model.h"
#include "model/main_thread.h"
#include "platform/color_scheme.h"
#include "shell/branding_logo.h"
#include "shell/status_icon.h"
#include "support/localization.h"
#include "support/ui_log.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

namespace {

const QString kTrayTag = QStringLiteral("tray");

bool stateIsOneOf(const QString &state, std::initializer_list<const char *> states) {
    for (const char *s : states)
        if (state == QLatin1String(s)) return true;
    return false;
}

} // namespace

StatusItemController::StatusItemController(AppModel &model, QObject *parent)
    : StatusItemController(
          model, [] { return QSystemTrayIcon::isSystemTrayAvailable(); }, parent) {}

StatusItemController::StatusItemController(AppModel &model, std::function<bool()> trayHost, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_trayHost(std::move(trayHost))
    , m_menu(std::make_unique<QMenu>())
    , m_item(std::make_unique<QSystemTrayIcon>()) {
    // The menu is the parent of the actions and deletes them, so the members are plain pointers
    // that live as long as m_menu.
    m_stateLine = new QAction(m_menu.get());
    m_connectItem = new QAction(m_menu.get());
    m_disconnectItem = new QAction(m_menu.get());
    m_showItem = new QAction(m_menu.get());
    m_quitItem = new QAction(m_menu.get());
    // The state line is there to be read; disabled, it can't be chosen.
    m_stateLine->setEnabled(false);
    m_quitItem->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    // QObject::connect is written in full because this class's own connect() hides the inherited
    // name.
    QObject::connect(m_connectItem, &QAction::triggered, this, [this] { connect(); });
    QObject::connect(m_disconnectItem, &QAction::triggered, this, [this] { disconnect(); });
    QObject::connect(m_showItem, &QAction::triggered, this, [this] { showWindow(); });
    QObject::connect(m_quitItem, &QAction::triggered, this, [this] { quit(); });
    QObject::connect(m_menu.get(), &QMenu::aboutToShow, this, [this] { menuWillOpen(); });

    m_menu->addAction(m_stateLine);
    m_menu->addSeparator();
    m_menu->addAction(m_connectItem);
    m_menu->addAction(m_disconnectItem);
    m_menu->addSeparator();
    m_menu->addAction(m_showItem);
    m_menu->addAction(m_quitItem);

    // Qt 6.4 has no colour-scheme query: the model's scheme follows the desktop's settings portal.
    if (const ColorScheme *scheme = m_model.colorScheme())
        QObject::connect(scheme, &ColorScheme::changed, this, &StatusItemController::refresh);

    // The first refresh comes before show(), so the item already has its icon, tool tip and titles
    // when it appears.
    refresh();
    // The starting answer is stored without a signal. An owner that needs it asks hasTrayHost();
    // later rechecks report only differences from it.
    m_lastTrayHost = hasTrayHost();
    // Shown whether or not a host is there now: the platform brings the icon up once one appears.
    m_item->show();
}

bool StatusItemController::darkDesktop() const {
    const ColorScheme *scheme = m_model.colorScheme();
    return scheme && scheme->prefersDark();
}

void StatusItemController::recheckTrayHost() {
    const bool present = hasTrayHost();
    if (present == m_lastTrayHost) return;
    // Stored before the signal goes out, so a slot that calls recheckTrayHost() again with the
    // same answer returns at once instead of signalling twice.
    m_lastTrayHost = present;
    uiLog(kTrayTag, present ? QStringLiteral("tray host appeared") : QStringLiteral("tray host gone"));
    Q_EMIT trayHostChanged(present);
}

// Defined here, where QMenu and QSystemTrayIcon are complete types; the header only declares them,
// and unique_ptr needs the full type to delete.
StatusItemController::~StatusItemController() = default;

// An empty function counts as no tray host.
bool StatusItemController::hasTrayHost() const {
    return m_trayHost && m_trayHost();
}

void StatusItemController::refresh() {
    const bool serviceOk = m_model.serviceOk();
    const QString state = m_model.state();
    // Without the service the model's headline gives way to the no-service text, in both the state
    // line and the tool tip.
    const QString stateText =
        serviceOk ? m_model.stateHeadline() : localized(QStringLiteral("state.no_service"));
    m_stateLine->setText(stateText);

    m_connectItem->setText(localized(QStringLiteral("btn.connect")));
    // Connect needs all of these at once: a reachable service, a usable network that has not been
    // removed, an idle state, and no required biometric check that is unavailable.
    m_connectItem->setEnabled(serviceOk && m_model.hasUsableNetwork() && idleStates().contains(state) &&
                              !m_model.biometricRequiredUnavailable() && !m_model.selectedNetworkRemoved());

    // The title depends on "connected" alone, so in an idle state the item reads as Cancel but is
    // disabled below.
    m_disconnectItem->setText(state == QLatin1String("connected")
                                  ? localized(QStringLiteral("btn.disconnect"))
                                  : localized(QStringLiteral("btn.cancel")));
    m_disconnectItem->setEnabled(serviceOk &&
                                 stateIsOneOf(state, {"connected", "connecting", "authenticating",
                                                      "posture_checking", "reconnecting"}));

    m_showItem->setText(localized(QStringLiteral("tray.show")));
    m_quitItem->setText(localized(QStringLiteral("btn.quit")));

    m_item->setToolTip(m_model.productTitle() + QStringLiteral(" — ") + stateText);

    const std::optional<QImage> &logo = logoImage();
    const QString mode = m_model.iconMode();
    const QString key = iconKey(mode, logo.has_value(), serviceOk);
    // A logo keeps its own colours; only the template symbol takes the desktop's ink.
    const QColor tint = logo ? QColor() : templateTint(darkDesktop());
    // With a logo the tint is the same invalid colour each time, so a flip between light and dark
    // leaves the icon alone; with a symbol the flip changes the tint and redraws it even though
    // the key stays "on".
    if (key == m_lastIcon && tint == m_lastTint) return;
    m_lastIcon = key;
    m_lastTint = tint;
    m_item->setIcon(menuBarIcon(logo, mode, serviceOk, tint));
    uiLog(kTrayTag, QStringLiteral("icon ") + mode + (logo ? QStringLiteral(" (branded)") : QString()));
}

// Decodes only when the branding text changes. The text is stored first and the result kept
// whatever it is, so a logo that can't be decoded is not tried again on every refresh. The
// reference points at the member and follows its next change.
const std::optional<QImage> &StatusItemController::logoImage() {
    const QString source = m_model.logoSrc();
    if (source != m_logoSource) {
        m_logoSource = source;
        m_logoImage = brandingLogo(source);
    }
    return m_logoImage;
}

void StatusItemController::connect() {
    uiLog(kTrayTag, QStringLiteral("tray connect"));
    m_model.connect();
}

void StatusItemController::disconnect() {
    uiLog(kTrayTag, QStringLiteral("tray disconnect"));
    m_model.disconnect();
}

void StatusItemController::showWindow() {
    uiLog(kTrayTag, QStringLiteral("tray show"));
    if (onShowWindow) onShowWindow();
}

void StatusItemController::quit() {
    uiLog(kTrayTag, QStringLiteral("tray quit"));
    if (onQuit) onQuit();
}

// The menu does not wait for the reply: it opens with the texts of the last refresh.
void StatusItemController::menuWillOpen() {
    if (!m_model.serviceOk() || m_model.reviewMode()) return;
    // The reply may arrive after the model is gone, so the callback holds a QPointer, which turns
    // null by then, rather than a reference.
    const QPointer<AppModel> weak(&m_model);
    m_model.rpc().call(QStringLiteral("status"), QJsonObject(), [weak](const RpcOutcome &outcome) {
        onMain(weak, [outcome](AppModel *model) { model->statusReply(outcome); });
    });
}
