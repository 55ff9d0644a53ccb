#pragma once

#include "model/file_dialogs.h"

class QWidget;

// The desktop's save and open dialogs: a modal file dialog over the panel, brought to the front, starting in
// the user's home folder with the suggested name.
class WidgetFileDialogs final : public FileDialogs {
public:
    explicit WidgetFileDialogs(QWidget *parent = nullptr)
        : m_parent(parent) {}
    [[nodiscard]] std::optional<QString> askSavePath(const SaveQuestion &question) override;
    [[nodiscard]] std::optional<QString> askOpenPath(const OpenQuestion &question) override;

private:
    QWidget *m_parent;
};
