#pragma once

#include <QLineEdit>

#include <functional>

// The invisible field over a number card's digit boxes that takes the keyboard. Every keystroke, paste
// or deletion goes to `onEdit` as typed (the card keeps only the digits); Return and Enter run `submit`.
// The boxes under it show the digits, so it draws nothing at all (no text, caret, selection or frame).
class DigitField : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int kFontPx = 20;

    explicit DigitField(QWidget *parent = nullptr);

    std::function<void(const QString &text)> onEdit;
    std::function<void()> submit;

    // Shows the card's digits: the field's text is set only when it differs, so the caret is left alone
    // while nothing was cleaned away.
    void showTyped(const QString &typed);

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
};
