#pragma once

#include "shell/theme.h"

#include <QLabel>

// A label of the view kit: a given font and a Tint instead of a colour. It takes the colour from the
// palette in force whenever that palette changes (the panel installs another, or the label moves into
// another subtree), so it keeps no colour of its own between changes.
//
// A wrapping label breaks its lines where a reader expects: never after a hyphen inside a word
// ("sign-in", an error code), and in Japanese only between phrases. It shows its text with word joiners
// where a line must not break; text() gives the text as it was set. A label whose text can be selected
// keeps its text as it is, so what is copied is what was shown.
class KitLabel : public QLabel {
    Q_OBJECT
public:
    KitLabel(const QString &text, const QFont &font, Tint tint, QWidget *parent = nullptr);

    void setText(const QString &text);
    // The text as set; one set past this class (through QLabel) as it is.
    [[nodiscard]] QString text() const;
    void setWordWrap(bool on);
    void setTextInteractionFlags(Qt::TextInteractionFlags flags);

    void setTint(Tint tint);
    [[nodiscard]] Tint tint() const { return m_tint; }

protected:
    bool event(QEvent *event) override;

private:
    void applyTint();
    void display(const QString &text);

    Tint m_tint;
    QString m_text;
    QString m_shown; // what display() handed to QLabel for m_text
};
