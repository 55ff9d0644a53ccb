#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class CardsModel;
class Hairline;
class KitLabel;
class LinkButton;

// The approval-key section of the authenticator pane: whether this computer approves sign-ins with its
// own key, how that key is kept and confirmed, the buttons that set it up, renew it or turn it off, and
// the notes of the last key operation. It reads the cards model and calls its key operations; it holds
// no state of its own and follows the model through refresh().
class ApprovalKeySection : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 6;
    static constexpr int kBlockSpacing = 3;
    static constexpr int kInsetX = 12;
    static constexpr int kInsetY = 10;
    static constexpr int kButtonSpacing = 18;
    static constexpr int kButtonRowHeight = 44;

    // Which key buttons show. The row exists only while the key can be managed (no step running, the
    // service supports approval keys, this machine can keep one); then set-up without a usable key,
    // renew with a valid one, and turn-off whenever a key is registered, revoked or not.
    struct Buttons {
        bool setUp = false;
        bool renew = false;
        bool turnOff = false;
        [[nodiscard]] bool any() const { return setUp || renew || turnOff; }
        bool operator==(const Buttons &) const = default;
    };
    [[nodiscard]] static Buttons buttonsFor(bool busy, bool supported, bool storeAvailable, bool registered,
                                            bool revoked);
    [[nodiscard]] static Buttons buttonsFor(const CardsModel &cards);
    // The note rows, in order: an old service, the initial registration window, the last message, its
    // reference code; empty texts left out.
    [[nodiscard]] static QStringList notesFor(const CardsModel &cards);

    explicit ApprovalKeySection(CardsModel &cards, QWidget *parent = nullptr);

    void refresh();

    [[nodiscard]] QString stateLine() const;
    [[nodiscard]] QString methodLine() const;
    [[nodiscard]] QString protectionLine() const; // empty while hidden
    [[nodiscard]] QWidget *buttonRow() const { return m_buttonRow; }
    [[nodiscard]] LinkButton *setUpButton() const { return m_setUp; }
    [[nodiscard]] LinkButton *renewButton() const { return m_renew; }
    [[nodiscard]] LinkButton *turnOffButton() const { return m_turnOff; }
    [[nodiscard]] QStringList shownNotes() const;

private:
    CardsModel &m_cards;
    KitLabel *m_state;
    KitLabel *m_method;
    KitLabel *m_protection;
    Hairline *m_buttonLine;
    QWidget *m_buttonRow;
    LinkButton *m_setUp;
    LinkButton *m_renew;
    LinkButton *m_turnOff;
    struct NoteRow {
        Hairline *line;
        KitLabel *text;
    };
    QList<NoteRow> m_notes;
};
