#pragma once

#include "shell/theme.h"

#include <QAbstractButton>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QStringList>
#include <QWidget>

#include <optional>

class AppModel;
class OrgLogo;
class QScrollArea;
class QVBoxLayout;

// One network of the flyout: logo, name, the user on it, a checkmark on the network in view and, while
// the service works on it, a state dot and a tint.
class FlyoutRow : public QAbstractButton {
    Q_OBJECT
public:
    struct Data {
        QString id;
        QString logo; // the record's logo data URL; empty: none
        QString name;
        QString sub;
        bool selected = false;
        std::optional<QString> live;
        bool operator==(const Data &) const = default;
    };

    static constexpr int kLogoSize = 28;
    static constexpr int kInsetX = 14;
    static constexpr int kInsetY = 8;
    static constexpr int kSpacing = 10;
    static constexpr int kMinGap = 8;
    static constexpr qreal kDotDiameter = 12;
    static constexpr qreal kDotRing = 1.5;
    static constexpr QPointF kDotOffset{4.5, 3.5};

    explicit FlyoutRow(QWidget *parent = nullptr);

    void setData(const Data &data, const std::optional<QImage> &logo);
    [[nodiscard]] const Data &data() const { return m_data; }
    [[nodiscard]] bool hovered() const { return m_hover; }
    [[nodiscard]] OrgLogo *logoView() const { return m_logo; }

    // The live tint's opacity: lighter on the light palette.
    [[nodiscard]] static qreal tintOpacity(const Theme &theme);
    // Invalid: no background.
    [[nodiscard]] static QColor background(bool hover, bool live, const Theme &theme);
    [[nodiscard]] static ThemeRole dotRole(const QString &live);
    // The state's text, e.g. "Connected to Acme", with the row's own network as {org}.
    [[nodiscard]] static QString stateText(const QString &live, const QString &name);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHover(bool hover);
    void placeChildren();
    [[nodiscard]] QRect logoRect() const;

    Data m_data;
    bool m_hover = false;
    OrgLogo *m_logo;
    QWidget *m_dot;
};

// The flyout's last row: "Add network…", which opens the enrolment pane.
class FlyoutAddRow : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kInsetX = 14;
    static constexpr int kInsetY = 10;

    explicit FlyoutAddRow(QWidget *parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The floating card listing every network with a last row that starts adding a network. The panel
// shows it while the model's netMenuOpen is true. A row's click clears netMenuOpen inside the click
// itself, so whoever shows the flyout hides it (or deletes it later), never deletes it on that change.
class NetworkFlyout : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 280;
    static constexpr int kPaddingY = 4;
    static constexpr int kRadius = 12;
    static constexpr int kMaxListHeight = 368;
    // More networks than this and the list shows its scroll bar.
    static constexpr int kScrollIndicatorRows = 8;
    static constexpr qreal kShadowOpacity = 0.18;
    static constexpr qreal kShadowRadius = 14;
    static constexpr QPointF kShadowOffset{0, 6};

    // The states in which a row shows the service working on its network.
    [[nodiscard]] static const QStringList &liveStates();
    // One row per network, in list order, as the model has them now.
    [[nodiscard]] static QList<FlyoutRow::Data> rowsFor(const AppModel &model);

    explicit NetworkFlyout(AppModel &model, QWidget *parent = nullptr);

    [[nodiscard]] QList<FlyoutRow *> rows() const { return m_rows; }
    [[nodiscard]] FlyoutAddRow *addRow() const { return m_addRow; }
    [[nodiscard]] QScrollArea *list() const { return m_scroll; }
    // The card's outline (the widget's rect), for the rows' backgrounds to stay inside it.
    [[nodiscard]] QPainterPath cardShape() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void choose(int index);
    [[nodiscard]] std::optional<QImage> logoFor(const QString &source);

    AppModel &m_model;
    QScrollArea *m_scroll;
    QWidget *m_listBody;
    QVBoxLayout *m_listLayout;
    QList<FlyoutRow *> m_rows;
    FlyoutAddRow *m_addRow;
    // Decoded logos by their data URL: rows are rebuilt on every change, logos decoded once.
    QHash<QString, std::optional<QImage>> m_logos;
};
