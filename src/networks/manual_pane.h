#pragma once

#include "model/app_model.h"
#include "networks/shaped_pane.h"
#include "shell/menu_row.h"

#include <optional>

class FormField;
class QAbstractButton;
class QVBoxLayout;
class RemoveNetworkBlock;
class SegmentedPicker;

// The manual-network editor: while adding, a note that invited users should use their invitation;
// the server (name, server, port, protocol, remote identity or group) and the identity (user name,
// method, and the password note, the certificate with its password, or the pre-shared key); the
// model's error; while editing a listed network, the export row and the remove block. Every control
// writes its draft field through the model at once; saving is the header's Save button.
class ManualPane : public ShapedPane {
    Q_OBJECT
public:
    // The example host of the server and remote-identity placeholders.
    static constexpr char kExampleHost[] = "vpn.example.com";

    explicit ManualPane(AppModel &model, QWidget *parent = nullptr);

    [[nodiscard]] static MenuOptions protocolOptions();
    [[nodiscard]] static MenuOptions methodOptions(bool ikev2);
    // The footer under the identity card.
    [[nodiscard]] static QString footerText(const AppModel::ManualDraft &draft);
    // The network being edited as listed by the service; none while adding or once it is gone.
    [[nodiscard]] static std::optional<NetworkRecord> editedRecord(const AppModel &model);

    struct Shape {
        bool adding = false;
        bool ikev2 = false;
        bool certificate = false;
        bool psk = false;
        bool error = false;
        std::optional<NetworkRecord> record;
        QString language; // the fields' labels are fixed when they are made
        bool operator==(const Shape &) const = default;
    };
    [[nodiscard]] static Shape shapeOf(const AppModel &model);

    // The controls, for tests (null when absent).
    [[nodiscard]] FormField *field(QString AppModel::ManualDraft::*member) const;
    [[nodiscard]] SegmentedPicker *protocolPicker() const { return m_protocol; }
    [[nodiscard]] SegmentedPicker *methodPicker() const { return m_method; }
    [[nodiscard]] QAbstractButton *certificateRow() const { return m_certificate; }
    [[nodiscard]] QAbstractButton *exportRow() const { return m_export; }
    [[nodiscard]] RemoveNetworkBlock *removeBlock() const { return m_remove; }
    [[nodiscard]] QWidget *hintCard() const { return m_hint; }

private:
    bool takeShape() override;
    QWidget *build() override;
    std::function<void()> keepFocus() override;
    void addConnection(QVBoxLayout *column);
    void addIdentity(QVBoxLayout *column);
    FormField *addField(QWidget *card, const QString &label, const QString &placeholder,
                        QString AppModel::ManualDraft::*member, bool secure);

    Shape m_shape;
    QList<std::pair<QString AppModel::ManualDraft::*, FormField *>> m_fields;
    SegmentedPicker *m_protocol = nullptr;
    SegmentedPicker *m_method = nullptr;
    QAbstractButton *m_certificate = nullptr;
    QAbstractButton *m_export = nullptr;
    RemoveNetworkBlock *m_remove = nullptr;
    QWidget *m_hint = nullptr;
};
