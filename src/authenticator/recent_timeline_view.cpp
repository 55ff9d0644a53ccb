/*
 * Shows the recent requests as a header button over a collapsible list of days, with a rail of
 * outcome badges beside the rows. setContent() is the way in: it updates the header, groups the
 * entries by RecentRequestsRule, rebuilds the rows if what they show has changed, and opens or
 * closes the list. Clicks on the header or the "more" button are only passed on as requests; the
 * owner answers by calling setContent() with new `open` and `all` values. The free functions turn
 * stored keys, outcomes and dates into texts, colours and rail spans.
 */
#include "authenticator/recent_timeline_view.h"

#include "history/date_text.h"
#include "model/error_message.h"
#include "shell/focus_ring.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "shell/status_cards.h"
#include "shell/symbol_catalogue.h"
#include "shell/theme.h"
#include "support/localization.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

using RecentRequestsRule::Entry;
using RecentRequestsRule::Group;
using RecentRequestsRule::Outcome;

namespace {

// Marks a sentence that holds an error code instead of a text. The two prefixes below mark
// localisation keys, and there the prefix is part of the key.
const QString kCodePrefix = QStringLiteral("code:");
const QString kMessagePrefix = QStringLiteral("card.msg.");
const QString kTitlePrefix = QStringLiteral("card.title.");

// At most `lines` lines of `text` wrapped to `width`; the last one ends in an ellipsis when more
// would follow.
QString fitLines(const QString &text, const QFont &font, int width, int lines) {
    // Before the first layout there may be no usable width; the text then stays whole until a
    // resize brings one.
    if (width <= 0 || text.isEmpty()) return text;
    QTextLayout layout(text, font);
    layout.beginLayout();
    QList<QPair<int, int>> spans;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides where the line breaks, so it must be set before the span is read and
        // before the next line is created.
        line.setLineWidth(width);
        spans.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    // Everything fits, so the label gets the plain text and wraps it itself.
    if (spans.size() <= lines) return text;
    const QFontMetrics metrics(font);
    QString shown;
    // Keeps the lines before the last allowed one as they were wrapped. With lines = 2 and four
    // spans, span 0 is copied here and the rest starts at span 1.
    for (int i = 0; i + 1 < lines; ++i)
        shown += text.mid(spans.at(i).first, spans.at(i).second);
    // Takes everything from the last allowed line to the end of the text. Passing just that line's
    // own span would fit the width and get no ellipsis.
    const QString rest = text.mid(spans.at(lines - 1).first);
    // A trailing space of a wrapped line would otherwise push the ellipsis onto a third line.
    return shown.trimmed() + QLatin1Char('\n') + metrics.elidedText(rest, Qt::ElideRight, width);
}

const QString kDayTitleName = QStringLiteral("recent-day");

// A day title is a heading for screen readers: they offer to jump from day to day.
class HeadingAccessible final : public QAccessibleWidget {
public:
    // The widget must be a QLabel, because text() casts it to one without a test.
    explicit HeadingAccessible(QWidget *label)
        : QAccessibleWidget(label, QAccessible::Heading) {}
    [[nodiscard]] QString text(QAccessible::Text kind) const override {
        // The name is read from the label at each query, so it follows a changed text.
        if (kind == QAccessible::Name) return static_cast<const QLabel *>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
};

// Accessibility factory for the whole application: Qt offers it other objects too, and null tells
// Qt to go on to the next factory. Class and object name must both match, so other KitLabels keep
// their usual interface.
QAccessibleInterface *dayTitleAccessible(const QString &className, QObject *object) {
    if (className != QLatin1String("KitLabel") || object->objectName() != kDayTitleName) return nullptr;
    return new HeadingAccessible(static_cast<QWidget *>(object));
}

KitLabel *dayTitle(const QString &text, QWidget *parent) {
    // A static local is initialised once, so the factory is installed with the first title and not
    // again for later ones.
    static const bool installed = [] {
        QAccessible::installFactory(dayTitleAccessible);
        return true;
    }();
    Q_UNUSED(installed)
    auto *label =
        plainLabel(text, systemFont(RecentTimelineView::kDayPx, QFont::Medium), &Theme::muted, false, parent);
    // The factory recognises a day title by this name, so it has to be set before the interface is
    // queried below.
    label->setObjectName(kDayTitleName);
    // QLabel has its accessible interface made as soon as its text is set, in its constructor, before
    // the name that marks it: that one is dropped, so the next query asks the factory.
    if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(label);
        made && made->role() != QAccessible::Heading)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    label->setContentsMargins(0, RecentTimelineView::kDayTop, 0, RecentTimelineView::kDayBottom);
    return label;
}

// The rail column: the day's line in `line` and the outcome's badge.
class RailView : public QWidget {
public:
    // Takes the badge from the outcome once; a changed outcome comes with a new row, not with an
    // update of this one.
    RailView(bool first, bool last, Outcome outcome, QWidget *parent)
        : QWidget(parent)
        , m_first(first)
        , m_last(last)
        , m_badge(recentBadge(outcome)) {
        setFixedWidth(RecentRowView::kRailWidth);
        // Leaves room for the whole disc even if the texts beside it were lower.
        setMinimumHeight(int(RecentRowView::kDot));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal dot = RecentRowView::kDot;
        const qreal x = RecentRowView::kRailX;
        const RailSpan span = railSpan(m_first, m_last, height(), dot);
        // A day with a single row is both first and last; from and to are then equal and no line
        // is drawn.
        if (span.to > span.from) {
            painter.setPen(QPen(Theme::of(this).line, 1));
            painter.drawLine(QPointF(x, span.from), QPointF(x, span.to));
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_badge.color);
        // The disc touches the top of the row. It is painted after the line and covers the part
        // that runs beneath it.
        const QRectF disc(x - dot / 2, 0, dot, dot);
        painter.drawEllipse(disc);
        // An outcome without a symbol, cancelled or other, falls through to a white letter "i".
        if (!m_badge.symbol.isEmpty()) {
            drawSymbol(painter, m_badge.symbol, disc.center(), RecentRowView::kSymbolPt, SymbolWeight::bold,
                       Qt::white);
            return;
        }
        painter.setPen(Qt::white);
        painter.setFont(systemFont(RecentRowView::kLetterPx, QFont::Bold));
        painter.drawText(disc, Qt::AlignCenter, QStringLiteral("i"));
    }

private:
    bool m_first;
    bool m_last;
    RecentBadge m_badge;
};

} // namespace

// Resolves the three forms a sentence can have: "code:abc" asks errorMessage() for "abc", a
// "card.msg." key is localised whole, and anything else is shown as it is.
QString recentSentenceText(const Entry &entry) {
    const QString &sentence = entry.sentence;
    if (sentence.startsWith(kCodePrefix)) return errorMessage(sentence.mid(kCodePrefix.size()), QString());
    if (sentence.startsWith(kMessagePrefix)) return localized(sentence);
    return sentence;
}

QString recentDayTitle(const Group &group) {
    switch (group.day) {
    case RecentRequestsRule::Day::today:
        return localized(QStringLiteral("hist.today"));
    case RecentRequestsRule::Day::yesterday:
        return localized(QStringLiteral("hist.yesterday"));
    case RecentRequestsRule::Day::date:
        break;
    }
    // Days before yesterday show the day number and the full month name, without a year.
    return dateTextFromTemplate(group.date, QStringLiteral("d MMMM"));
}

// A title can be a localisation key or a finished text; the prefix tells them apart.
QString recentShownTitle(const QString &title) {
    return title.startsWith(kTitlePrefix) ? localized(title) : title;
}

// Colour and symbol for the rail's disc. Expired shares its grey with cancelled and other, and the
// clock sets it apart.
RecentBadge recentBadge(Outcome outcome) {
    static const QColor kGreen(46, 158, 91);
    static const QColor kRed(214, 69, 69);
    static const QColor kOrange(232, 102, 61);
    static const QColor kGrey(138, 143, 152);
    static const QColor kBlue(59, 130, 246);
    switch (outcome) {
    case Outcome::approved:
        return {kGreen, QStringLiteral("checkmark")};
    case Outcome::rejected:
        return {kRed, QStringLiteral("xmark")};
    case Outcome::reported:
        return {kOrange, QStringLiteral("exclamationmark")};
    case Outcome::expired:
        return {kGrey, QStringLiteral("clock")};
    case Outcome::elsewhere:
        return {kBlue, QStringLiteral("arrow.up.right")};
    case Outcome::cancelled:
    case Outcome::other:
        break;
    }
    return {kGrey, QString()};
}

// The line runs from disc to disc, and each row paints its own part. With height 60 and dot 20, a
// first row gives 10 to 60, a middle row 0 to 60, a last row 0 to 10 and a lone row 10 to 10.
RailSpan railSpan(bool first, bool last, qreal height, qreal dot) {
    return {first ? dot / 2 : 0, last ? dot / 2 : height};
}

// --- RecentRowView ---

RecentRowView::RecentRowView(const Data &data, QWidget *parent)
    : QWidget(parent)
    , m_data(data)
    , m_rail(new RailView(data.first, data.last, data.entry.outcome, this))
    , m_time(plainLabel(data.time, systemFont(13, QFont::Bold), &Theme::ink, false, this))
    , m_headline(plainLabel(QString(), systemFont(13), &Theme::ink, true, this))
    , m_sentence(plainLabel(recentSentenceText(data.entry), systemFont(11), &Theme::muted, true, this)) {
    setObjectName(QStringLiteral("recent-row"));
    // The full headline is kept apart from the label, whose text fitHeadline() may replace with a
    // shortened one.
    m_headlineText = RecentRequestsRule::headline(data.entry, recentShownTitle(data.entry.title));
    m_headline->setText(m_headlineText);
    // Ignoring the width hint lets the row decide how wide the headline is; otherwise a long text
    // could push the row wider.
    m_headline->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto *texts = new QVBoxLayout;
    // The gap below a row belongs to the text column, not to the row, so the rail beside it runs
    // through the gap and meets the next row's line.
    texts->setContentsMargins(0, 0, 0, kBottom);
    texts->setSpacing(kTextSpacing);
    texts->addWidget(m_time);
    texts->addWidget(m_headline);
    texts->addWidget(m_sentence);
    texts->addStretch(1);
    for (KitLabel *label : {m_time, m_headline, m_sentence})
        label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    row->addWidget(m_rail);
    row->addLayout(texts, 1);

    // One element for screen readers: the row's texts in reading order.
    QStringList spoken{data.time, m_headlineText, m_sentence->text()};
    // An empty part would leave a doubled comma in the spoken name.
    spoken.removeAll(QString());
    setAccessibleName(spoken.join(QStringLiteral(", ")));
    for (QWidget *child : {static_cast<QWidget *>(m_time), static_cast<QWidget *>(m_headline),
                           static_cast<QWidget *>(m_sentence)})
        child->setAccessibleName(QString());
}

QString RecentRowView::timeText() const {
    return m_time->text();
}

QString RecentRowView::sentence() const {
    return m_sentence->text();
}

void RecentRowView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Qt has already laid out the children when the resize event arrives, so the headline has its
    // new width here.
    fitHeadline();
}

void RecentRowView::fitHeadline() {
    // Always starts from the full text, so words cut off at a narrow width come back when the row
    // widens.
    const QString fitted = fitLines(m_headlineText, m_headline->font(), m_headline->width(), kHeadlineLines);
    // Setting a text asks for a new layout, so an unchanged one is left alone.
    if (fitted != m_headline->text()) m_headline->setText(fitted);
}

// --- RecentHeaderButton ---

RecentHeaderButton::RecentHeaderButton(QWidget *parent)
    : QAbstractButton(parent) {
    makeKeyboardControl(this);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setText(localized(QStringLiteral("approval.recent")));
    // Counts as zero until the first setContent().
    setAccessibleName(RecentTimelineView::headerAccessibleName(0));
    setToolTip(localized(QStringLiteral("approval.recent.open")));
}

// Takes the subtitle, count and open state to paint; identical values end here without a repaint.
void RecentHeaderButton::setContent(const QString &subtitle, int count, bool open) {
    if (subtitle == m_subtitle && count == m_count && open == m_open) return;
    // The size hint depends on whether there is a subtitle, not on its wording, so a new layout is
    // needed only when it appears or disappears.
    const bool grows = subtitle.isEmpty() != m_subtitle.isEmpty();
    m_subtitle = subtitle;
    m_count = count;
    m_open = open;
    setAccessibleName(RecentTimelineView::headerAccessibleName(count));
    setToolTip(
        localized(open ? QStringLiteral("approval.recent.close") : QStringLiteral("approval.recent.open")));
    if (grows) updateGeometry();
    update();
}

QSize RecentHeaderButton::sizeHint() const {
    const int title = QFontMetrics(systemFont(kTitlePx, QFont::DemiBold)).height();
    const int sub = m_subtitle.isEmpty() ? 0 : kLineGap + QFontMetrics(systemFont(kSubtitlePx)).height();
    // The width is just the two insets: the button expands to the room it gets and its texts are
    // elided to fit.
    return {2 * kInset, std::max(kMinHeight, title + sub)};
}

QSize RecentHeaderButton::minimumSizeHint() const {
    return sizeHint();
}

// The count's capsule, placed left of the chevron and centred vertically. It is measured with the
// downward chevron in both states, so it does not move when the list opens.
QRectF RecentHeaderButton::countRect() const {
    const QFontMetrics metrics(systemFont(kCountPx, QFont::Medium));
    const QSizeF size(metrics.horizontalAdvance(QString::number(m_count)) + 2 * kCountInsetX,
                      metrics.height() + 2 * kCountInsetY);
    const QRectF chevron = symbolInkRect(QStringLiteral("chevron.down"), kChevronPt, SymbolWeight::semibold);
    const qreal right = width() - kInset - chevron.width() - kSpacing;
    return {right - size.width(), (height() - size.height()) / 2, size.width(), size.height()};
}

void RecentHeaderButton::paintEvent(QPaintEvent *) {
    const Theme &theme = Theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QString chevronName = m_open ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down");
    const QRectF ink = symbolInkRect(chevronName, kChevronPt, SymbolWeight::semibold);
    // Puts the right edge of the ink kInset from the button's edge: ink 10 wide has its centre
    // kInset + 5 from there.
    const QPointF chevronCentre(width() - kInset - ink.width() / 2, height() / 2.0);
    // The square of the symbol is centred; its ink may sit off the square's centre.
    drawSymbol(painter, chevronName, chevronCentre - (ink.center() - QPointF(kChevronPt / 2, kChevronPt / 2)),
               kChevronPt, SymbolWeight::semibold, theme.muted);

    // The texts end before the chevron, and further left when a capsule is drawn.
    qreal textRight = width() - kInset - ink.width() - kSpacing;
    if (m_count > 0) {
        const QRectF capsule = countRect();
        QColor fill = theme.line;
        // Scales the alpha the line colour already has, so a translucent theme colour becomes
        // fainter still instead of being reset.
        fill.setAlphaF(float(fill.alphaF() * kCountOpacity));
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        painter.setPen(theme.ink);
        painter.setFont(systemFont(kCountPx, QFont::Medium));
        painter.drawText(capsule, Qt::AlignCenter, QString::number(m_count));
        textRight = capsule.left() - kSpacing;
    }

    const QFont titleFont = systemFont(kTitlePx, QFont::DemiBold);
    const QFont subFont = systemFont(kSubtitlePx);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subMetrics(subFont);
    // A very narrow button could make this negative, hence the lower bound of zero.
    const int textWidth = std::max(0, int(textRight) - kInset);
    // Title and subtitle are centred as one block. If they take 33 of a height of 53, gap
    // included, the title starts at 10; without a subtitle the title alone is centred.
    const int block = titleMetrics.height() + (m_subtitle.isEmpty() ? 0 : kLineGap + subMetrics.height());
    int top = (height() - block) / 2;
    painter.setFont(titleFont);
    painter.setPen(theme.ink);
    painter.drawText(QRect(kInset, top, textWidth, titleMetrics.height()),
                     Qt::AlignLeading | Qt::AlignVCenter,
                     titleMetrics.elidedText(text(), Qt::ElideRight, textWidth));
    if (!m_subtitle.isEmpty()) {
        top += titleMetrics.height() + kLineGap;
        painter.setFont(subFont);
        painter.setPen(theme.muted);
        painter.drawText(QRect(kInset, top, textWidth, subMetrics.height()),
                         Qt::AlignLeading | Qt::AlignVCenter,
                         subMetrics.elidedText(m_subtitle, Qt::ElideRight, textWidth));
    }
    // Painted last so that nothing covers the ring.
    if (showsFocusRing(this)) paintFocusRing(painter, rect(), kFocusRadius, theme);
}

// --- WideTextButton ---

WideTextButton::WideTextButton(const QString &title, QWidget *parent)
    : QAbstractButton(parent) {
    setText(title);
    setAccessibleName(title);
    setFont(systemFont(kFontPx, QFont::Medium));
    makeKeyboardControl(this);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize WideTextButton::sizeHint() const {
    // Uses the font set in the constructor, which a painter on this widget also starts with, so
    // measured and painted text agree.
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()), std::max(kMinHeight, metrics.height())};
}

void WideTextButton::paintEvent(QPaintEvent *) {
    const Theme &theme = Theme::of(this);
    QPainter painter(this);
    painter.setPen(theme.accent);
    painter.drawText(rect(), Qt::AlignCenter,
                     QFontMetrics(font()).elidedText(text(), Qt::ElideRight, width()));
    if (showsFocusRing(this)) paintFocusRing(painter, rect(), kFocusRadius, theme);
}

// --- RecentTimelineView ---

RecentRowView::Data RecentTimelineView::makeRow(int index, const Entry &entry, const Group &group,
                                                const QDateTime &now) {
    // Both setContent(), to compare, and rebuild(), to create the rows, come through here, so the
    // remembered data matches the widgets.
    const RecentRequestsRule::TimeLabel label = RecentRequestsRule::timeLabel(entry, now);
    const QString time = label.yesterday ? localized(QStringLiteral("approval.recent.yesterday_at"),
                                                     {{QStringLiteral("time"), label.time}})
                                         : label.time;
    // The last two values are `first` and `last` within the day; a day with one entry sets both.
    return {entry, time, index == 0, index + 1 == group.entries.size()};
}

// Makes no assumption about the order of the list. Of entries with the same time the one that
// comes first wins, and an empty list gives no value.
std::optional<Entry> RecentTimelineView::latest(const QList<Entry> &list) {
    std::optional<Entry> newest;
    for (const Entry &entry : list)
        if (!newest || entry.at > newest->at) newest = entry;
    return newest;
}

// The header paints its count instead of using a label, so screen readers get it through this
// name.
QString RecentTimelineView::headerAccessibleName(int count) {
    return localized(QStringLiteral("approval.recent")) + QStringLiteral(", ") +
           localized(QStringLiteral("approval.recent.count"),
                     {{QStringLiteral("n"), QString::number(count)}});
}

bool RecentTimelineView::offersMore(int entries, bool all) {
    // Exactly kShownEntries entries need no button; one more brings it up, until all are shown.
    return !all && entries > RecentRequestsRule::kShownEntries;
}

RecentTimelineView::RecentTimelineView(QWidget *parent)
    : QWidget(parent)
    , m_header(new RecentHeaderButton(this))
    , m_expanded(new QWidget(this))
    , m_empty(plainLabel(localized(QStringLiteral("approval.recent.empty")), systemFont(kEmptyPx),
                         &Theme::muted, true, m_expanded))
    , m_groupsBox(new QWidget(m_expanded))
    , m_groups(new QVBoxLayout(m_groupsBox))
    , m_more(new WideTextButton(localized(QStringLiteral("approval.recent.more")), m_expanded)) {
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(m_header);
    stack->addWidget(m_expanded);

    auto *list = new QVBoxLayout(m_expanded);
    list->setContentsMargins(kListInset, 0, kListInset, kListBottom);
    list->setSpacing(0);
    m_empty->setContentsMargins(0, 0, 0, kEmptyBottom);
    list->addWidget(m_empty);
    m_groups->setContentsMargins(0, 0, 0, 0);
    m_groups->setSpacing(0);
    list->addWidget(m_groupsBox);
    list->addWidget(m_more);
    // The list starts closed, and the first setContent() sets its real state.
    m_expanded->setVisible(false);

    connect(m_header, &QAbstractButton::clicked, this, &RecentTimelineView::toggleRequested);
    connect(m_more, &QAbstractButton::clicked, this, &RecentTimelineView::showAllRequested);
}

// Safe to call repeatedly with the same values: the header, the rows and the open state are each
// compared with what is shown before anything changes.
void RecentTimelineView::setContent(const QList<Entry> &list, const QDateTime &now, bool open, bool all) {
    const std::optional<Entry> newest = latest(list);
    // The subtitle is the newest entry's sentence. An empty list gives an empty subtitle, and the
    // header then shows its title alone.
    m_header->setContent(newest ? recentSentenceText(*newest) : QString(),
                         RecentRequestsRule::lastDayCount(list, now), open);

    m_empty->setVisible(list.isEmpty());
    m_more->setVisible(offersMore(int(list.size()), all));
    const QList<Group> groups = RecentRequestsRule::groups(list, now, all);
    QList<RecentRowView::Data> shown;
    QStringList titles;
    for (const Group &group : groups) {
        titles.append(recentDayTitle(group));
        for (int i = 0; i < group.entries.size(); ++i)
            shown.append(makeRow(i, group.entries.at(i), group, now));
    }
    // The row data alone would not do: as `now` moves on, a day's title can change while its rows
    // stay equal.
    if (shown != m_shown || titles != m_dayTitles) {
        m_shown = shown;
        // Must be stored before rebuild(), which takes the titles from this member.
        m_dayTitles = titles;
        rebuild(groups, now);
    }

    // The first content appears at once in its state, without an animation.
    if (!m_hasContent) {
        m_hasContent = true;
        m_open = open;
        m_expanded->setVisible(open);
        return;
    }
    if (open != m_open) animateTo(open);
}

// Replaces every title and row. m_dayTitles must hold one title per group, in the same order.
void RecentTimelineView::rebuild(const QList<Group> &groups, const QDateTime &now) {
    // These pointers refer to rows deleted just below, so they are dropped first.
    m_rows.clear();
    while (QLayoutItem *item = m_groups->takeAt(0)) {
        // The layout item does not own its widget, so both are deleted.
        delete item->widget();
        delete item;
    }
    for (qsizetype g = 0; g < groups.size(); ++g) {
        const Group &group = groups.at(g);
        m_groups->addWidget(dayTitle(m_dayTitles.at(g), m_groupsBox));
        for (int i = 0; i < group.entries.size(); ++i) {
            auto *row = new RecentRowView(makeRow(i, group.entries.at(i), group, now), m_groupsBox);
            m_groups->addWidget(row);
            m_rows.append(row);
        }
    }
}

void RecentTimelineView::animateTo(bool open) {
    // Set before finishAnimation(), which reads m_open for the visibility it leaves behind.
    m_open = open;
    finishAnimation();
    const int full = m_expanded->sizeHint().height();
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(kToggleMs);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    // Closing starts from the present height, so a list caught halfway through opening shrinks
    // from where it is.
    m_animation->setStartValue(open ? 0 : m_expanded->height());
    m_animation->setEndValue(open ? full : 0);
    // The cap is in place before the list is made visible, or it could flash at full height when
    // opening.
    m_expanded->setMaximumHeight(open ? 0 : m_expanded->height());
    m_expanded->setVisible(true);
    // Capping the maximum height makes the layout give the list less room step by step.
    connect(m_animation, &QVariantAnimation::valueChanged, m_expanded,
            [this](const QVariant &value) { m_expanded->setMaximumHeight(value.toInt()); });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        // Lifting the cap lets the open list grow when later content is taller.
        m_expanded->setMaximumHeight(QWIDGETSIZE_MAX);
        m_expanded->setVisible(m_open);
        // The animation is still emitting its signal here, so it must not be deleted directly.
        m_animation->deleteLater();
        m_animation = nullptr;
    });
    m_animation->start();
}

// Ends a running animation early and leaves the list uncapped, shown or hidden by m_open. Stopping
// before the end does not emit finished(), so the clean-up of that handler is done here as well.
void RecentTimelineView::finishAnimation() {
    if (!m_animation) return;
    QVariantAnimation *running = m_animation;
    // Cleared before stop(), so the member never points to an animation that is on its way out.
    m_animation = nullptr;
    running->stop();
    running->deleteLater();
    m_expanded->setMaximumHeight(QWIDGETSIZE_MAX);
    m_expanded->setVisible(m_open);
}
