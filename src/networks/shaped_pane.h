#pragma once

#include <QList>
#include <QWidget>

#include <functional>

class AppModel;
class QVBoxLayout;

// A pane whose rows follow the model's "shape" (which rows and blocks it has). At each change of the
// model it compares the shape: another one builds the content again, the same one only runs the small
// updates that read the model's values anew, so the keyboard focus and the scroll position stay put.
class ShapedPane : public QWidget {
    Q_OBJECT
public:
    // The scroll body the pane shows; null while it shows nothing.
    [[nodiscard]] QWidget *content() const { return m_content; }
    // The texts on screen, top to bottom, for tests.
    [[nodiscard]] QStringList shownTexts() const;

protected:
    ShapedPane(AppModel &model, QWidget *parent);

    // Builds the content once and follows the model; the derived pane's constructor calls it last.
    void follow();
    // Keeps the model's shape and says whether it differs from the one kept before.
    [[nodiscard]] virtual bool takeShape() = 0;
    // Makes the stack of the kept shape and appends its updates; null leaves the pane empty.
    [[nodiscard]] virtual QWidget *build() = 0;
    // Called before a rebuild: what gives the keyboard back to the new twin of the control that has it.
    [[nodiscard]] virtual std::function<void()> keepFocus() { return {}; }

    AppModel &m_model;
    // Each one reads its values from the model again.
    QList<std::function<void()>> m_updates;

private:
    void refresh();
    void rebuild();
    void runUpdates();

    QVBoxLayout *m_layout;
    QWidget *m_content = nullptr;
};

// Keeps `now` in `kept`; true when they differed.
template<class Shape> [[nodiscard]] bool adoptShape(Shape &kept, const Shape &now) {
    if (now == kept) return false;
    kept = now;
    return true;
}
