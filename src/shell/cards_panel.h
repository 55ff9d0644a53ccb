#pragma once

#include <QWidget>

class AppModel;
class KitLabel;

// The approval cards of a place, in their smallest form: the panel's title, the note that the service
// cannot be reached while cards exist, and one small card per approval card with its title.
class CardsPanel : public QWidget {
    Q_OBJECT
public:
    enum class Place { status, authenticator };

    CardsPanel(AppModel &model, Place place, QWidget *parent = nullptr);

    void refresh();
    [[nodiscard]] QStringList shownTitles() const;
    [[nodiscard]] bool showsUnreachableNote() const;

private:
    AppModel &m_model;
    Place m_place;
    KitLabel *m_note;
    QWidget *m_list;
    QStringList m_titles;
};

// The list of one approval card view per title, centred, spacing 8 (shared by both panels).
void fillCardList(QWidget *list, const QStringList &titles);
