#pragma once

#include <QWidget>

class QHBoxLayout;
class QLineEdit;

// A borderless single-line field on the panel's `surface` in a rounded `line` outline, drawn in the
// theme's colours, which it follows when they change. While the field has the focus, by the keyboard
// or a click, the accent focus ring takes the outline's place: a caret alone is no sign of focus.
class FieldFrame : public QWidget {
    Q_OBJECT
public:
    struct Metrics {
        int height;
        int inset; // left and right
        qreal radius;
    };
    // The enrolment pane's link row; a search field's rounded border, its text 12 high with 2 above and
    // below.
    static constexpr Metrics kLinkRow{36, 10, 10}, kSearch{24, 6, 6};
    static constexpr int kSpacing = 8;

    // `field` sits on the frame, first in its row; the caller may add more (a paste button) after it.
    FieldFrame(QLineEdit *field, Metrics metrics, QWidget *parent = nullptr);
    [[nodiscard]] QLineEdit *field() const { return m_field; }
    [[nodiscard]] QHBoxLayout *row() const { return m_row; }
    [[nodiscard]] bool showsFocusRing() const;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyColors();

    QLineEdit *m_field;
    QHBoxLayout *m_row;
    qreal m_radius;
};
