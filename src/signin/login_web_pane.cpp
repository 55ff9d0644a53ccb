/*
 * Frames the embedded sign-in page between a hint line and two pills. The constructor builds the
 * frame once; after that two signals drive it: the model's change signal runs refresh(), which
 * sets texts and visibility, and LoginWeb's signal runs hostWeb(), which swaps the page's view.
 * The view is borrowed, so hostWeb() and the destructor both go through releaseWeb() to hand it
 * back.
 */
#include "signin/login_web_pane.h"

#include "approvals/cards_model.h"
#include "model/app_model.h"
#include "shell/card_panel_makers.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "signin/icon_pill.h"
#include "signin/login_web.h"
#include "support/localization.h"
#include "support/ui_log.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

LoginWebPane::LoginWebPane(AppModel &model, LoginWeb &web, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_web(web) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window); // `bg` under every edge
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(kPadding);
    stack->setSpacing(0);

    m_hint = new KitLabel(QString(), systemFont(kHintPx), &Theme::muted, this);
    m_hint->setWordWrap(true);
    m_hint->setContentsMargins(kHintInsetX, 0, kHintInsetX, kHintBelow);
    stack->addWidget(m_hint);

    // The card sits in a slot that carries the gap below it: hiding the slot takes away the card
    // and its 10 pixels together, since the column's own spacing is 0.
    m_ownCardSlot = new QWidget(this);
    auto *slot = new QVBoxLayout(m_ownCardSlot);
    slot->setContentsMargins(0, 0, 0, kCardBelow);
    m_ownCard = CardPanelMakers::ownCards(model, m_ownCardSlot);
    slot->addWidget(m_ownCard);
    stack->addWidget(m_ownCardSlot);

    m_host = new QWidget(this);
    m_host->setAutoFillBackground(true);
    m_host->setBackgroundRole(QPalette::Window);
    m_host->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *hostLayout = new QVBoxLayout(m_host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(m_host, 1);

    stack->addSpacing(kPillsAbove);
    auto *pills = new QHBoxLayout;
    const QString cancel = localized(QStringLiteral("btn.cancel"));
    m_cancel = new IconPill(
        IconPill::Icon::close, cancel, cancel,
        [this] {
            uiLog(QStringLiteral("ui"), QStringLiteral("login cancel"));
            m_model.cancelLogin();
        },
        this);
    pills->addWidget(m_cancel);
    pills->addStretch(1);
    const QString browser = localized(QStringLiteral("btn.sign_in"));
    m_external = new IconPill(
        IconPill::Icon::external, browser, browser, [this] { m_model.moveLoginToSystemWindow(); }, this);
    pills->addWidget(m_external);
    stack->addLayout(pills);

    QObject::connect(&m_model, &AppModel::changed, this, &LoginWebPane::refresh);
    QObject::connect(&m_web, &LoginWeb::webChanged, this, &LoginWebPane::hostWeb);
    // Both run once by hand, because a view or a model state that was there before the connections
    // sends no signal. They come last since they use the widgets made above.
    hostWeb();
    refresh();
}

LoginWebPane::~LoginWebPane() {
    releaseWeb();
}

// If another pane has hosted the view meanwhile, its parent is no longer m_host and it is left
// where it is; only the pointer is dropped.
void LoginWebPane::releaseWeb() {
    // The view is LoginWeb's: it must not go with the pane.
    if (m_hosted && m_hosted->parentWidget() == m_host) {
        // Without a parent the view counts as a window of its own, so it is hidden first.
        m_hosted->hide();
        m_hosted->setParent(nullptr);
    }
    m_hosted = nullptr;
}

void LoginWebPane::hostWeb() {
    QWidget *view = m_web.web();
    // A signal that brings the same view changes nothing, so the keyboard focus is not moved again
    // while the user types.
    if (view == m_hosted) return;
    releaseWeb();
    if (!view) return;
    m_hosted = view;
    view->setParent(m_host);
    m_host->layout()->addWidget(view);
    view->show();
    // Once per hosted view: the keyboard goes into the page's first field.
    const QPointer<QWidget> weak(view);
    // Runs from the event loop, after the current call is over. By then the view may be deleted or
    // replaced, hence the check; a deleted pane cancels the call, being the timer's context.
    QTimer::singleShot(0, this, [this, weak] {
        if (weak && weak == m_web.web()) m_web.focusFirstField();
    });
}

void LoginWebPane::refresh() {
    m_hint->setText(m_model.loginPageHint());
    m_ownCardSlot->setVisible(m_model.cards().hasOwnSignInCard());
    m_external->setVisible(m_model.pageStep().isEmpty());
}

QString LoginWebPane::hint() const {
    return m_hint->text();
}
