#pragma once

#include <QAbstractButton>
#include <QByteArray>
#include <QString>

#include <optional>

class AppModel;
class OrgLogo;

// The header bar's organisation button: logo and name of the network in view, the product name while
// there is no network. With two or more networks it carries a chevron and toggles the network flyout
// (the model's netMenuOpen); otherwise it is disabled.
class NetworkButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kLogoSize = 24;
    static constexpr int kSpacing = 9;
    static constexpr int kInsetX = 8;
    static constexpr int kInsetY = 4;
    static constexpr int kRadius = 8;
    static constexpr int kTitlePx = 15;
    static constexpr qreal kChevronPt = 10;
    static constexpr int kChevronTopPad = 2;

    explicit NetworkButton(AppModel &model, QWidget *parent = nullptr);

    [[nodiscard]] QString title() const;
    [[nodiscard]] bool showsLogo() const;
    [[nodiscard]] bool showsChevron() const;
    // The hover plate is drawn (with two or more networks, while hovered or while the flyout is open).
    [[nodiscard]] bool showsPlate() const;
    [[nodiscard]] bool hovered() const { return m_hover; }
    [[nodiscard]] OrgLogo *logoView() const { return m_logo; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void refresh();
    [[nodiscard]] int networkCount() const;
    [[nodiscard]] int chevronWidth() const;
    [[nodiscard]] int contentHeight() const;

    // What the button draws from the model, so a change that leaves it alone repaints nothing.
    struct Look {
        QString title;
        bool chevron = false;
        bool logo = false;
        bool plate = false;
        bool operator==(const Look &) const = default;
    };

    AppModel &m_model;
    OrgLogo *m_logo;
    std::optional<Look> m_drawn;
    QString m_logoSource; // the logo m_logo shows, decoded once per change
    QSize m_laidOutHint;
    bool m_hover = false;
};
