#pragma once

#include <QAbstractButton>

// One of the panel's own window buttons, drawn in the header's leading room: close (which only hides
// the panel) and minimise. A round plate with its mark, stronger under the pointer.
class WindowButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { close, minimize };
    static constexpr int kDiameter = 14;
    static constexpr int kSpacing = 8;

    explicit WindowButton(Kind kind, QWidget *parent = nullptr);

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] QSize sizeHint() const override { return {kDiameter, kDiameter}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Kind m_kind;
    bool m_hover = false;
};
