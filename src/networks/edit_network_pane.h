#pragma once

#include "networks/shaped_pane.h"

#include <optional>

class AppModel;
class FormField;
class RemoveNetworkBlock;

// The pane that renames an organisation's network and removes it: the name field (the organisation's
// name as its placeholder), the organisation, user and server it belongs to, the error of the last
// rename, and the remove block. Without a network being edited it draws nothing. Saving is the
// header's Save button.
class EditNetworkPane : public ShapedPane {
    Q_OBJECT
public:
    explicit EditNetworkPane(AppModel &model, QWidget *parent = nullptr);

    // The server row's text: only for the network the status reports (same profile id, or neither has
    // one); none otherwise or when it is empty.
    [[nodiscard]] static std::optional<QString> serverText(const AppModel &model);

    struct Shape {
        bool target = false;
        QString targetID;
        bool user = false;
        bool server = false;
        bool error = false;
        QString language; // the field's label is fixed when it is made
        bool operator==(const Shape &) const = default;
    };
    [[nodiscard]] static Shape shapeOf(const AppModel &model);

    [[nodiscard]] FormField *nameField() const { return m_name; }
    [[nodiscard]] RemoveNetworkBlock *removeBlock() const { return m_remove; }

private:
    bool takeShape() override;
    QWidget *build() override;
    std::function<void()> keepFocus() override;

    Shape m_shape;
    FormField *m_name = nullptr;
    RemoveNetworkBlock *m_remove = nullptr;
};
