#pragma once

#include "history/diagnosis.h"
#include "history_views/record_section.h"

// "What happened": the reason of the record and, when the service listed only the explaining findings
// (no full list of checks), those findings with a coloured dot each.
class WhyBlock : public RecordSection {
    Q_OBJECT
public:
    static constexpr int kRowMinHeight = 36;
    static constexpr int kRowInsetX = 12;
    static constexpr int kRowSpacing = 10;
    static constexpr qreal kDot = 8;

    explicit WhyBlock(const Diagnosis &d, QWidget *parent = nullptr);

    // The paragraph: the diagnosis's reason, after "why.stopped.<step>" when a step failed on a record
    // that is not a session.
    [[nodiscard]] static QString reasonText(const Diagnosis &d);
    // The findings are listed: no full list of checks, and findings shown.
    [[nodiscard]] static bool listsFindings(const Diagnosis &d);

    [[nodiscard]] QString reason() const { return m_reason; }
    [[nodiscard]] int findingRows() const { return m_findingRows; }

private:
    QString m_reason;
    int m_findingRows = 0;
};
