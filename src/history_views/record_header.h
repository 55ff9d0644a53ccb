#pragma once

#include "history/history_item.h"
#include "shell/theme.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <optional>

class FactCell;
class KitLabel;
class OngoingBadge;
class OutcomeIcon;
class ShrinkingLabel;

// The card at the top of a record's detail: outcome badge, title and sub-line, for sessions the
// duration and traffic tiles, and the facts grid (network, server, protocol, verification, device
// check and, for sessions, how it ended). It changes nothing; setItem redraws it in place, so the
// running session's figures follow without a rebuild.
class RecordHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInsetX = 14;
    static constexpr int kInsetY = 12;
    static constexpr int kSpacing = 14;
    static constexpr int kIconSide = 32;
    static constexpr qreal kIconSymbol = 13;
    static constexpr int kTitlePx = 16;
    static constexpr int kTileValuePx = 18;
    static constexpr qreal kTileMinScale = 0.7;
    static constexpr int kTileValueLines = 2;
    static constexpr int kTileGap = 8;
    static constexpr int kGridColumnGap = 14;
    static constexpr int kGridRowGap = 10;

    // What the header reads besides the record: the model's networks and the organisation shown.
    struct Context {
        QList<QJsonObject> networks;
        QString displayOrgName;
    };
    struct PostureText {
        QString text;
        std::optional<ThemeRole> dot;
        bool operator==(const PostureText &) const = default;
    };

    [[nodiscard]] static QString titleText(const HistoryItem &item);
    [[nodiscard]] static bool endUnknown(const HistoryItem &item);
    [[nodiscard]] static QString subLine(const HistoryItem &item, const Context &context);
    [[nodiscard]] static QString howEnded(const HistoryItem &item);
    [[nodiscard]] static QString durationText(const HistoryItem &item, const QDateTime &now);
    [[nodiscard]] static QString spanHelp(const HistoryItem &item);
    [[nodiscard]] static std::optional<QJsonObject> recordNetwork(const HistoryItem &item,
                                                                  const Context &context);
    [[nodiscard]] static bool isManualNetwork(const HistoryItem &item, const Context &context);
    [[nodiscard]] static QString protocolText(const HistoryItem &item, const Context &context);
    [[nodiscard]] static PostureText postureText(const HistoryItem &item, const Context &context);
    [[nodiscard]] static QString receivedText(const HistoryItem &item);
    [[nodiscard]] static QString sentText(const HistoryItem &item);
    // The six facts in reading order (label, value); the sixth is empty for records that are not sessions.
    [[nodiscard]] static QList<std::pair<QString, QString>> facts(const HistoryItem &item,
                                                                  const Context &context);

    explicit RecordHeader(QWidget *parent = nullptr);
    void setItem(const HistoryItem &item, const Context &context);

    // What it shows, for tests and the screenshot checks.
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString subLineShown() const;
    [[nodiscard]] bool showsTiles() const;
    [[nodiscard]] QStringList tileValues() const;
    [[nodiscard]] QString durationHelp() const;
    [[nodiscard]] bool showsOngoingBadge() const;
    [[nodiscard]] OutcomeIcon *icon() const { return m_icon; }
    [[nodiscard]] QList<FactCell *> cells() const { return m_cells; }

private:
    OutcomeIcon *m_icon;
    KitLabel *m_title;
    OngoingBadge *m_badge;
    KitLabel *m_sub;
    QWidget *m_tiles;
    QWidget *m_durationTile = nullptr;
    QList<ShrinkingLabel *> m_tileValues;
    QList<FactCell *> m_cells;
};

// One fact of the header's grid: a label over a value with an optional dot; the value takes at most two
// lines and is cut in the middle beyond them, the whole value as its tooltip.
class FactCell : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kDot = 7;
    static constexpr int kValuePx = 13;
    static constexpr int kLabelPx = 11;

    explicit FactCell(QWidget *parent = nullptr);
    void setFact(const QString &label, const QString &value, std::optional<ThemeRole> dot);
    [[nodiscard]] QString label() const { return m_label; }
    [[nodiscard]] QString value() const { return m_value; }
    [[nodiscard]] std::optional<ThemeRole> dot() const { return m_dot; }
    // The value's lines at a width: two at most, the text cut in the middle when it needs more.
    [[nodiscard]] static QStringList valueLines(const QString &value, int width);

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] int valueWidth(int width) const;

    QString m_label;
    QString m_value;
    std::optional<ThemeRole> m_dot;
};
