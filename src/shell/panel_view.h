#pragma once

#include "model/app_model.h"
#include "shell/pane_switch.h"

#include <QHash>
#include <QVariant>
#include <QWidget>

#include <optional>

class HeaderBar;
class TabBar;

// Lies over the whole panel while the network flyout is open: a press anywhere outside the flyout only
// closes it.
class ClickCatcher : public QWidget {
    Q_OBJECT
public:
    explicit ClickCatcher(AppModel &model, QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    AppModel &m_model;
};

// The root of everything the panel shows: the header bar, the current pane and the tab bar, and over
// them, while the model's netMenuOpen holds, the network flyout with a catcher for clicks outside it.
// Always kPanelWidth × panelHeight(). It redraws from the model; it installs its palette itself
// (applyAppearance) and follows the desktop's colour scheme.
//
// The keyboard focus follows the panes: when a pane change takes away the control that held it (in the
// pane, or the header's back, network or save button), it goes to the new pane's first control, and a
// step back puts it on the control that opened the pane left, with that pane scrolled as it was. The
// only state the view keeps is that memory of the panes left. A panel that opens again gives the focus
// to its pane's first control, not to its window buttons.
class PanelView : public QWidget {
    Q_OBJECT
public:
    // The flyout sits just below the header, under the network button.
    static constexpr int kFlyoutTop = 46;
    static constexpr int kFlyoutLeading = 12;

    // Hidden on the panes that lead somewhere and back (enroll, manual, editNetwork, trust, login), and
    // whenever the service is up with no network.
    [[nodiscard]] static bool showsTabBar(AppModel::Pane pane, bool serviceOk, bool hasNetworks);

    explicit PanelView(AppModel &model, QWidget *parent = nullptr);

    // Installs the palette the appearance asks for: the UI setting "theme" when it is "light" or
    // "dark", else the desktop's colour scheme. Runs by itself whenever the desktop's scheme changes.
    void applyAppearance();

    [[nodiscard]] HeaderBar *headerBar() const { return m_header; }
    [[nodiscard]] PaneSwitch *paneSwitch() const { return m_panes; }
    [[nodiscard]] TabBar *tabBar() const { return m_tabs; }
    // Non-null exactly while the flyout is open.
    [[nodiscard]] QWidget *flyout() const { return m_flyout; }
    [[nodiscard]] QWidget *clickCatcher() const { return m_catcher; }

    // Reading order of two neighbours in one parent: top to bottom, and along a line (they share most
    // of their height) from the leading edge.
    [[nodiscard]] static bool readsBefore(const QRect &a, const QRect &b, Qt::LayoutDirection direction);
    // Every control Tab reaches, in reading order: the header, the pane, the tab bar; while the network
    // flyout is open, only the flyout's rows.
    [[nodiscard]] QList<QWidget *> tabStops() const;
    // Tab and Shift+Tab: the next or previous stop (round the ends), scrolled into view.
    bool moveFocus(bool next);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    // Escape closes the flyout, else goes back as the back button does. (The arrow keys of a focused
    // button walk the stops as Tab does: the buttons ask focusNextPrevChild.)
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Where the focus was in a pane that was left: the place of its stop among the pane's stops (and
    // the row of a list that has rows), and how far the pane was scrolled.
    struct PaneMemory {
        qsizetype stop = -1;
        QVariant row;
        int scroll = 0;
    };
    struct PaneMove {
        PaneSwitch::Page from;
        PaneSwitch::Page to;
        bool keyboard = false;
    };

    void noteComingChange();
    void refresh();
    void layOverlay();
    [[nodiscard]] bool escape();
    [[nodiscard]] PaneMemory remember(QWidget *focus) const;
    void placeFocusAfter(const PaneMove &move);
    void placeOpeningFocus();

    AppModel &m_model;
    HeaderBar *m_header = nullptr;
    PaneSwitch *m_panes = nullptr;
    TabBar *m_tabs = nullptr;
    QWidget *m_catcher = nullptr;
    QWidget *m_flyout = nullptr;
    QHash<PaneSwitch::Page, PaneMemory> m_memory;
    QHash<PaneSwitch::Page, PaneSwitch::Page> m_cameFrom;
    std::optional<PaneMove> m_move;
};
