#pragma once

#include <QWidget>

class AccentCard;
class AppModel;
class ApprovalKeySection;
class KitLabel;
class QVBoxLayout;
class RecentTimelineView;
class RowCard;

// The panel's authenticator tab, one scrolling column: the warning that the enrolment no longer allows
// approvals, the approval-key section, the error of a refused approval link, the waiting sign-in cards
// (or the empty state) and the timeline of recent requests. It holds no approval logic: it reads the
// cards model through the application model, redraws on every published change and calls the cards
// model's operations. Its only own state is whether the timeline is open and shows all entries, false
// for a new pane.
class AuthenticatorPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSectionSpacing = 6;
    static constexpr int kWarningPx = 14;
    static constexpr int kErrorPx = 13;
    static constexpr int kRefPx = 10;
    static constexpr int kEmptySymbolPt = 30;
    static constexpr int kEmptySpacing = 6;
    static constexpr int kEmptyInsetX = 12;
    static constexpr int kEmptyInsetY = 16;
    static constexpr int kTimelineInsetY = 2;

    // The enrolment warning shows for any cards state but exactly "ok".
    [[nodiscard]] static bool showsEnrolmentWarning(const QString &cardsState);

    explicit AuthenticatorPane(AppModel &model, QWidget *parent = nullptr);

    void refresh();

    [[nodiscard]] AccentCard *enrolmentWarning() const { return m_warning; }
    [[nodiscard]] ApprovalKeySection *keySection() const { return m_keys; }
    [[nodiscard]] AccentCard *errorCard() const { return m_error; }
    [[nodiscard]] QString errorText() const;
    [[nodiscard]] QString errorRef() const;
    [[nodiscard]] QWidget *cardsPanel() const { return m_cardsPanel; }
    [[nodiscard]] RowCard *emptyState() const { return m_empty; }
    [[nodiscard]] RecentTimelineView *timeline() const { return m_timeline; }
    [[nodiscard]] bool recentOpen() const { return m_recentOpen; }
    [[nodiscard]] bool recentAll() const { return m_recentAll; }

private:
    void placeCardsPanel(bool wanted);

    AppModel &m_model;
    QVBoxLayout *m_stack;
    AccentCard *m_warning;
    ApprovalKeySection *m_keys;
    AccentCard *m_error;
    KitLabel *m_errorText;
    KitLabel *m_errorRef;
    QWidget *m_cardsPanel = nullptr;
    RowCard *m_empty;
    RecentTimelineView *m_timeline;
    bool m_recentOpen = false;
    bool m_recentAll = false;
};
