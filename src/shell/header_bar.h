#pragma once

#include "model/app_model.h"

#include <QWidget>

class BackButton;
class QAbstractButton;
class QHBoxLayout;
class WindowButton;

// The 44-point strip at the top of the panel and its hairline: the window buttons' room (live panel
// only), then the network button or the back button, and on the two editing panes the save button.
// Dragging its empty part moves the window.
class HeaderBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 44;
    static constexpr int kPadding = 12;
    static constexpr int kSpacing = 8;
    // The leading control is pulled this far toward the leading edge.
    static constexpr int kLeadPull = 6;

    enum class Lead { networkButton, backButton };
    // The network button on the status pane and on the first enrolment (service up, no network), where
    // going back would do nothing; the back button everywhere else.
    [[nodiscard]] static Lead leadFor(AppModel::Pane pane, bool serviceOk, bool hasNetworks);

    // Where the row's leading control starts: the button-shaped ones (network and back button) are
    // pulled kLeadPull toward the edge, so their content, inside their plate, lines up with a title.
    [[nodiscard]] static int leadingMargin(Lead lead, AppModel::Pane pane);

    explicit HeaderBar(AppModel &model, QWidget *parent = nullptr);

    [[nodiscard]] Lead lead() const { return m_lead; }
    [[nodiscard]] QWidget *leadWidget() const { return m_leadWidget; }
    // Whether the Save of an editing pane can be pressed: on the manual pane only for a valid draft and
    // no save under way; on the edit-network pane unless a rename is under way.
    [[nodiscard]] static bool saveEnabled(AppModel::Pane pane, const AppModel &model);
    // The save button of the edit-network and manual-network panes; null on other panes.
    [[nodiscard]] QAbstractButton *saveButton() const { return m_save; }
    [[nodiscard]] WindowButton *closeButton() const { return m_close; }
    [[nodiscard]] WindowButton *minimizeButton() const { return m_minimize; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void refresh();

    AppModel &m_model;
    QHBoxLayout *m_row = nullptr;
    Lead m_lead = Lead::networkButton;
    QWidget *m_leadWidget = nullptr;
    QAbstractButton *m_save = nullptr;
    std::optional<AppModel::Pane> m_saveFor;
    WindowButton *m_close = nullptr;
    WindowButton *m_minimize = nullptr;
    // Where a drag by hand began (the window's origin less the pointer), when the system cannot move.
    std::optional<QPoint> m_dragOffset;
};
