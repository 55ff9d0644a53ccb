/*
 * Builds the card of steps a user can take after a problem: advice first, then fix hints, then the
 * report value with its buttons and the service's message. The content is fixed at construction
 * from the diagnosis; afterwards only the copy button's title changes. copyReport switches that
 * title and starts a timer, and endCopied puts it back when the timer fires.
 */
#include "history_views/do_block.h"

#include "history_views/record_section.h"
#include "shell/hairline.h"
#include "shell/header.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "shell/link_button.h"
#include "shell/row_card.h"
#include "support/localization.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

KitLabel *wrapping(const QString &text, const QFont &font, Tint tint, QWidget *parent) {
    auto *label = new KitLabel(text, font, tint, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

QString DoBlock::reportLineHtml(const std::optional<Diagnosis::ReportValue> &report,
                                const QString &monoFamily) {
    if (!report) return localized(QStringLiteral("do.report_none")).toHtmlEscaped();
    const QString key = report->isRef ? QStringLiteral("do.report_ref") : QStringLiteral("do.report_code");
    const QString name = report->isRef ? QStringLiteral("ref") : QStringLiteral("code");
    // "Quote {ref} to us" splits into "Quote " and " to us", the two pieces the value is set
    // between.
    const QStringList pieces = localized(key).split(u'{' + name + u'}');
    if (pieces.size() != 2) return localized(key, {{name, report->value}}).toHtmlEscaped();
    QString value = report->value;
    // Keeps the value from wrapping at a hyphen. Only this copy is changed; copyReport uses the
    // plain value.
    value.replace(u'-', QChar(0x2011));
    // The font name is filled in before the value is joined on, so a "%1" inside the value or
    // template is not taken for a placeholder.
    return pieces.at(0).toHtmlEscaped() +
           QStringLiteral("<span style=\"font-family:'%1'; font-weight:700\">")
               .arg(monoFamily.toHtmlEscaped()) +
           value.toHtmlEscaped() + QStringLiteral("</span>") + pieces.at(1).toHtmlEscaped();
}

DoBlock::DoBlock(const Diagnosis &d, std::function<void()> saveDiagnostics, QWidget *parent)
    : QWidget(parent)
    , m_value(d.reportValue())
    , m_card(new RowCard(this)) {
    // One timeout ends one "copied" state; a repeating timer would go on firing.
    m_copiedReset.setSingleShot(true);
    m_copiedReset.setInterval(kCopiedLifeMs);
    connect(&m_copiedReset, &QTimer::timeout, this, &DoBlock::endCopied);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kSpacing);
    stack->addWidget(new Header(localized(QStringLiteral("why.head.do")), this));
    stack->addWidget(m_card);

    const QString advice = d.adviceText();
    if (!advice.isEmpty()) m_card->addRow(new Para(advice, false));
    if (d.findingsShown()) {
        for (const Finding &finding : d.item().checks) {
            const QString hint = finding.displayFixHint();
            // A finding without a hint gets neither a row nor a line above it, and m_hintRows does
            // not count it.
            if (hint.isEmpty()) continue;
            m_card->addRow(new Hairline);
            auto *row = new QWidget;
            auto *rowStack = new QVBoxLayout(row);
            rowStack->setContentsMargins(kInsetX, kHintInsetY, kInsetX, kHintInsetY);
            rowStack->setSpacing(3);
            rowStack->addWidget(
                wrapping(finding.displayTitle(), systemFont(14, QFont::DemiBold), &Theme::ink, row));
            rowStack->addWidget(wrapping(hint, systemFont(13), &Theme::muted, row));
            m_card->addRow(row);
            ++m_hintRows;
        }
    }
    if (!advice.isEmpty() || d.findingsShown()) m_card->addRow(new Hairline);

    auto *actions = new QWidget;
    auto *actionStack = new QVBoxLayout(actions);
    actionStack->setContentsMargins(kInsetX, kActionInsetY, kInsetX, kActionInsetY);
    actionStack->setSpacing(kActionSpacing);
    m_report = new KitLabel(QString(), systemFont(kReportPx), &Theme::ink, actions);
    // reportLineHtml returns escaped markup even for plain sentences, so the label has to read its
    // text as rich text.
    m_report->setTextFormat(Qt::RichText);
    m_report->setWordWrap(true);
    m_report->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_report->setText(reportLineHtml(m_value, monoFont(kReportPx).family()));
    actionStack->addWidget(m_report);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(kButtonSpacing);
    // m_copy stays null without a value; copyReport and endCopied rely on the two going together.
    if (m_value) {
        m_copy = new LinkButton(
            localized(QStringLiteral("btn.copy")), [this] { copyReport(); }, actions);
        buttons->addWidget(m_copy);
    }
    // A program without the diagnostics action offers no button that would do nothing.
    const bool canSave = bool(saveDiagnostics);
    m_save = new LinkButton(localized(QStringLiteral("btn.save_diag")), std::move(saveDiagnostics), actions);
    m_save->setToolTip(localized(QStringLiteral("label.diag_hint")));
    // The button is created either way and only hidden, so saveButton() is not null even without
    // an action.
    m_save->setVisible(canSave);
    buttons->addWidget(m_save);
    buttons->addStretch(1);
    actionStack->addLayout(buttons);

    if (const QString said = d.item().text; !said.isEmpty()) {
        auto *message = new QVBoxLayout;
        message->setSpacing(2);
        message->addWidget(new KitLabel(localized(QStringLiteral("do.system_said")), systemFont(11),
                                        &Theme::muted, actions));
        KitLabel *text = wrapping(said, monoFont(12), &Theme::muted, actions);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        message->addWidget(text);
        actionStack->addLayout(message);
    }
    // Added in every case, so the card holds at least the report line.
    m_card->addRow(actions);

    auto *note =
        wrapping(localized(QStringLiteral("do.report_private")), systemFont(12), &Theme::muted, this);
    note->setContentsMargins(4, 0, 4, 0);
    stack->addWidget(note);
}

void DoBlock::copyReport() {
    // This check also covers m_copy, which exists exactly when there is a value.
    if (!m_value) return;
    QGuiApplication::clipboard()->setText(m_value->value);
    m_copied = true;
    m_copy->setText(localized(QStringLiteral("label.copied")));
    // start() on a running timer begins the interval anew: presses at 0 and 1000 ms restore the
    // title at 2500 ms.
    m_copiedReset.start();
}

void DoBlock::endCopied() {
    m_copied = false;
    if (m_copy) m_copy->setText(localized(QStringLiteral("btn.copy")));
}
