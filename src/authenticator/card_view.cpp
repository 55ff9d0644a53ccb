#include "authenticator/card_view.h"

#include "approvals/cards_model.h"
#include "authenticator/reauth_layout.h"
#include "authenticator/sign_in_layout.h"
#include "model/app_model.h"

#include <QApplication>
#include <QVBoxLayout>

CardView::CardView(AppModel &model, CardEntryPtr entry, QWidget *parent)
    : Card(true, 0, parent)
    , m_model(model)
    , m_entry(std::move(entry)) {}

bool CardView::usesSignInLayout(const CardEntry &entry) {
    return entry.type() == QLatin1String("login");
}

void CardView::useLayout(bool signIn) {
    if (signIn ? m_signIn != nullptr : m_reauth != nullptr) return;
    // The service may change a card's type under the same id: the other layout replaces this one.
    // The old one may hold the control whose press led here: it goes on the next turn.
    for (QWidget *old : {static_cast<QWidget *>(m_signIn), static_cast<QWidget *>(m_reauth)}) {
        if (!old) continue;
        content()->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    m_signIn = nullptr;
    m_reauth = nullptr;
    if (signIn) {
        m_signIn = new SignInLayout(*this, this);
        addWidget(m_signIn);
    } else {
        m_reauth = new ReauthLayout(*this, this);
        addWidget(m_reauth);
    }
}

void CardView::showEntry(const CardEntryPtr &entry, const QDateTime &now) {
    m_entry = entry;
    m_now = now;
    useLayout(usesSignInLayout(*m_entry));
    if (m_signIn) m_signIn->refresh();
    if (m_reauth) m_reauth->refresh();
}

bool CardView::focusNextPrevChild(bool next) {
    // Qt moves the focus on from a widget it hides by asking that widget's ancestors for the next one.
    if (QWidget *focused = QApplication::focusWidget();
        focused && isAncestorOf(focused) && !focused->isVisible()) {
        setFocus(Qt::OtherFocusReason);
        return true;
    }
    return Card::focusNextPrevChild(next);
}

void CardView::decide(const QString &decision) {
    m_model.cards().answer(m_entry, decision, QString());
}

void CardView::pick(const QString &option) {
    m_model.cards().answer(m_entry, QStringLiteral("approve"), option);
}

void CardView::setTyped(const QString &text) {
    m_entry->typed = text;
    m_entry->cleanTyped();
    m_model.presentationChanged();
}

void CardView::toggleWhy() {
    m_entry->whyOpen = !m_entry->whyOpen;
    m_model.presentationChanged();
}

void CardView::openNotYou() {
    m_entry->notYouOpen = true;
    m_model.presentationChanged();
}

void CardView::dismiss() {
    m_model.cards().dismiss(m_entry);
}
