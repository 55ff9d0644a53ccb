/*
 * Builds the list of device checks from a diagnosis, one row for each finding, with an icon, the
 * title and a result word. resultLook turns the result into the icon, colour and label key that
 * the constructor uses. The content is built once, so showing other checks takes a new block.
 */
#include "history_views/checks_block.h"

#include "shell/hairline.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "shell/symbol_view.h"
#include "support/localization.h"

#include <QHBoxLayout>

ChecksBlock::ResultLook ChecksBlock::resultLook(const QString &result) {
    if (result == QLatin1String("pass"))
        return {QStringLiteral("checkmark.circle.fill"), &Theme::good, QStringLiteral("result.pass")};
    if (result == QLatin1String("warn"))
        return {QStringLiteral("exclamationmark.circle.fill"), &Theme::warn, QStringLiteral("result.warn")};
    // An unknown result becomes part of the key itself: "skip" looks up "result.skip".
    const QString label = result == QLatin1String("fail") ? QStringLiteral("deny") : result;
    return {QStringLiteral("xmark.circle.fill"), &Theme::bad, QStringLiteral("result.") + label};
}

ChecksBlock::ChecksBlock(const Diagnosis &d, bool manual, QWidget *parent)
    : RecordSection(QStringLiteral("label.checks"), parent) {
    const QList<Finding> &all = d.item().allChecks;
    if (all.isEmpty()) {
        // Set on this path only, so emptyText() stays empty when there are rows.
        m_empty = d.emptyChecksText(manual);
        addRow(new Para(m_empty, true));
        return;
    }
    for (const Finding &finding : all) {
        // The line goes before every row but the first, so none trails the last row.
        if (m_rows > 0) addRow(new Hairline);
        const ResultLook look = resultLook(finding.result);
        auto *row = new QWidget;
        row->setMinimumHeight(kRowMinHeight);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(kRowInsetX, 0, kRowInsetX, 0);
        layout->setSpacing(kRowSpacing);
        layout->addWidget(new SymbolView(look.symbol, kIconPx, SymbolWeight::regular, look.color, row));
        auto *title = new KitLabel(finding.displayTitle(), systemFont(13), &Theme::ink, row);
        title->setWordWrap(true);
        layout->addWidget(title, 1);
        layout->addWidget(new KitLabel(localized(look.labelKey), systemFont(13), &Theme::muted, row));
        addRow(row);
        ++m_rows;
    }
}
