#pragma once

#include "shell/kit_label.h"

// A section title above a card: the text upper-cased by the UI language's rules, system 12, `muted`,
// letter spacing 0.4, inset 4 at both sides.
class Header : public KitLabel {
    Q_OBJECT
public:
    static constexpr int kInset = 4;
    static constexpr qreal kLetterSpacing = 0.4;

    explicit Header(const QString &text, QWidget *parent = nullptr);

    // Hides QLabel::setText: the shown text is always the upper-cased form.
    void setText(const QString &text);

    // The text as shown, upper-cased by the rules of a language ("tr" capitalises i as İ).
    [[nodiscard]] static QString displayText(const QString &text, const QString &language);
};
