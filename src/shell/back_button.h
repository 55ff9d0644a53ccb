#pragma once

#include "model/app_model.h"

#include <QAbstractButton>

class QVariantAnimation;

// The header's way back: "chevron.left" and the pane's title as one button that runs AppModel::goBack,
// with a hover plate that fades in and out. On the panes the tab bar reaches (authenticator, settings)
// it is the pane's title alone: no chevron, no plate, no click.
class BackButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kTitlePx = 15;
    static constexpr qreal kTitleMinScale = 0.85;
    static constexpr int kChevronPt = 13;
    static constexpr int kSpacing = 10;
    static constexpr int kPadTop = 5;
    static constexpr int kPadLeading = 8;
    static constexpr int kPadTrailing = 10;
    static constexpr int kTitleOnlyPadLeading = 2;
    static constexpr qreal kRadius = 8;
    static constexpr int kHoverFadeMs = 120;

    // Title mode: the panes the tab bar reaches, where there is nothing to go back to.
    [[nodiscard]] static bool titleOnlyFor(AppModel::Pane pane);

    explicit BackButton(AppModel &model, QWidget *parent = nullptr);

    // Title mode: the pane is one the tab bar reaches, so there is nothing to go back to.
    [[nodiscard]] bool titleOnly() const { return m_titleOnly; }
    [[nodiscard]] QString title() const { return m_title; }
    // How far the hover plate is shown, 0 to 1.
    [[nodiscard]] qreal hoverLevel() const { return m_hoverLevel; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    void fadeTo(qreal level);

    AppModel &m_model;
    bool m_titleOnly = false;
    QString m_title;
    qreal m_hoverLevel = 0;
    QVariantAnimation *m_fade = nullptr;
};
