/*
 * Turns one history record into the texts of the detail card and lays them out. The static
 * functions derive each text from the item and the context without touching a widget. setItem
 * calls them and puts the results into widgets the constructor built once, so it can run again and
 * again for a running session. Tiles and cells are matched to their texts by position, which ties
 * together the order in facts, the constructor's loops and the indices in setItem. FactCell paints
 * its own text and measures its height with the same line breaking it paints with.
 */
#include "history_views/record_header.h"

#include "history/date_text.h"
#include "history/history_wording.h"
#include "history_views/outcome_icon.h"
#include "shell/hairline.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "shell/plain_tool_tip.h"
#include "shell/status_cards.h"
#include "shell/text_lines.h"
#include "support/clock.h"
#include "support/formatters.h"
#include "support/localization.h"

#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>

namespace {

const QString kDash = QStringLiteral("\u2013");
const QString kDot = QStringLiteral(" \u00B7 ");

QString longDate(const QDateTime &when) {
    return dateTextFromTemplate(when, QStringLiteral("d MMM y HH:mm"));
}

bool isSession(const HistoryItem &item) {
    return item.kind == QLatin1String("connected");
}

// A dash when the end is unknown, even if the counters hold numbers. Zero in both directions is a
// dash for IKEv2 but a formatted zero for other transports; once one direction has bytes, both are
// shown. The arrow carries its own trailing space.
QString trafficText(const HistoryItem &item, const QString &arrow, qint64 bytes) {
    if (RecordHeader::endUnknown(item)) return kDash;
    // Added as doubles: the sum of two large qint64 counters could overflow, which is undefined
    // for signed integers.
    if (double(item.rx) + double(item.tx) <= 0 && item.transport == QLatin1String("IKEv2")) return kDash;
    return arrow + formatBytes(bytes);
}

constexpr char16_t kBreakHere = u'\u200B'; // zero width space: a line may break there

// A host name has no word boundary, so it would break anywhere ("fra2.vpn.northwind.examp" / "le"):
// it may break after a dot first.
QString withBreaksAfterDots(const QString &text) {
    QString marked;
    marked.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        marked.append(text.at(i));
        if (text.at(i) == u'.' && i + 1 < text.size() && !text.at(i + 1).isSpace()) marked.append(kBreakHere);
    }
    return marked;
}

QStringList wrapped(const QString &text, const QFont &font, int width) {
    return wrappedLines(withBreaksAfterDots(text), font, width);
}

} // namespace

// A session is named by its span, other records by what happened. Any kind not tested here falls
// through to the "disconnected" text.
QString RecordHeader::titleText(const HistoryItem &item) {
    if (isSession(item)) return recordSpanText(item.at, item.end, item.ongoing);
    if (item.kind == QLatin1String("failed")) return localized(QStringLiteral("hist.failed"));
    if (item.kind == QLatin1String("dropped")) return localized(QStringLiteral("hist.dropped"));
    return localized(QStringLiteral("hist.disconnected"));
}

// Neither an end nor a duration was stored for a session that is over. durationS is tested for
// presence, not for value, so a stored 0 counts as known.
bool RecordHeader::endUnknown(const HistoryItem &item) {
    return isSession(item) && !item.ongoing && !item.end && !item.durationS;
}

// Other records show their date here because their title has none; a session already has its span
// in the title. The result is empty for a session with a known end and no protocol text, and
// setItem then hides the line.
QString RecordHeader::subLine(const HistoryItem &item, const Context &context) {
    if (!isSession(item)) return longDate(item.at);
    QStringList parts;
    if (const QString protocol = protocolText(item, context); !protocol.isEmpty()) parts.append(protocol);
    if (endUnknown(item)) parts.append(localized(QStringLiteral("hist.end_unknown")));
    return parts.join(kDot);
}

// The order decides: a running session is "ongoing" whatever else is stored, and a drop keeps its
// reason even when its duration is only approximate. Only a session that passes all the tests is
// put down to the user.
QString RecordHeader::howEnded(const HistoryItem &item) {
    if (item.ongoing) return localized(QStringLiteral("hist.ongoing"));
    if (item.ended == QLatin1String("dropped")) {
        const QString text = historyErrorText(item.code, item.network);
        return text.isEmpty() ? localized(QStringLiteral("hist.dropped")) : text;
    }
    // With an approximate duration the real moment of the end is not known either, so the user is
    // not named as the cause.
    if (endUnknown(item) || item.approx) return localized(QStringLiteral("hist.end_unknown"));
    return localized(QStringLiteral("hist.end_user"));
}

// A running session is measured against `now`, in whole seconds: 59,999 ms counts as 59 s. A
// finished one uses its stored duration, worded as "at least" when that is approximate.
QString RecordHeader::durationText(const HistoryItem &item, const QDateTime &now) {
    if (item.ongoing) return shortDuration(item.at.msecsTo(now) / 1000);
    if (!item.durationS) return kDash;
    const QString text = shortDuration(*item.durationS);
    if (item.approx) return localized(QStringLiteral("hist.at_least"), {{QStringLiteral("d"), text}});
    return text;
}

QString RecordHeader::spanHelp(const HistoryItem &item) {
    QString end = kDash;
    // Tested before the end, so a running session reads "now" even if an end is stored.
    if (item.ongoing)
        end = localized(QStringLiteral("chart.now"));
    else if (item.end)
        end = longDate(*item.end);
    return longDate(item.at) + QStringLiteral(" \u2192 ") + end;
}

// The first network whose profile_id equals the record's profile, returned by value so that it
// doesn't depend on the context's lifetime.
std::optional<QJsonObject> RecordHeader::recordNetwork(const HistoryItem &item, const Context &context) {
    for (const QJsonObject &network : context.networks) {
        const QJsonValue id = network.value(QStringLiteral("profile_id"));
        // The type test matters: toString gives an empty string for a number or a missing id,
        // which would match a record with an empty profile.
        if (id.isString() && id.toString() == item.profile) return network;
    }
    return std::nullopt;
}

// False as well when the record's network is not among the context's networks; postureText then
// goes by the posture stored in the record.
bool RecordHeader::isManualNetwork(const HistoryItem &item, const Context &context) {
    const std::optional<QJsonObject> network = recordNetwork(item, context);
    return network && network->value(QStringLiteral("source")).toString() == QLatin1String("manual") &&
           network->value(QStringLiteral("source")).isString();
}

// What the record itself says comes first; the network's settings are asked only when that gives
// no label. They describe the network as it is in the context, not necessarily as it was during
// the session. An empty result means unknown: subLine leaves it out, facts shows a dash.
QString RecordHeader::protocolText(const HistoryItem &item, const Context &context) {
    if (const QString label = protocolLabel(item.transport, item.proto); !label.isEmpty()) return label;
    const std::optional<QJsonObject> network = recordNetwork(item, context);
    if (!network || !network->value(QStringLiteral("manual")).isObject()) return {};
    const QJsonValue protocol =
        network->value(QStringLiteral("manual")).toObject().value(QStringLiteral("protocol"));
    // Lower case here, unlike the record's transport "IKEv2". Any other value, or none, takes the
    // SSL label.
    if (protocol.isString() && protocol.toString() == QLatin1String("ikev2"))
        return QStringLiteral("IKEv2/IPsec");
    return localized(QStringLiteral("proto.ssl_short"));
}

// A manual network is handled first, so a posture stored in its record is ignored. No dot means
// there was no decision to show.
RecordHeader::PostureText RecordHeader::postureText(const HistoryItem &item, const Context &context) {
    if (isManualNetwork(item, context)) return {localized(QStringLiteral("checks.none_short")), std::nullopt};
    if (item.posture.isEmpty()) return {localized(QStringLiteral("decision.none")), std::nullopt};
    // A role is a pointer to a Theme member, not a colour: the cell looks the colour up when it
    // paints. A posture outside the three below keeps this neutral dot.
    ThemeRole dot = &Theme::off;
    if (item.posture == QLatin1String("pass"))
        dot = &Theme::good;
    else if (item.posture == QLatin1String("warn"))
        dot = &Theme::warn;
    else if (item.posture == QLatin1String("deny"))
        dot = &Theme::bad;
    // The posture is part of the translation key: "warn" looks up "decision.warn". A new posture
    // value needs a text under such a key.
    return {localized(QStringLiteral("decision.") + item.posture), dot};
}

QString RecordHeader::receivedText(const HistoryItem &item) {
    return trafficText(item, QStringLiteral("\u2193 "), item.rx);
}

QString RecordHeader::sentText(const HistoryItem &item) {
    return trafficText(item, QStringLiteral("\u2191 "), item.tx);
}

// Six entries whatever the record: setItem reads indices 0 to 5 and gives dots to 4 (posture) and
// 5 (how it ended). A fact added or moved here has to be moved there too.
QList<std::pair<QString, QString>> RecordHeader::facts(const HistoryItem &item, const Context &context) {
    const QString protocol = protocolText(item, context);
    return {
        {localized(QStringLiteral("label.network")),
         item.network.isEmpty() ? context.displayOrgName : item.network},
        {localized(QStringLiteral("label.server")), item.server.isEmpty() ? kDash : item.server},
        {localized(QStringLiteral("label.protocol")), protocol.isEmpty() ? kDash : protocol},
        {localized(QStringLiteral("hist.verified")), consentLabel(item.consent)},
        {localized(QStringLiteral("step.posture")), postureText(item, context).text},
        isSession(item) ? std::pair{localized(QStringLiteral("hist.how_ended")), howEnded(item)}
                        : std::pair{QString(), QString()},
    };
}

RecordHeader::RecordHeader(QWidget *parent)
    : QWidget(parent) {
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(kInsetX, kInsetY, kInsetX, kInsetY);
    stack->setSpacing(kSpacing);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    // A neutral look to start with; setItem replaces it with the record's outcome.
    m_icon = new OutcomeIcon({QStringLiteral("power"), &Theme::muted}, kIconSymbol, kIconSide, this);
    titleRow->addWidget(m_icon, 0, Qt::AlignTop);
    auto *titleStack = new QVBoxLayout;
    titleStack->setSpacing(3);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    m_title = new KitLabel(QString(), systemFont(kTitlePx, QFont::DemiBold), &Theme::ink, this);
    m_title->setWordWrap(true);
    // The title takes the room it needs up to one line (its maximum width, set with its text) and wraps
    // only when the row is narrower; the badge follows the text and what is left stays at the end.
    // Left to its size hint, a wrapping label breaks any line much wider than 20 average characters,
    // which Japanese dates are.
    titleLine->addWidget(m_title, 1);
    m_badge = new OngoingBadge(this);
    titleLine->addWidget(m_badge, 0, Qt::AlignVCenter);
    titleLine->addStretch(0);
    titleStack->addLayout(titleLine);
    m_sub = new KitLabel(QString(), systemFont(13), &Theme::muted, this);
    m_sub->setWordWrap(true);
    titleStack->addWidget(m_sub);
    titleRow->addLayout(titleStack, 1);
    stack->addLayout(titleRow);

    // The tiles share one parent widget so that setItem can hide all three at once for records
    // that are not sessions.
    m_tiles = new QWidget(this);
    auto *tiles = new QHBoxLayout(m_tiles);
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setSpacing(0);
    // This order fixes the indices in setItem: 0 duration, 1 received, 2 sent.
    const QStringList labels{QStringLiteral("det.duration"), QStringLiteral("label.traffic_down"),
                             QStringLiteral("label.traffic_up")};
    for (const QString &key : labels) {
        auto *tile = new QWidget(m_tiles);
        // Equal thirds whatever the values: a long duration shrinks instead of pushing into its neighbour.
        tile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto *tileStack = new QVBoxLayout(tile);
        // Room after the first two, so a value shrunk to its third still stands apart from the next.
        tileStack->setContentsMargins(0, 0, key == labels.last() ? 0 : kTileGap, 0);
        tileStack->setSpacing(1);
        auto *value = new ShrinkingLabel(systemFont(kTileValuePx, QFont::DemiBold), &Theme::ink,
                                         kTileMinScale, Qt::AlignLeft | Qt::AlignVCenter, tile);
        // "mindestens 8 Std. 0 Min." is twice a third of the card even at the smallest size: it takes
        // a second line before anything is cut.
        value->setMaxLines(kTileValueLines);
        auto *label = new KitLabel(localized(key), systemFont(11), &Theme::muted, tile);
        label->setWordWrap(true);
        tileStack->addWidget(value);
        tileStack->addWidget(label);
        tileStack->addStretch(1);
        tiles->addWidget(tile, 1);
        m_tileValues.append(value);
        // Only the first tile passes this test, since the pointer starts as null; it carries the
        // tooltip with the exact span.
        if (!m_durationTile) m_durationTile = tile;
    }
    stack->addWidget(m_tiles);

    stack->addWidget(new Hairline(this));

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(kGridColumnGap);
    grid->setVerticalSpacing(kGridRowGap);
    // Two columns filled row by row: cell 3 goes to row 1, column 1. Aligned to the top, a
    // one-line fact stays level with the label of a two-line neighbour.
    for (int i = 0; i < 6; ++i) {
        auto *cell = new FactCell(this);
        grid->addWidget(cell, i / 2, i % 2, Qt::AlignTop);
        m_cells.append(cell);
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    stack->addLayout(grid);
}

void RecordHeader::setItem(const HistoryItem &item, const Context &context) {
    m_icon->setLook(outcomeLook(item));
    m_title->setText(titleText(item));
    // Measured from the text just set, so it has to follow setText. An advance of 120.3 gives 121
    // + 1 = 122, and rounding can't force a wrap.
    m_title->setMaximumWidth(qCeil(QFontMetricsF(m_title->font()).horizontalAdvance(m_title->text())) + 1);
    m_badge->setVisible(item.ongoing);
    const QString sub = subLine(item, context);
    m_sub->setText(sub);
    m_sub->setVisible(!sub.isEmpty());
    const bool session = isSession(item);
    m_tiles->setVisible(session);
    // For other records the tiles keep the texts of an earlier session, unseen.
    if (session) {
        // "at least" and its duration may take two lines; the duration itself stays on one.
        const QString duration = durationText(item, Clock::current().now());
        m_tileValues.at(0)->setText(duration, item.durationS ? shortDuration(*item.durationS) : duration);
        m_tileValues.at(1)->setText(receivedText(item));
        m_tileValues.at(2)->setText(sentText(item));
        m_durationTile->setToolTip(spanHelp(item));
    }
    const QList<std::pair<QString, QString>> all = facts(item, context);
    // Asked for again because facts carries only the text of the posture, not its dot.
    const PostureText posture = postureText(item, context);
    for (int i = 0; i < 6; ++i) {
        std::optional<ThemeRole> dot;
        if (i == 4) dot = posture.dot;
        if (i == 5 && item.ended == QLatin1String("dropped")) dot = &Theme::warn;
        m_cells.at(i)->setFact(all.at(i).first, all.at(i).second, dot);
    }
}

QString RecordHeader::title() const {
    return m_title->text();
}

QString RecordHeader::subLineShown() const {
    // isHidden tells only whether this widget itself was hidden, so the answer holds before the
    // window is shown; isVisible would still be false then.
    return m_sub->isHidden() ? QString() : m_sub->text();
}

bool RecordHeader::showsTiles() const {
    return !m_tiles->isHidden();
}

// In tile order: duration, received, sent. Check showsTiles first, as hidden tiles may hold the
// values of an earlier record.
QStringList RecordHeader::tileValues() const {
    QStringList values;
    for (const ShrinkingLabel *value : m_tileValues)
        values.append(value->text());
    return values;
}

QString RecordHeader::durationHelp() const {
    return m_durationTile->toolTip();
}

bool RecordHeader::showsOngoingBadge() const {
    return !m_badge->isHidden();
}

FactCell::FactCell(QWidget *parent)
    : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void FactCell::setFact(const QString &label, const QString &value, std::optional<ThemeRole> dot) {
    // A running session is set again and again; a cell whose fact is the same skips the new layout
    // and the repaint.
    if (label == m_label && value == m_value && dot == m_dot) return;
    m_label = label;
    m_value = value;
    m_dot = dot;
    setToolTip(plainToolTip(value));
    // A new value or dot can change the number of lines and so the height. The repaint is asked
    // for separately, because the size may well stay the same.
    updateGeometry();
    update();
}

QStringList FactCell::valueLines(const QString &value, int width) {
    if (value.isEmpty() || width <= 0) return {};
    const QFont font = systemFont(kValuePx);
    QStringList lines = wrapped(value, font, width);
    if (lines.size() <= 2) return lines;
    // Two lines' worth of the text, cut in the middle, laid out again (a margin for the break).
    const QString cut = QFontMetrics(font).elidedText(value, Qt::ElideMiddle, 2 * width - width / 4);
    lines = wrapped(cut, font, width);
    // The cut text can still wrap into a third line; it is dropped, as callers count on two at
    // most.
    return lines.mid(0, 2);
}

int FactCell::valueWidth(int width) const {
    // Here kDot is the class's diameter of 7, not the separator string above. With a dot, a cell
    // 100 wide leaves 100 - 7 - 6 = 87 for the text.
    return std::max(0, width - (m_dot ? int(kDot) + 6 : 0));
}

// Has to add up to what paintEvent draws: label height, a gap of 2, then the value's lines. With a
// label 14 high and a line spacing of 16, two lines make 48.
int FactCell::heightForWidth(int width) const {
    if (m_label.isEmpty() && m_value.isEmpty()) return 1;
    // An empty value under a label still takes the height of one line.
    const int lines = std::max<int>(1, int(valueLines(m_value, valueWidth(width)).size()));
    return QFontMetrics(systemFont(kLabelPx)).height() + 2 +
           lines * QFontMetrics(systemFont(kValuePx)).lineSpacing();
}

QSize FactCell::sizeHint() const {
    return {160, heightForWidth(160)};
}

QSize FactCell::minimumSizeHint() const {
    // The height is that of the current width, not of 40, where more values would need a second
    // line. Before the first layout 160 stands in, as in sizeHint.
    return {40, heightForWidth(width() > 0 ? width() : 160)};
}

void FactCell::paintEvent(QPaintEvent *) {
    if (m_label.isEmpty() && m_value.isEmpty()) return;
    const Theme &theme = Theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont labelFont = systemFont(kLabelPx);
    const QFontMetrics labelMetrics(labelFont);
    painter.setFont(labelFont);
    painter.setPen(theme.muted);
    painter.drawText(QRect(0, 0, width(), labelMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     labelMetrics.elidedText(m_label, Qt::ElideRight, width()));
    int y = labelMetrics.height() + 2;
    int x = 0;
    const QFont valueFont = systemFont(kValuePx);
    const QFontMetrics valueMetrics(valueFont);
    // The same call and width as in heightForWidth; a different width here could yield more lines
    // than the cell has room for.
    const QStringList lines = valueLines(m_value, valueWidth(width()));
    if (m_dot) {
        painter.setPen(Qt::NoPen);
        // The inner star reads the optional, and .* applies the member pointer it holds to the
        // theme.
        painter.setBrush(theme.**m_dot);
        const qreal lines2 = std::max<qsizetype>(1, lines.size()) * valueMetrics.lineSpacing();
        // Centred on the whole value, not on its first line: two lines of 16 put the dot's centre
        // 16 below y.
        painter.drawEllipse(QRectF(0, y + lines2 / 2 - kDot / 2, kDot, kDot));
        x = int(kDot) + 6;
    }
    painter.setFont(valueFont);
    painter.setPen(theme.ink);
    for (const QString &line : lines) {
        painter.drawText(QRect(x, y, width() - x, valueMetrics.lineSpacing()),
                         Qt::AlignLeft | Qt::AlignVCenter, line);
        y += valueMetrics.lineSpacing();
    }
}
