#pragma once

#include "shell/theme.h"

#include <QLabel>

// A label of the view kit: a given font and a Tint instead of a colour. It takes the colour from the
// palette in force whenever that palette changes (the panel installs another, or the label moves into
// another subtree), so it keeps no colour of its own between changes.
class KitLabel : public QLabel {
    Q_OBJECT
public:
    KitLabel(const QString &text, const QFont &font, Tint tint, QWidget *parent = nullptr);

    void setTint(Tint tint);
    [[nodiscard]] Tint tint() const { return m_tint; }

protected:
    bool event(QEvent *event) override;

private:
    void applyTint();

    Tint m_tint;
};
