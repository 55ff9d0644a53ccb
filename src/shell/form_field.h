#pragma once

#include <QWidget>

#include <functional>

class KitLabel;
class QColor;
class QLineEdit;
struct Theme;

// The forms' labelled input row: a fixed label at the leading edge and a borderless single-line field at
// the trailing edge, its text right-aligned in `accent`, 44 high, inset 12 at both sides. The row owns no
// value: it shows the caller's text and hands every keystroke to write at once, unchanged (no trimming,
// no limit). Return submits nothing. A secure row hides the typed characters.
class FormField : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 44;
    static constexpr int kInset = 12;
    static constexpr int kMinGap = 16;
    static constexpr int kFontPx = 13;
    static constexpr qreal kFocusRadius = 8;

    FormField(const QString &label, const QString &placeholder, const QString &text, bool secure,
              std::function<void(const QString &text)> write, QWidget *parent = nullptr);

    // The owner redraws with its current value; an unchanged value leaves caret and selection alone.
    void setText(const QString &text);
    void setSecure(bool secure);
    [[nodiscard]] QString text() const;
    [[nodiscard]] bool secure() const;
    [[nodiscard]] QString label() const;
    [[nodiscard]] QLineEdit *field() const { return m_field; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyColors();

    KitLabel *m_label;
    QLineEdit *m_field;
    std::function<void(const QString &)> m_write;
};

// Colours a borderless field that sits on its row's own background: `text` for what is typed, the
// theme's `muted` for the placeholder, no background of its own. Set on the field, not by a style sheet:
// a style-sheeted field takes its placeholder colour from the application palette, not the panel's
// theme (black at half strength, unreadable on the dark surface). Call again on a palette change.
void colorBorderlessField(QLineEdit *field, const QColor &text, const Theme &theme);
