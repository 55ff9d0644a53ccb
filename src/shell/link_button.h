#pragma once

#include <QAbstractButton>

#include <functional>

// A text link: the title in system 13 semibold, `accent`, no chrome; a click runs the action.
class LinkButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr qreal kFocusRadius = 4;

    explicit LinkButton(const QString &title, std::function<void()> action = {}, QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
