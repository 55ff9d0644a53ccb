#pragma once

#include "history/history_item.h"
#include "history_views/record_section.h"

#include <QWidget>

class NetList;

// A key and value row with an explanation under it (none when `sub` is empty): key system 13, value
// `muted` at the trailing edge, explanation system 12 `muted`, wrapping.
class SubRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInsetX = 12;
    static constexpr int kInsetY = 10;
    static constexpr int kMinGap = 12;

    SubRow(const QString &k, const QString &v, const QString &sub, QWidget *parent = nullptr);
    [[nodiscard]] QString key() const { return m_k; }
    [[nodiscard]] QString value() const { return m_v; }
    [[nodiscard]] QString sub() const { return m_sub; }

private:
    QString m_k;
    QString m_v;
    QString m_sub;
};

// "Network": what the tunnel did to this computer's networking in the session: full or split, which
// networks it routed or left out, DNS, what the outside saw, and the tunnel's addresses.
class SessionNetBlock : public RecordSection {
    Q_OBJECT
public:
    enum class Listed { none, routed, excluded };
    struct Summary {
        QString titleKey;
        QString subKey;
        Listed list = Listed::none;
        bool operator==(const Summary &) const = default;
    };
    static constexpr int kInline = 4;

    [[nodiscard]] static bool hasFacts(const HistoryItem &item);
    [[nodiscard]] static Summary summary(const SessionNet &net);
    // The explanation under the summary: its text with {org}, then the IPv6 and other-VPN sentences of
    // a full tunnel.
    [[nodiscard]] static QString explanation(const HistoryItem &item, const Summary &summary);
    [[nodiscard]] static QString dnsText(const HistoryItem &item);

    explicit SessionNetBlock(const HistoryItem &item, QWidget *parent = nullptr);

    [[nodiscard]] QList<SubRow *> subRows() const;
    [[nodiscard]] QList<NetList *> lists() const;
    [[nodiscard]] QString addressText() const { return m_address; }
    [[nodiscard]] QString noneText() const { return m_none; }

private:
    QString m_address;
    QString m_none;
};
