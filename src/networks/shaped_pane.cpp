/*
 * Runs the cycle that derived panes plug into: a model change leads to takeShape(), then either to
 * a full rebuild or to the stored updates alone. A rebuild ends with the updates too, so build()
 * may leave texts empty.
 */
#include "networks/shaped_pane.h"

#include "model/app_model.h"
#include "shell/kit_label.h"
#include "shell/status_cards.h"

#include <QVBoxLayout>

ShapedPane::ShapedPane(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
}

void ShapedPane::follow() {
    (void)takeShape();
    // Unconditional, since a first shape equal to the default one reports no difference but still
    // needs content.
    rebuild();
    QObject::connect(&m_model, &AppModel::changed, this, &ShapedPane::refresh);
}

void ShapedPane::refresh() {
    if (takeShape())
        rebuild();
    else
        runUpdates();
}

void ShapedPane::rebuild() {
    // Asked while the old control still has the focus.
    const std::function<void()> giveFocusBack = keepFocus();
    // The updates may point into the old content, so they go first.
    m_updates.clear();
    if (m_content) {
        // The old content may be the sender of the change that got here: it goes on the next turn.
        m_layout->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
        m_content = nullptr;
    }
    if (QWidget *stack = build()) {
        m_content = paneScrollBody(stack, this);
        m_layout->addWidget(m_content);
    }
    runUpdates();
    if (giveFocusBack) giveFocusBack();
}

void ShapedPane::runUpdates() {
    for (const std::function<void()> &update : std::as_const(m_updates))
        update();
}

QStringList ShapedPane::shownTexts() const {
    QStringList texts;
    if (!m_content) return texts;
    // Visibility is judged relative to the content, so an unshown window does not hide the texts.
    for (const KitLabel *label : m_content->findChildren<KitLabel *>())
        if (label->isVisibleTo(m_content) && !label->text().isEmpty()) texts.append(label->text());
    return texts;
}
