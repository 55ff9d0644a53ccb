/*
 * Builds the status cards and the small widgets they share: step markers, the error title row,
 * pressable rows and text that shrinks to fit. StepsCard, ErrorCard and IdleCard follow one path:
 * the constructor connects the model's changed signal to refresh and calls it once, and refresh
 * copies the model's state into the child widgets. User actions go the other way, from links and
 * rows into calls on the model. The cards keep a reference to the model, so it must outlive them.
 */
#include "shell/status_cards.h"

#include "history/history_wording.h"
#include "shell/focus_ring.h"
#include "shell/hairline.h"
#include "shell/header.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "shell/link_button.h"
#include "shell/primary_button.h"
#include "shell/row.h"
#include "shell/slim_scroll_bar.h"
#include "shell/symbol_catalogue.h"
#include "shell/text_lines.h"
#include "support/localization.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>

KitLabel *plainLabel(const QString &text, const QFont &font, Tint tint, bool wrap, QWidget *parent) {
    auto *label = new KitLabel(text, font, tint, parent);
    // QLabel guesses the format by default and would render text that looks like HTML as rich
    // text; plain format shows it letter for letter.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    return label;
}

// Wraps the widget in a box that carries the gap above it, so hiding the box removes the gap along
// with the widget, as ErrorCard does with its links. The leading alignment keeps the widget at its
// own width instead of stretching it across the box.
QWidget *insetAbove(QWidget *widget, int top, QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, top, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(widget, 0, Qt::AlignLeading);
    return box;
}

// The scroll area takes ownership of content, which may be created without a parent.
QWidget *paneScrollBody(QWidget *content, QWidget *parent) {
    auto *scroll = new QScrollArea(parent);
    // Laid over the content's edge and shown exactly while the content is longer than the pane, so
    // the last card never sits cut off without a sign that more follows.
    scroll->setVerticalScrollBar(new SlimScrollBar);
    scroll->setFrameShape(QFrame::NoFrame);
    // Tab goes to the controls inside, which it scrolls into view; the view itself is no stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The content follows the viewport's width, so wrapped labels reflow when the pane is resized.
    // With the horizontal bar off, content held wider than the view would have no bar to reach its
    // far side.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    // setWidget turns the content's background on; the panel's must show through.
    content->setAutoFillBackground(false);
    return scroll;
}

QVBoxLayout *paneColumn(QWidget *content, int spacing) {
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(kPaneInset, kPaneInset, kPaneInset, kPaneInset);
    column->setSpacing(spacing);
    return column;
}

// The pane must not have a layout yet, since a widget takes only one. The content comes back empty
// and already inside the scroll area, ready for a layout such as the one paneColumn installs.
QWidget *fillWithPaneBody(QWidget *pane) {
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget;
    layout->addWidget(paneScrollBody(content, pane));
    return content;
}

// --- StepMarker ---

StepMarker::StepMarker(const QString &phase, QWidget *parent)
    : QWidget(parent)
    , m_phase(phase) {
    setFixedSize(kSide, kSide);
}

void StepMarker::setPhase(const QString &phase) {
    if (phase == m_phase) return;
    m_phase = phase;
    update();
}

void StepMarker::paintEvent(QPaintEvent *) {
    const Theme &theme = Theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(0, 0, kSide, kSide);
    if (m_phase == QLatin1String("done")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.good);
        painter.drawEllipse(frame);
        drawSymbol(painter, QStringLiteral("checkmark"), frame.center(), 11, SymbolWeight::bold, Qt::white);
        return;
    }
    // The arc and the outline below are stroked along the middle of the pen, so the frame is drawn
    // in by half the pen width to keep the whole stroke inside the widget.
    painter.setBrush(Qt::NoBrush);
    if (m_phase == QLatin1String("now")) {
        // Qt counts angles counter-clockwise from three o'clock: a negative span runs clockwise.
        const qreal half = kNowWidth / 2;
        painter.setPen(QPen(theme.accent, kNowWidth, Qt::SolidLine, Qt::RoundCap));
        // Angles are in sixteenths of a degree: a share of 0.25, for example, would give a span of
        // -1440, a quarter turn clockwise.
        painter.drawArc(frame.adjusted(half, half, -half, -half), 0, -int(kNowShare * 360 * 16));
        return;
    }
    // Whatever is neither done nor now ends up here, so an unknown phase is drawn as a step still
    // to do.
    const qreal half = kTodoWidth / 2;
    painter.setPen(QPen(theme.off, kTodoWidth));
    painter.drawEllipse(frame.adjusted(half, half, -half, -half));
}

// --- StepsCard ---

StepsCard::StepsCard(AppModel &model, QWidget *parent)
    : Card(true, 6, parent)
    , m_model(model)
    , m_rows(new QWidget(this)) {
    auto *rows = new QVBoxLayout(m_rows);
    rows->setContentsMargins(0, 2, 0, 2);
    rows->setSpacing(kRowSpacing);
    addWidget(m_rows);
    connect(&m_model, &AppModel::changed, this, &StepsCard::refresh);
    refresh();
}

Tint StepsCard::textTint(const QString &phase) {
    return phase == QLatin1String("todo") ? Tint(&Theme::muted) : Tint(&Theme::ink);
}

void StepsCard::refresh() {
    const QList<AppModel::ConnectionStep> steps = m_model.connectionSteps();
    // The changed signal can arrive without a change in the steps; comparing first avoids tearing
    // down and rebuilding identical rows. When one step differs, the whole column is rebuilt.
    if (steps == m_steps) return;
    m_steps = steps;
    // The cast relies on the constructor having installed a QVBoxLayout on m_rows; a different
    // layout there needs a change here too.
    auto *rows = static_cast<QVBoxLayout *>(m_rows->layout());
    // takeAt hands over the item, and deleting a layout item does not delete its widget, so both
    // are deleted by hand. It returns null once the layout is empty, which ends the loop.
    while (QLayoutItem *item = rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Iterating through a const view keeps the implicitly shared list from detaching into a copy.
    for (const AppModel::ConnectionStep &step : std::as_const(m_steps)) {
        auto *row = new QWidget(m_rows);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(kMarkGap);
        line->addWidget(new StepMarker(step.phase, row), 0, Qt::AlignVCenter);
        // The stretch of 1 gives the text all the width the marker leaves, and a long step wraps
        // within it.
        line->addWidget(plainLabel(step.text, systemFont(kTextPx), textTint(step.phase), true, row), 1);
        rows->addWidget(row);
    }
}

// --- ErrorCard ---

ErrorCard::ErrorCard(AppModel &model, QWidget *parent)
    : AccentCard(&Theme::bad, parent)
    , m_model(model)
    , m_title(plainLabel(QString(), systemFont(15, QFont::Bold), &Theme::ink, true))
    , m_meta(plainLabel(QString(), systemFont(11), &Theme::muted, false))
    , m_text(plainLabel(QString(), systemFont(14), &Theme::ink, true))
    , m_retry(new LinkButton(localized(QStringLiteral("why.btn.retry")),
                             [this] { m_model.retryNotResponding(); }))
    , m_retryBox(insetAbove(m_retry, 4))
    , m_update(new LinkButton(localized(QStringLiteral("about.get_update")),
                              [this] { m_model.openUpdateDownload(); }))
    , m_updateBox(insetAbove(m_update, 4)) {
    // The title row takes over both labels as their new parent. The link boxes were built from the
    // links in the initialiser list, and members are initialised in the order of their
    // declaration, so each link must stay declared before its box.
    m_head = new ErrorTitleRow(m_title, m_meta, this);
    addWidget(m_head);
    m_text->setContentsMargins(0, 2, 0, 0);
    addWidget(m_text);
    addWidget(m_retryBox);
    addWidget(m_updateBox);
    connect(&m_model, &AppModel::changed, this, &ErrorCard::refresh);
    refresh();
}

// An abandoned switch takes precedence over the last connection error and returns early. Both
// paths set the title, the meta line, the text and the visibility of both boxes, so nothing is
// left over from the state shown before; a widget added to one path needs setting in the other as
// well.
void ErrorCard::refresh() {
    if (const std::optional<QDateTime> abandoned = m_model.switchAbandonedAt()) {
        m_title->setText(localized(QStringLiteral("label.switch_failed")));
        m_meta->setVisible(true);
        m_meta->setText(abandoned->toLocalTime().toString(QStringLiteral("HH:mm:ss")));
        m_text->setText(localized(QStringLiteral("label.switch_not_disconnected")));
        m_retryBox->setVisible(false);
        m_updateBox->setVisible(false);
        return;
    }
    const QString code = m_model.lastErrorCode();
    const bool notResponding = code == QLatin1String("SVC-NOT-RESPONDING");
    m_title->setText(notResponding ? localized(QStringLiteral("label.service_not_responding"))
                                   : localized(QStringLiteral("label.connect_failed")));
    const std::optional<QDateTime> at = m_model.lastErrorAt();
    m_meta->setVisible(at.has_value());
    // The code and local time are joined by a middle dot, as in "SVC-NOT-RESPONDING · 14:05:09".
    // Without a time the label is emptied as well as hidden, even if there is a code.
    m_meta->setText(at ? code + QStringLiteral(" \u00b7 ") +
                             at->toLocalTime().toString(QStringLiteral("HH:mm:ss"))
                       : QString());
    m_text->setText(m_model.errorCardText());
    m_retryBox->setVisible(notResponding);
    const std::optional<ClientUpdate> &update = m_model.clientUpdate();
    // The download link needs both this code and an update with an address to open; a known update
    // alone does not bring it up beside other errors.
    m_updateBox->setVisible(code == QLatin1String("ZK4-E-CLIENT-TOO-OLD") && update &&
                            !update->downloadUrl.isEmpty());
}

QString ErrorCard::title() const {
    return m_title->text();
}

QString ErrorCard::metaLine() const {
    // isVisibleTo asks whether the label would show if the card did, so the answer is right even
    // before the card is on screen, when isVisible would be false.
    return m_meta->isVisibleTo(this) ? m_meta->text() : QString();
}

QString ErrorCard::explanation() const {
    return m_text->text();
}

// --- ErrorCard's title row ---

namespace {

constexpr int kTitleMetaGap = 8;

int oneLineWidth(const QLabel *label) {
    // One pixel more than the integer advance, so rounding does not make a label of exactly this
    // width break its line.
    return QFontMetrics(label->font()).horizontalAdvance(label->text()) + 1;
}

// The widest part of a label's text that cannot be broken (a word, an error code).
int widestWord(const QLabel *label) {
    const QFontMetrics metrics(label->font());
    int widest = 0;
    // For "SVC-NOT-RESPONDING · 14:05:09" the pieces are the code, the dot and the time, and the
    // widest of them is the least the column should get.
    for (const QString &word : label->text().split(u' ', Qt::SkipEmptyParts))
        widest = std::max(widest, metrics.horizontalAdvance(word) + 1);
    return widest;
}

} // namespace

ErrorTitleRow::ErrorTitleRow(KitLabel *title, KitLabel *meta, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_meta(meta) {
    m_title->setParent(this);
    m_meta->setParent(this);
    // The label arrives unwrapped from ErrorCard; it must be able to wrap for the narrow cases in
    // split.
    m_meta->setWordWrap(true);
    m_meta->setAlignment(Qt::AlignRight | Qt::AlignTop);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a parent layout would not ask heightForWidth, and the row would not grow
    // when its labels wrap.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Take a title of 100, a meta text of 150 with a widest word of 90, and the gap of 8. At 300 both
// fit (258), so meta gets 150 and the title 142. At 220 the title keeps its 100 and meta wraps in
// 112. At 150 the word is capped at 75, so the title wraps in 67 and meta gets 75.
ErrorTitleRow::Split ErrorTitleRow::split(int width) const {
    if (!m_meta->isVisibleTo(this)) return {width, 0};
    const int title = oneLineWidth(m_title);
    const int meta = oneLineWidth(m_meta);
    // Both on one line when they fit; else the code and time wrap (never inside the code) and the
    // title keeps its line; only a title too long for the card beside the code wraps too.
    if (title + kTitleMetaGap + meta <= width) return {width - kTitleMetaGap - meta, meta};
    // The cap at half the width keeps a long code from squeezing the title out on a narrow card.
    const int word = std::min(widestWord(m_meta), width / 2);
    const int titleWidth = std::min(title, width - kTitleMetaGap - word);
    return {titleWidth, width - kTitleMetaGap - titleWidth};
}

int ErrorTitleRow::heightForWidth(int width) const {
    const Split parts = split(width);
    int height = m_title->heightForWidth(parts.title);
    // A meta width of 0 is how split marks the label as hidden, and it then adds nothing to the
    // height.
    if (parts.meta > 0) height = std::max(height, metaTop() + m_meta->heightForWidth(parts.meta));
    return height;
}

QSize ErrorTitleRow::sizeHint() const {
    const int width = oneLineWidth(m_title) + kTitleMetaGap + oneLineWidth(m_meta);
    return {width, heightForWidth(width)};
}

QSize ErrorTitleRow::minimumSizeHint() const {
    // The zero width lets the card become narrower than the text. The height is taken at the
    // current width, or at the natural one-line width while the row has none yet.
    return {0, heightForWidth(width() > 0 ? width() : sizeHint().width())};
}

int ErrorTitleRow::metaTop() const {
    // The code and time sit on the title's first baseline.
    return QFontMetrics(m_title->font()).ascent() - QFontMetrics(m_meta->font()).ascent();
}

void ErrorTitleRow::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    place();
}

bool ErrorTitleRow::event(QEvent *event) {
    const bool handled = QWidget::event(event);
    // The row has no layout object, so it does a layout's work itself. When a label's text or
    // visibility changes, Qt posts this request to the parent; the row then announces its new size
    // hint and places the labels again, since a resize event would not come if its own size stayed
    // the same.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return handled;
}

void ErrorTitleRow::place() {
    const Split parts = split(width());
    m_title->setGeometry(0, 0, parts.title, m_title->heightForWidth(parts.title));
    if (parts.meta > 0)
        m_meta->setGeometry(width() - parts.meta, metaTop(), parts.meta, m_meta->heightForWidth(parts.meta));
}

// --- CaptiveCard ---

CaptiveCard::CaptiveCard(AppModel &model, QWidget *parent)
    : Card(true, 6, parent)
    , m_open(new LinkButton(localized(QStringLiteral("btn.open_captive")),
                            [&model] { model.openCaptivePortal(); })) {
    // Nothing in this card follows the model: its texts are set once, and the model is used only
    // when the link is clicked.
    addWidget(plainLabel(localized(QStringLiteral("label.captive_portal")), font(), &Theme::ink, true));
    addWidget(insetAbove(m_open, 6));
}

// --- IdleCard ---

IdleCard::IdleCard(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_first(new Row(QString(), QString()))
    , m_server(new Row(localized(QStringLiteral("label.active_server")), QString())) {
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    stack->addWidget(new Header(localized(QStringLiteral("label.when_connected")), this));
    auto *card = new RowCard(this);
    card->addRow(m_first);
    card->addRow(new Hairline);
    card->addRow(m_server);
    stack->addWidget(card);
    // The values come from the model, so they are shown as they stand and not read as markup.
    m_first->valueLabel()->setTextFormat(Qt::PlainText);
    m_server->valueLabel()->setTextFormat(Qt::PlainText);
    connect(&m_model, &AppModel::changed, this, &IdleCard::refresh);
    refresh();
}

void IdleCard::refresh() {
    // The first row serves two purposes: it names the tunnel mode when the model has one, and the
    // protocol otherwise. Key and value are set together so they cannot disagree.
    if (const std::optional<QString> mode = m_model.currentTunnelMode()) {
        m_first->setKey(localized(QStringLiteral("label.tunnel_mode")));
        m_first->setValue(tunnelModeLabel(*mode));
    } else {
        m_first->setKey(localized(QStringLiteral("label.protocol")));
        m_first->setValue(m_model.protocolShortLabel());
    }
    // When peek holds a network, the card describes that one and serverInfo is told that it is not
    // live; otherwise the selected network is used.
    const bool live = !m_model.peek();
    const std::optional<NetworkRecord> network = live ? m_model.selectedNetwork() : m_model.peek();
    const ServerInfo server = serverInfo(m_model.status(), network, live);
    const QString shown = nameWithHost(server.name, server.host);
    m_server->setValue(shown);
    // Hiding the row also takes away the hairline above it: RowCard watches its rows and tidies
    // the lines when one is shown or hidden.
    m_server->setVisible(!shown.isEmpty());
}

// --- HelpCard ---

PressableRow::PressableRow(Row *row, QWidget *parent)
    : QAbstractButton(parent)
    , m_row(row) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(row);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The row's labels take no clicks, so a press anywhere on it reaches the button.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    makeKeyboardControl(this);
    // The button has no text of its own, so assistive technology gets the row's key. It is read
    // once here; a later setKey on the row would not reach it.
    setAccessibleName(row->key());
}

// QAbstractButton leaves painting to its subclasses. The row is a child widget and paints itself,
// so only the focus ring is drawn here.
void PressableRow::paintEvent(QPaintEvent *) {
    if (!showsFocusRing(this)) return;
    QPainter painter(this);
    // Rows lie edge to edge in their card: the ring sits inside the card's outline.
    paintFocusRing(painter, QRectF(rect()).adjusted(kFocusInset, kFocusInset, -kFocusInset, -kFocusInset),
                   kFocusRadius, Theme::of(this));
}

HelpCard::HelpCard(AppModel &model, QWidget *parent)
    : RowCard(parent)
    , m_model(model)
    , m_history(
          new PressableRow(new Row(localized(QStringLiteral("label.history")), QString(), RowFlag::chevron)))
    , m_edit(new PressableRow(
          new Row(localized(QStringLiteral("btn.edit_network")), QString(), RowFlag::chevron))) {
    // The hairline is hidden at first because no row follows it yet; adding m_edit tidies the
    // lines again and brings it back.
    addRow(m_history);
    addRow(new Hairline);
    addRow(m_edit);
    connect(m_history, &QAbstractButton::clicked, this, [this] { m_model.showHistoryPane(); });
    connect(m_edit, &QAbstractButton::clicked, this, [this] { m_model.openEditNetwork(); });
}

// History is loaded when the card is shown and not when it is built, so every time the program
// shows the card again the model is asked anew.
void HelpCard::showEvent(QShowEvent *event) {
    RowCard::showEvent(event);
    // A window system's own show (the panel coming back from another desktop) is not the card coming
    // on screen again.
    if (!event->spontaneous()) m_model.loadHistory();
}

// --- ShrinkingLabel, TapLabel ---

ShrinkingLabel::ShrinkingLabel(const QFont &font, Tint tint, qreal minScale, Qt::Alignment alignment,
                               QWidget *parent)
    : QWidget(parent)
    , m_tint(tint)
    , m_minScale(minScale)
    , m_alignment(alignment) {
    // Kept as the widget's own font, so measuring and painting both read it through font().
    setFont(font);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ShrinkingLabel::setText(const QString &text, const QString &whole) {
    if (text == m_text && whole == m_whole) return;
    m_text = text;
    m_whole = whole;
    updateGeometry();
    update();
}

void ShrinkingLabel::setMaxLines(int lines) {
    m_maxLines = std::max(1, lines);
    // A single line has a fixed height. With more lines the height depends on the width, so the
    // policy must let the layout ask heightForWidth. A count below 1 is treated as 1.
    QSizePolicy policy(QSizePolicy::Expanding, m_maxLines > 1 ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    policy.setHeightForWidth(m_maxLines > 1);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

// Tries one line first, shrunk no further than minScale. Only when that would still cut the text,
// and more than one line is allowed in a positive width, does it wrap. minScale must lie above 0
// and not exceed 1, because it is divided by and serves as the lower bound of a clamp to 1.
ShrinkingLabel::Fit ShrinkingLabel::fitText(const QString &text, const QString &whole, const QFont &font,
                                            int width, qreal minScale, int maxLines) {
    const QFontMetricsF metrics(font);
    const qreal advance = metrics.horizontalAdvance(text);
    const PrimaryButton::TitleFit fit = PrimaryButton::fitTitle(advance, width, minScale);
    if (!fit.elided || maxLines <= 1 || width <= 0) {
        // Elided at the full-size width that shrinks to the label: 100 pixels at a scale of 0.8
        // hold 125 pixels of full-size text.
        const QString shown = fit.elided ? metrics.elidedText(text, Qt::ElideRight, width / fit.scale) : text;
        return {{shown}, fit.scale};
    }
    // Broken at the smallest size's width, then drawn as large as the widest line allows.
    QString kept = text;
    // Non-breaking spaces inside the given phrase keep it on one line; the other spaces of the
    // text can still break.
    if (!whole.isEmpty()) kept.replace(whole, QString(whole).replace(u' ', QChar(0x00A0)));
    const QStringList lines = wrappedLines(kept, font, int(width / minScale), maxLines);
    qreal widest = 0;
    for (const QString &line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // Wrapped for a width of 100 at a minimum of 0.8, lines may be 125 wide. If the widest comes
    // to 110, the scale is 100 / 110, about 0.91; if it is 80, the result of 1.25 is held at 1, so
    // text is not enlarged.
    return {lines, std::clamp(widest > 0 ? width / widest : 1.0, minScale, 1.0)};
}

ShrinkingLabel::Fit ShrinkingLabel::shown() const {
    return fitText(m_text, m_whole, font(), width(), m_minScale, m_maxLines);
}

QSize ShrinkingLabel::sizeHint() const {
    // Rounded up: a width rounded down would have the label cut its own text by a fraction of a point.
    const QFontMetricsF metrics(font());
    return {qCeil(metrics.horizontalAdvance(m_text)), qCeil(metrics.height())};
}

QSize ShrinkingLabel::minimumSizeHint() const {
    // A width of 0 lets the layout squeeze the label below its text, which then shrinks, wraps or
    // is elided.
    return {0, QFontMetrics(font()).height()};
}

int ShrinkingLabel::heightForWidth(int width) const {
    // Uses the width the layout proposes, not the current one. Lines are counted at full height,
    // so text drawn at a smaller scale takes up less than is reported.
    const Fit fit = fitText(m_text, m_whole, font(), width, m_minScale, m_maxLines);
    return qCeil(QFontMetricsF(font()).height() * std::max<qsizetype>(1, fit.lines.size()));
}

void ShrinkingLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const Fit fit = shown();
    painter.setPen(m_tint.resolve(Theme::of(this)));
    // Drawn at full size into a box as much larger as the text is shrunk, then scaled back into the label.
    painter.scale(fit.scale, fit.scale);
    const qreal lineHeight = QFontMetricsF(font()).height();
    const qreal boxWidth = width() / fit.scale;
    if (fit.lines.size() == 1) {
        painter.drawText(QRectF(0, 0, boxWidth, height() / fit.scale), int(m_alignment), fit.lines.first());
        return;
    }
    // Stacked lines keep only the horizontal part of the alignment: each is centred in its own
    // strip from the top down, while the vertical part applies to a single line.
    const Qt::Alignment across = m_alignment & Qt::AlignHorizontal_Mask;
    for (qsizetype i = 0; i < fit.lines.size(); ++i)
        painter.drawText(QRectF(0, i * lineHeight, boxWidth, lineHeight), int(across | Qt::AlignVCenter),
                         fit.lines.at(i));
}

TapLabel::TapLabel(const QFont &font, Tint tint, QWidget *parent)
    : KitLabel(QString(), font, tint, parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

void TapLabel::mouseReleaseEvent(QMouseEvent *event) {
    KitLabel::mouseReleaseEvent(event);
    // A release outside the label is not a tap, so dragging off it cancels. The callback may be
    // unset, and it runs last, after the base class has handled the event.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap) onTap();
}
