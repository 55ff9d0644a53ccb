#pragma once

#include "networks/shaped_pane.h"

class AppModel;
class PrimaryButton;
class QLineEdit;
class QVBoxLayout;
class LinkButton;

// The enrolment pane. Input stage (no pending enrolment): the invitation field with its paste button,
// continue, choose a file, add a network by hand, and on the first run the welcome and the privacy
// line. Confirm stage: the organisation, server, user and device the invitation names, confirm and
// give up. An error shows as a line, or as a card with the why and what-to-do texts when its code has
// them. Everything comes from the model; the field writes through to it.
class EnrollPane : public ShapedPane {
    Q_OBJECT
public:
    explicit EnrollPane(AppModel &model, QWidget *parent = nullptr);

    enum class ErrorLook { none, line, card };
    struct Shape {
        bool confirm = false;
        bool firstRun = false;
        ErrorLook error = ErrorLook::none;
        bool why = false;
        bool todo = false;
        bool operator==(const Shape &) const = default;
    };
    [[nodiscard]] static Shape shapeOf(const AppModel &model);

    // The controls, for tests (null in the other stage).
    [[nodiscard]] QLineEdit *linkField() const { return m_field; }
    [[nodiscard]] LinkButton *pasteButton() const { return m_paste; }
    [[nodiscard]] PrimaryButton *continueButton() const { return m_continue; }
    [[nodiscard]] PrimaryButton *chooseFileButton() const { return m_chooseFile; }
    [[nodiscard]] PrimaryButton *addManualButton() const { return m_addManual; }
    [[nodiscard]] PrimaryButton *confirmButton() const { return m_confirm; }
    [[nodiscard]] PrimaryButton *giveUpButton() const { return m_giveUp; }

private:
    bool takeShape() override;
    QWidget *build() override;
    std::function<void()> keepFocus() override;
    void buildInput(QVBoxLayout *column);
    void buildConfirm(QVBoxLayout *column);
    void addError(QVBoxLayout *column, bool centred);

    Shape m_shape;
    QLineEdit *m_field = nullptr;
    LinkButton *m_paste = nullptr;
    PrimaryButton *m_continue = nullptr;
    PrimaryButton *m_chooseFile = nullptr;
    PrimaryButton *m_addManual = nullptr;
    PrimaryButton *m_confirm = nullptr;
    PrimaryButton *m_giveUp = nullptr;
};
