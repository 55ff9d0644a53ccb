#pragma once

#include <QPointer>
#include <QWidget>

class AppModel;
class IconPill;
class KitLabel;
class LoginWeb;
class QVBoxLayout;

// The embedded sign-in: the model's hint, this computer's own sign-in card when one waits, the sign-in
// page, and two pills: cancel the sign-in, or take it to the browser (only until the page is past its
// password step). The page's view belongs to LoginWeb: the pane hosts whichever view exists and gives it
// back when it goes. Redrawn from the model at every published change.
class LoginWebPane : public QWidget {
    Q_OBJECT
public:
    static constexpr QMargins kPadding{16, 8, 16, 12};
    static constexpr int kHintPx = 12;
    static constexpr int kHintInsetX = 2;
    static constexpr int kHintBelow = 8;
    static constexpr int kCardBelow = 10;
    static constexpr int kPillsAbove = 10;

    LoginWebPane(AppModel &model, LoginWeb &web, QWidget *parent = nullptr);
    ~LoginWebPane() override;

    [[nodiscard]] QString hint() const;
    [[nodiscard]] IconPill *cancelPill() const { return m_cancel; }
    [[nodiscard]] IconPill *externalPill() const { return m_external; }
    [[nodiscard]] QWidget *ownCardPanel() const { return m_ownCard; }
    [[nodiscard]] QWidget *webHost() const { return m_host; }

private:
    void refresh();
    void hostWeb();
    void releaseWeb();

    AppModel &m_model;
    LoginWeb &m_web;
    KitLabel *m_hint;
    QWidget *m_ownCard;
    QWidget *m_ownCardSlot;
    QWidget *m_host;
    IconPill *m_cancel;
    IconPill *m_external;
    QPointer<QWidget> m_hosted; // LoginWeb's view while this pane hosts it
};
