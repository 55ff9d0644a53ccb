#pragma once

#include <QWidget>

class AppModel;
class PrimaryButton;

// The status pane's large action under the headline: connect, disconnect or cancel for the network in
// view, or, while a network switch waits for confirmation, the pair that confirms or drops it. It only
// chooses titles, kinds and enabling; every press goes to the model, connect and disconnect through the
// model's double-press guard. Hidden when there is nothing to offer or its owner does not allow it.
class MainButton : public QWidget {
    Q_OBJECT
public:
    enum class Mode { none, switchPair, stop, connect };

    static constexpr int kPairSpacing = 12;

    explicit MainButton(AppModel &model, QWidget *parent = nullptr);

    [[nodiscard]] static Mode modeFor(const AppModel &model);
    [[nodiscard]] Mode mode() const { return m_mode; }
    // The upper button (connect, disconnect, cancel or "switch to") and the pair's cancel below it.
    [[nodiscard]] PrimaryButton *mainButton() const { return m_main; }
    [[nodiscard]] PrimaryButton *cancelButton() const { return m_cancel; }

    void refresh();
    // Whether the owner gives the button its place at all (the peek body only while a switch is asked).
    void setAllowed(bool allowed);

private:
    void mainPressed();

    AppModel &m_model;
    PrimaryButton *m_main;
    PrimaryButton *m_cancel;
    Mode m_mode = Mode::none;
    bool m_allowed = true;
    // The disconnect title as shown when the button was last drawn, for the guard.
    QString m_stopTitle;
};
