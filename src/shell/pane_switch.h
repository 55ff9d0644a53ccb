#pragma once

#include "model/app_model.h"

#include <QWidget>

#include <functional>

// The current pane, one view per value of the model's pane (the login pane has two: the credentials
// form while one is asked for, else the embedded sign-in). A pane that is left and shown again is made
// afresh.
class PaneSwitch : public QWidget {
    Q_OBJECT
public:
    // Which view the switch shows; login splits by whether a form is pending.
    enum class Page {
        status,
        history,
        historyItem,
        enroll,
        manual,
        editNetwork,
        trust,
        loginForm,
        loginWeb,
        authenticator,
        settings
    };
    [[nodiscard]] static Page pageFor(AppModel::Pane pane, bool formPending);

    // Makes the view of one page. Panes of the areas built on the shell (the history screens, …) cannot be
    // named here without pointing against the library arrows: the program installs their makers at
    // start-up, one for every page but the status pane; a page without one (only in tests of the shell
    // alone) is an empty widget.
    using Maker = std::function<QWidget *(AppModel &model, QWidget *parent)>;
    static void setMaker(Page page, Maker maker);

    explicit PaneSwitch(AppModel &model, QWidget *parent = nullptr);

    [[nodiscard]] Page page() const { return m_page; }
    [[nodiscard]] QWidget *current() const { return m_current; }

private:
    void refresh();
    [[nodiscard]] QWidget *make(Page page);

    AppModel &m_model;
    Page m_page = Page::status;
    QWidget *m_current = nullptr;
};
