#pragma once

#include "approvals/card_entry.h"
#include "shell/theme.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QWidget>

class BusyIndicator;
class CardButton;
class CardView;
class CountdownRing;
class DigitEntry;
class KitLabel;
class OrgBadge;
class OutcomeBlock;
class QBoxLayout;
class ShrinkingLabel;
class SiteLabel;

// The rows of a sign-in card, top to bottom: who asks (organisation, question, requester, site), how long
// is left, notes, the prompt, the answer controls (digit entry, pick options, approve, reject and "not
// me"), the progress indicator while an answer is on its way, and the outcome once the card has ended.
// A row that does not apply is hidden and takes no space. The rows are made once and shown again at each
// rebuild, so the keyboard focus and the typed digits survive it.
class SignInLayout : public QWidget {
    Q_OBJECT
public:
    enum class Row {
        header,
        question,
        userApp,
        platformTime,
        body,
        site,
        countdown,
        escalation,
        location,
        assurance,
        prompt,
        digits,
        pick,
        message,
        approve,
        reject,
        progress,
        outcome,
    };

    static constexpr int kSpacing = 6;
    static constexpr int kHeaderSpacing = 8;
    static constexpr int kOrgFontPx = 12; // 12.5 points: sizes are whole pixels here
    static constexpr int kQuestionFontPx = 20;
    static constexpr int kQuestionAbove = 4;
    static constexpr int kSmallFontPx = 11;
    static constexpr int kCountdownAbove = 4;
    static constexpr int kRingSpacing = 6;
    static constexpr int kPromptFontPx = 12; // 12.5 points
    static constexpr int kPromptAbove = 8;
    static constexpr int kEntryPadY = 2;
    static constexpr int kMessageFontPx = 11; // 11.5 points
    static constexpr int kApproveAbove = 4;
    static constexpr int kRejectSpacing = 8;
    static constexpr int kProgressPadY = 6;
    struct ChipMetrics {
        QSize size;
        int fontPx;
        int spacing;
        Qt::Orientation stacking;
    };
    static constexpr ChipMetrics kSixChips{{150, 44}, 20, 8, Qt::Vertical};
    static constexpr ChipMetrics kTwoChips{{60, 60}, 22, 14, Qt::Horizontal};

    // The rows shown for the card at `now`, in order.
    [[nodiscard]] static QList<Row> rowsFor(const CardEntry &entry, const QDateTime &now);
    // The card's "policy" asks for the device's location: an object whose "loc" is the Bool true.
    [[nodiscard]] static bool asksLocation(const CardEntry &entry);
    // The prompt is in `ink` for a yes-or-no question and `muted` for every other kind.
    [[nodiscard]] static ThemeRole promptTint(const QString &kind);
    [[nodiscard]] static const ChipMetrics &chipMetricsFor(int digitCount) {
        return digitCount == 6 ? kSixChips : kTwoChips;
    }
    // The organisation the header names: the card's own, else (for this computer's own sign-in) ours,
    // else "label.your_org" when ours has no name.
    [[nodiscard]] static QString headerName(const CardEntry &entry, const QString &ownOrg);

    SignInLayout(CardView &card, QWidget *parent = nullptr);

    void refresh();

    [[nodiscard]] bool shows(Row row) const;
    [[nodiscard]] QWidget *rowWidget(Row row) const { return m_rows.value(int(row)); }
    [[nodiscard]] QString orgShown() const;
    [[nodiscard]] OrgBadge *badge() const { return m_badge; }
    [[nodiscard]] KitLabel *question() const { return m_question; }
    [[nodiscard]] KitLabel *userApp() const { return m_userApp; }
    [[nodiscard]] KitLabel *platformTime() const { return m_platformTime; }
    [[nodiscard]] KitLabel *body() const { return m_body; }
    [[nodiscard]] SiteLabel *site() const { return m_site; }
    [[nodiscard]] CountdownRing *ring() const { return m_ring; }
    [[nodiscard]] KitLabel *countdown() const { return m_countdown; }
    [[nodiscard]] KitLabel *prompt() const { return m_prompt; }
    [[nodiscard]] DigitEntry *digitEntry() const { return m_digits; }
    [[nodiscard]] QList<CardButton *> chips() const { return m_chips; }
    [[nodiscard]] KitLabel *message() const { return m_message; }
    [[nodiscard]] CardButton *approveButton() const { return m_approve; }
    [[nodiscard]] CardButton *rejectButton() const { return m_reject; }
    [[nodiscard]] CardButton *notMeButton() const { return m_notMe; }
    [[nodiscard]] BusyIndicator *progress() const { return m_progress; }
    [[nodiscard]] OutcomeBlock *outcome() const { return m_outcome; }

private:
    void addRow(Row row, QWidget *widget, Qt::Alignment alignment = {});
    void refreshTexts(const CardEntry &entry);
    void refreshAnswers(const CardEntry &entry);
    void refreshChips(const CardEntry &entry);
    void focusDigitsSoon();

    CardView &m_card;
    QList<QWidget *> m_rows;
    OrgBadge *m_badge;
    ShrinkingLabel *m_orgName;
    KitLabel *m_question;
    KitLabel *m_userApp;
    KitLabel *m_platformTime;
    KitLabel *m_body;
    SiteLabel *m_site;
    CountdownRing *m_ring;
    KitLabel *m_countdown;
    KitLabel *m_escalation;
    KitLabel *m_location;
    KitLabel *m_assurance;
    KitLabel *m_prompt;
    DigitEntry *m_digits;
    QWidget *m_chipBox;
    QBoxLayout *m_chipLayout;
    QList<CardButton *> m_chips;
    QStringList m_chipOptions;
    int m_chipDigits = 0;
    KitLabel *m_message;
    CardButton *m_approve;
    CardButton *m_reject;
    CardButton *m_notMe;
    BusyIndicator *m_progress;
    OutcomeBlock *m_outcome;
};
