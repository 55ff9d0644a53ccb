#pragma once

#include "approvals/card_entry.h"
#include "shell/card.h"

#include <QDateTime>

class AppModel;
class ReauthLayout;
class SignInLayout;

// One approval card, drawn from its CardEntry: a sign-in card ("login", compared exactly) in the sign-in
// layout, every other type in the layout of re-authentication, remediation and message cards. The view
// is made once per card and shown again at every rebuild of its panel, so its controls (and the keyboard
// focus, hover and typed digits in them) stay. It keeps no state of its own: what it writes (typed
// digits, the open sections) goes into the entry, followed by the model's change notice.
class CardView : public Card {
    Q_OBJECT
public:
    CardView(AppModel &model, CardEntryPtr entry, QWidget *parent = nullptr);

    [[nodiscard]] static bool usesSignInLayout(const CardEntry &entry);

    // Shows the entry (it may be a newer object for the same card) as of `now` on the service's clock.
    void showEntry(const CardEntryPtr &entry, const QDateTime &now);

    [[nodiscard]] const CardEntryPtr &entry() const { return m_entry; }
    [[nodiscard]] QDateTime now() const { return m_now; }
    [[nodiscard]] SignInLayout *signIn() const { return m_signIn; }
    [[nodiscard]] ReauthLayout *reauth() const { return m_reauth; }
    [[nodiscard]] AppModel &model() const { return m_model; }

    // --- the controls' actions ---
    // Answers with the decision and no value ("approve", "deny", "report", "remeasure", "ack").
    void decide(const QString &decision);
    // Approves with the picked option as the value.
    void pick(const QString &option);
    // The digit field's edit: stored, cleaned to the digits asked for, announced.
    void setTyped(const QString &text);
    void toggleWhy();
    void openNotYou();
    // Closes a finished card: it leaves every panel.
    void dismiss();

protected:
    // A control that goes away with the keyboard focus (an answer sent, a card ended) leaves the focus
    // on its card instead of handing it to the next card's controls, where a second Return would answer
    // a card the user never looked at.
    bool focusNextPrevChild(bool next) override;

private:
    void useLayout(bool signIn);

    AppModel &m_model;
    CardEntryPtr m_entry;
    QDateTime m_now;
    SignInLayout *m_signIn = nullptr;
    ReauthLayout *m_reauth = nullptr;
};
