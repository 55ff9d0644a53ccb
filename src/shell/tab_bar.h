#pragma once

#include "model/app_model.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

// One tab of the tab bar: its symbol over its title, in accent while active.
class TabItem : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 44;
    static constexpr int kSymbolPt = 18;
    static constexpr int kTitlePx = 10;
    static constexpr int kSpacing = 3;
    static constexpr int kFocusInsetX = 6;
    static constexpr qreal kFocusRadius = 8;

    explicit TabItem(QString symbol, QWidget *parent = nullptr);

    void setActive(bool active);
    [[nodiscard]] bool isActive() const { return m_active; }
    [[nodiscard]] QString symbol() const { return m_symbol; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    bool m_active = false;
};

// The strip at the foot of the panel: connection, authenticator and settings. The active tab follows
// the model's pane; choosing a tab, even the active one, runs its action again.
class TabBar : public QWidget {
    Q_OBJECT
public:
    enum Tab { connection = 0, authenticator = 1, settings = 2 };
    static constexpr int kPadTop = 6;
    static constexpr int kPadBottom = 8;

    // Authenticator and settings on their panes, the connection tab on every other.
    [[nodiscard]] static Tab activeTabFor(AppModel::Pane pane);

    explicit TabBar(AppModel &model, QWidget *parent = nullptr);

    [[nodiscard]] TabItem *item(Tab tab) const { return m_items.at(tab); }
    [[nodiscard]] Tab activeTab() const { return m_active; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    AppModel &m_model;
    QList<TabItem *> m_items;
    Tab m_active = connection;
};
