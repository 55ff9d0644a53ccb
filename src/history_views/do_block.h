#pragma once

#include "history/diagnosis.h"

#include <QTimer>
#include <QWidget>

#include <functional>

class KitLabel;
class LinkButton;
class RowCard;

// "What you can do": the advice, the fix hints of the findings, the value to quote to support with a
// copy button, the button that saves a diagnostics package, and the service's own message.
class DoBlock : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 6;
    static constexpr int kInsetX = 12;
    static constexpr int kHintInsetY = 8;
    static constexpr int kActionInsetY = 10;
    static constexpr int kActionSpacing = 10;
    static constexpr int kButtonSpacing = 18;
    static constexpr int kReportPx = 14;
    static constexpr int kCopiedLifeMs = 1500;

    // The report line as rich text: the template's text around the value, the value in bold monospace
    // with its hyphens made non-breaking. Every piece is escaped, so no text from the service or the
    // tables is read as markup. A template without exactly one placeholder gives the filled-in text.
    [[nodiscard]] static QString reportLineHtml(const std::optional<Diagnosis::ReportValue> &report,
                                                const QString &monoFamily);

    // `saveDiagnostics` runs when the save button is pressed; without one there is no save button.
    DoBlock(const Diagnosis &d, std::function<void()> saveDiagnostics, QWidget *parent = nullptr);

    [[nodiscard]] LinkButton *copyButton() const { return m_copy; }
    [[nodiscard]] LinkButton *saveButton() const { return m_save; }
    [[nodiscard]] KitLabel *reportLabel() const { return m_report; }
    [[nodiscard]] RowCard *card() const { return m_card; }
    [[nodiscard]] int hintRows() const { return m_hintRows; }
    [[nodiscard]] bool copied() const { return m_copied; }

    // Puts the value on the clipboard and shows "label.copied" until 1.5 s after the last press: a
    // reset left over from an earlier press would take the title back while the user just copied.
    void copyReport();
    [[nodiscard]] const QTimer &copiedReset() const { return m_copiedReset; }

private:
    void endCopied();

    std::optional<Diagnosis::ReportValue> m_value;
    RowCard *m_card;
    KitLabel *m_report;
    LinkButton *m_copy = nullptr;
    LinkButton *m_save;
    int m_hintRows = 0;
    bool m_copied = false;
    QTimer m_copiedReset;
};
