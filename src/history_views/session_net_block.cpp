/*
 * Describes the network setup a session received: which traffic went through the tunnel, DNS,
 * egress and addresses. summary sorts the setup into split, full with exclusions or full, and that
 * choice steers the explanation, the list shown and which detail rows appear. The rows are built
 * once in the constructor and there is no setter, so another record needs a new block.
 */
#include "history_views/session_net_block.h"

#include "history/history_wording.h"
#include "history_views/net_list.h"
#include "shell/hairline.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "shell/row.h"
#include "support/localization.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QVBoxLayout>

namespace {

constexpr int kSplitDomainsShown = 3;

QWidget *detailsHeading(QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(12, 10, 12, 2);
    // Upper case by the rules of the interface language, which differ: Turkish turns "i" into a
    // dotted capital.
    auto *label = new KitLabel(QLocale(uiLanguage()).toUpper(localized(QStringLiteral("det.details"))),
                               systemFont(10, QFont::DemiBold), &Theme::muted, box);
    layout->addWidget(label);
    layout->addStretch(1);
    return box;
}

} // namespace

SubRow::SubRow(const QString &k, const QString &v, const QString &sub, QWidget *parent)
    : QWidget(parent)
    , m_k(k)
    , m_v(v)
    , m_sub(sub) {
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(kInsetX, kInsetY, kInsetX, kInsetY);
    stack->setSpacing(3);
    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    auto *key = new KitLabel(k, systemFont(13), &Theme::ink, this);
    key->setWordWrap(true);
    line->addWidget(key, 1);
    // Without a value no label or gap is created, and the key wraps over the full width.
    if (!v.isEmpty()) {
        line->addSpacing(kMinGap);
        auto *value = new KitLabel(v, systemFont(13), &Theme::muted, this);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setWordWrap(true);
        line->addWidget(value);
    }
    stack->addLayout(line);
    if (!sub.isEmpty()) {
        auto *text = new KitLabel(sub, systemFont(12), &Theme::muted, this);
        text->setWordWrap(true);
        stack->addWidget(text);
    }
}

// Any one of these is enough for the full block. Mode, split DNS domains or an IPv6 address alone
// are not, and leave the single sentence.
bool SessionNetBlock::hasFacts(const HistoryItem &item) {
    if (!item.net) return false;
    const SessionNet &net = *item.net;
    return !net.addr.isEmpty() || !net.routes.isEmpty() || !net.excludes.isEmpty() || !net.dns.isEmpty();
}

// The order decides. Split mode counts only with routes to list; without them it is described as a
// full tunnel. Exclusions are looked at only after that, so a split setup with both shows its
// routes. The result holds translation keys, which the callers look up.
SessionNetBlock::Summary SessionNetBlock::summary(const SessionNet &net) {
    const bool v6 = !net.ipv6Addr.isEmpty();
    if (net.mode == QLatin1String("split") && !net.routes.isEmpty())
        return {QStringLiteral("det.sum_split"), QStringLiteral("det.sum_split_sub"), Listed::routed};
    if (!net.excludes.isEmpty())
        return {v6 ? QStringLiteral("det.sum_fullx") : QStringLiteral("det.sum_fullx_v4"),
                QStringLiteral("det.sum_fullx_sub"), Listed::excluded};
    return {v6 ? QStringLiteral("det.sum_full") : QStringLiteral("det.sum_full_v4"),
            QStringLiteral("det.sum_full_sub"), Listed::none};
}

QString SessionNetBlock::explanation(const HistoryItem &item, const Summary &summary) {
    QString text = localized(summary.subKey, {{QStringLiteral("org"), item.network}});
    // The notes on IPv6 and on another VPN below are added only to the full tunnel texts.
    if (summary.list == Listed::routed || !item.net) return text;
    if (item.net->ipv6Addr.isEmpty())
        text = joinSentences(text, localized(item.net->ipv6Blocked ? QStringLiteral("det.v6_blocked")
                                                                   : QStringLiteral("det.v6_note")));
    if (item.otherVpn) text = joinSentences(text, localized(QStringLiteral("label.other_vpn_full")));
    return text;
}

// Can be called for a record without network data: the empty default has no DNS servers and takes
// the first branch.
QString SessionNetBlock::dnsText(const HistoryItem &item) {
    const SessionNet net = item.net.value_or(SessionNet());
    if (net.dns.isEmpty())
        return localized(item.transport == QLatin1String("IKEv2") ? QStringLiteral("det.dns_na")
                                                                  : QStringLiteral("det.dns_own"));
    const QString servers = net.dns.join(QStringLiteral(", "));
    const bool split = summary(net).list == Listed::routed;
    // Domains are named only for a split tunnel; otherwise the servers stand alone.
    if (!split || net.splitDNS.isEmpty()) return servers;
    QString domains = net.splitDNS.mid(0, kSplitDomainsShown).join(QStringLiteral(", "));
    // Five domains read "a, b, c +2"; exactly three get no suffix.
    if (net.splitDNS.size() > kSplitDomainsShown)
        domains += QStringLiteral(" +") + QString::number(net.splitDNS.size() - kSplitDomainsShown);
    return localized(QStringLiteral("det.dns_scope"),
                     {{QStringLiteral("dns"), servers}, {QStringLiteral("domains"), domains}});
}

SessionNetBlock::SessionNetBlock(const HistoryItem &item, QWidget *parent)
    : RecordSection(QStringLiteral("hist.net_head"), parent) {
    // Also guards the dereference of item.net below, as hasFacts is false without it.
    if (!hasFacts(item)) {
        m_none = localized(QStringLiteral("hist.net_none"));
        addRow(new Para(m_none, true));
        return;
    }
    const SessionNet &net = *item.net;
    const Summary sum = summary(net);
    addRow(new SubRow(localized(sum.titleKey), QString(), explanation(item, sum)));
    if (sum.list == Listed::routed) {
        addRow(new Hairline);
        addRow(new NetList(localized(QStringLiteral("det.routed")), net.routes, kInline));
    } else if (sum.list == Listed::excluded) {
        addRow(new Hairline);
        addRow(new NetList(localized(QStringLiteral("det.excluded")), net.excludes, kInline));
    }
    addRow(new Hairline);
    addRow(detailsHeading(this));
    addRow(new SubRow(localized(QStringLiteral("det.dns")), dnsText(item), QString()));
    // Left out for a split tunnel.
    if (sum.list != Listed::routed) {
        addRow(new Hairline);
        addRow(new SubRow(localized(QStringLiteral("det.egress")), egressText(net), QString()));
    }
    QStringList addresses;
    if (!net.addr.isEmpty()) addresses.append(net.addr);
    if (!net.ipv6Addr.isEmpty()) addresses.append(net.ipv6Addr);
    // hasFacts may have been satisfied by routes or DNS alone, so there may be no address; the row
    // and its line are then left out and m_address stays empty.
    if (!addresses.isEmpty()) {
        // One address per line, with IPv4 and IPv6 in a single selectable value.
        m_address = addresses.join(u'\n');
        addRow(new Hairline);
        addRow(new Row(localized(QStringLiteral("det.address")), m_address,
                       RowFlag::monoValue | RowFlag::selectable));
    }
}

QList<SubRow *> SessionNetBlock::subRows() const {
    // Searches the whole tree below the block, since the rows sit inside the card and are not
    // direct children.
    return findChildren<SubRow *>();
}

QList<NetList *> SessionNetBlock::lists() const {
    return findChildren<NetList *>();
}
