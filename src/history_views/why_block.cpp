/*
 * Builds the reason paragraph and, when listsFindings allows it, one row per finding under a
 * hairline, counting the rows for findingRows.
 */
#include "history_views/why_block.h"

#include "shell/hairline.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "shell/symbol_view.h"
#include "support/localization.h"

#include <QHBoxLayout>

QString WhyBlock::reasonText(const Diagnosis &d) {
    const std::optional<QString> step = d.failedStep();
    // A connected record keeps the plain reason even when it has a failed step.
    if (d.item().kind == QLatin1String("connected") || !step) return d.whyText();
    QString name = *step;
    // A step "step.x" becomes the text key "why.stopped.x", and that sentence goes before the
    // diagnosis's own.
    name.remove(QStringLiteral("step."));
    QString text = localized(QStringLiteral("why.stopped.") + name);
    return joinSentences(text, d.whyText());
}

bool WhyBlock::listsFindings(const Diagnosis &d) {
    // A record with a full list of checks never gets rows here, whatever its findings.
    return d.item().allChecks.isEmpty() && d.findingsShown();
}

WhyBlock::WhyBlock(const Diagnosis &d, QWidget *parent)
    : RecordSection(QStringLiteral("why.head.why"), parent)
    , m_reason(reasonText(d)) {
    addRow(new Para(m_reason, false));
    if (!listsFindings(d)) return;
    for (const Finding &finding : d.item().checks) {
        addRow(new Hairline);
        auto *row = new QWidget;
        row->setMinimumHeight(kRowMinHeight);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(kRowInsetX, 0, kRowInsetX, 0);
        layout->setSpacing(kRowSpacing);
        // A result other than "warn" gets the bad colour.
        layout->addWidget(
            new DotView(kDot, finding.result == QLatin1String("warn") ? &Theme::warn : &Theme::bad, row));
        auto *title = new KitLabel(finding.displayTitle(), systemFont(13), &Theme::ink, row);
        title->setWordWrap(true);
        layout->addWidget(title, 1);
        addRow(row);
        ++m_findingRows;
    }
}
