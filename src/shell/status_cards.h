#pragma once

#include "model/app_model.h"
#include "shell/accent_card.h"
#include "shell/card.h"
#include "shell/kit_label.h"
#include "shell/row_card.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class Header;
class QVBoxLayout;
class LinkButton;
class Row;
class Hairline;

// The status pane's cards below the main button. Each one follows the model by itself: it redraws from
// the model on every published change and keeps no state. Which card shows when is the pane's choice.

// The mark in front of a connection step, in a 20 × 20 frame: a `good` disc with a white check when
// done, the first 70 % of an `accent` circle while under way, an `off` circle otherwise.
class StepMarker : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 20;
    static constexpr qreal kNowWidth = 2.5;
    static constexpr qreal kTodoWidth = 2;
    static constexpr qreal kNowShare = 0.7;

    explicit StepMarker(const QString &phase, QWidget *parent = nullptr);
    void setPhase(const QString &phase);
    [[nodiscard]] QString phase() const { return m_phase; }
    [[nodiscard]] QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_phase;
};

// The progress of a connection: one row per step of the model's connectionSteps.
class StepsCard : public Card {
    Q_OBJECT
public:
    static constexpr int kRowSpacing = 12;
    static constexpr int kMarkGap = 10;
    static constexpr int kTextPx = 14;

    explicit StepsCard(AppModel &model, QWidget *parent = nullptr);
    void refresh();
    [[nodiscard]] const QList<AppModel::ConnectionStep> &shownSteps() const { return m_steps; }
    // The step text's colour by phase: `muted` while still to do, `ink` otherwise.
    [[nodiscard]] static Tint textTint(const QString &phase);

private:
    AppModel &m_model;
    QWidget *m_rows;
    QList<AppModel::ConnectionStep> m_steps;
};

// The last failure, on a `bad` edge: title, code and time, the explanation, and the retry or update link.
// The error card's first line: the title, and at its trailing edge the code and time of the failure.
// The title keeps the room it needs; the code and time yield, wrapping at their spaces (never inside
// the code). Only a title too long to stand beside the code wraps itself.
class ErrorTitleRow : public QWidget {
    Q_OBJECT
public:
    ErrorTitleRow(KitLabel *title, KitLabel *meta, QWidget *parent = nullptr);

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    struct Split {
        int title;
        int meta;
    };
    [[nodiscard]] Split split(int width) const;
    [[nodiscard]] int metaTop() const;
    void place();

    KitLabel *m_title;
    KitLabel *m_meta;
};

class ErrorCard : public AccentCard {
    Q_OBJECT
public:
    explicit ErrorCard(AppModel &model, QWidget *parent = nullptr);
    void refresh();
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString metaLine() const;
    [[nodiscard]] QString explanation() const;
    [[nodiscard]] LinkButton *retryLink() const { return m_retry; }
    [[nodiscard]] LinkButton *updateLink() const { return m_update; }
    [[nodiscard]] KitLabel *titleLabel() const { return m_title; }
    [[nodiscard]] KitLabel *metaLabel() const { return m_meta; }

private:
    AppModel &m_model;
    KitLabel *m_title;
    KitLabel *m_meta;
    ErrorTitleRow *m_head = nullptr;
    KitLabel *m_text;
    LinkButton *m_retry;
    QWidget *m_retryBox;
    LinkButton *m_update;
    QWidget *m_updateBox;
};

// A captive portal is in the way: the explanation and a link that opens its page.
class CaptiveCard : public Card {
    Q_OBJECT
public:
    explicit CaptiveCard(AppModel &model, QWidget *parent = nullptr);
    [[nodiscard]] LinkButton *openLink() const { return m_open; }

private:
    LinkButton *m_open;
};

// What the connection will be like: the tunnel mode or protocol, and the server.
class IdleCard : public QWidget {
    Q_OBJECT
public:
    explicit IdleCard(AppModel &model, QWidget *parent = nullptr);
    void refresh();
    [[nodiscard]] Row *firstRow() const { return m_first; }
    [[nodiscard]] Row *serverRow() const { return m_server; }

private:
    AppModel &m_model;
    Row *m_first;
    Row *m_server;
};

// A whole row that takes clicks, for rows that lead somewhere.
class PressableRow : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr qreal kFocusInset = 2;
    static constexpr qreal kFocusRadius = 10;

    explicit PressableRow(Row *row, QWidget *parent = nullptr);
    [[nodiscard]] Row *row() const { return m_row; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Row *m_row;
};

// Links to the history and to the network editor. Each time it comes on screen it asks the service for
// the history of the network in view (not in review mode).
class HelpCard : public RowCard {
    Q_OBJECT
public:
    explicit HelpCard(AppModel &model, QWidget *parent = nullptr);
    [[nodiscard]] PressableRow *historyRow() const { return m_history; }
    [[nodiscard]] PressableRow *editRow() const { return m_edit; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    AppModel &m_model;
    PressableRow *m_history;
    PressableRow *m_edit;
};

// A label for outside or model text: plain text only (never rich text), wrapping when asked.
[[nodiscard]] KitLabel *plainLabel(const QString &text, const QFont &font, Tint tint, bool wrap,
                                   QWidget *parent = nullptr);
// The widget with empty space above it, for elements that sit a little lower than the stack's spacing.
[[nodiscard]] QWidget *insetAbove(QWidget *widget, int top, QWidget *parent = nullptr);
// A pane body: a vertical scroll view (no horizontal scrolling, nothing painted of its own) around
// `content`, which is given the stack the pane parts sit in (paneColumn).
[[nodiscard]] QWidget *paneScrollBody(QWidget *content, QWidget *parent = nullptr);
// The stack of a pane body's parts on `content`: inset 16 on every edge, 12 between the parts unless told.
constexpr int kPaneInset = 16;
constexpr int kPaneSpacing = 12;
[[nodiscard]] QVBoxLayout *paneColumn(QWidget *content, int spacing = kPaneSpacing);
// Fills `pane` edge to edge with a pane body and gives back its content, for the parts to sit on.
[[nodiscard]] QWidget *fillWithPaneBody(QWidget *pane);

// One line of text that shrinks to fit its width, down to `minScale` of its font, and is cut off (with
// an ellipsis) only below that. A scale of 1 never shrinks: the text is cut off at once. With more lines
// allowed (setMaxLines), a text that does not fit one line at the smallest size breaks into lines (as a
// wrapped label breaks it), all at one size, shrunk as far as the widest needs; only the last is cut.
class ShrinkingLabel : public QWidget {
    Q_OBJECT
public:
    // The lines a text takes at a width and the scale they are drawn at.
    struct Fit {
        QStringList lines;
        qreal scale = 1;
        bool operator==(const Fit &) const = default;
    };

    ShrinkingLabel(const QFont &font, Tint tint, qreal minScale, Qt::Alignment alignment = Qt::AlignCenter,
                   QWidget *parent = nullptr);
    // `whole`, a part of `text`, is never split by a line break (a duration: "8 ч 0 мин").
    void setText(const QString &text, const QString &whole = QString());
    [[nodiscard]] QString text() const { return m_text; }
    void setMaxLines(int lines);
    [[nodiscard]] static Fit fitText(const QString &text, const QString &whole, const QFont &font, int width,
                                     qreal minScale, int maxLines);
    // What it draws at its width.
    [[nodiscard]] Fit shown() const;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return m_maxLines > 1; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QString m_whole;
    Tint m_tint;
    qreal m_minScale;
    Qt::Alignment m_alignment;
    int m_maxLines = 1;
};

// A wrapping plain-text label that runs `onTap` on a click.
class TapLabel : public KitLabel {
    Q_OBJECT
public:
    TapLabel(const QFont &font, Tint tint, QWidget *parent = nullptr);
    std::function<void()> onTap;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};
