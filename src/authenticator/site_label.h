#pragma once

#include "shell/theme.h"

#include <QWidget>

// Text that wraps anywhere (a web address has no spaces to break at) onto at most kMaxLines lines; a
// longer text is shortened in the middle, keeping its start and its end.
class SiteLabel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 2;

    SiteLabel(const QFont &font, Tint tint, QWidget *parent = nullptr);

    // The text as shown in `width`: the whole text when it fits in `maxLines` lines, else its start, "…"
    // and its end, as much of both as fits.
    [[nodiscard]] static QString fitted(const QString &text, const QFont &font, qreal width, int maxLines);

    void setText(const QString &text);
    void setTint(Tint tint);
    [[nodiscard]] Tint tint() const { return m_tint; }
    [[nodiscard]] QString text() const { return m_text; }
    [[nodiscard]] QString shownText() const;

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    Tint m_tint;
};
