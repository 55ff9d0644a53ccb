#pragma once

#include <QWidget>

class AppModel;

// This computer's own sign-in cards, shown on the status pane while the sign-in runs in the system
// window, in their smallest form: one small card per card with its title.
class OwnCardPanel : public QWidget {
    Q_OBJECT
public:
    explicit OwnCardPanel(AppModel &model, QWidget *parent = nullptr);

    void refresh();
    [[nodiscard]] QStringList shownTitles() const { return m_titles; }

private:
    AppModel &m_model;
    QWidget *m_list;
    QStringList m_titles;
};
