#pragma once

#include "history/diagnosis.h"
#include "history_views/record_section.h"
#include "shell/theme.h"

// "Device checks": every check that ran with its result, or a muted sentence when none is listed.
class ChecksBlock : public RecordSection {
    Q_OBJECT
public:
    static constexpr int kRowMinHeight = 36;
    static constexpr int kRowInsetX = 12;
    static constexpr int kRowSpacing = 10;
    static constexpr qreal kIconPx = 15;

    struct ResultLook {
        QString symbol;
        ThemeRole color = nullptr;
        QString labelKey;
        bool operator==(const ResultLook &) const = default;
    };
    // "pass" a green check, "warn" an amber mark, anything else a red cross; the label is
    // "result.<result>" with "fail" read as "deny".
    [[nodiscard]] static ResultLook resultLook(const QString &result);

    ChecksBlock(const Diagnosis &d, bool manual, QWidget *parent = nullptr);

    [[nodiscard]] int checkRows() const { return m_rows; }
    [[nodiscard]] QString emptyText() const { return m_empty; }

private:
    int m_rows = 0;
    QString m_empty;
};
