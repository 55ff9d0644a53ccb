/*
 * Builds the form for adding or editing a network by hand from the model's draft. shapeOf picks
 * out what decides the form's structure, such as protocol, method and the edited record, and build
 * lays out the matching cards. Each text field is registered in m_fields under its draft member,
 * which links the control to the model in both directions: typing goes out through setManualField,
 * and the update lambdas copy the draft back. The same key lets keepFocus find the successor of a
 * field after a rebuild. Ordinary typing leaves the shape equal, while a switch of protocol or
 * method can change it.
 */
#include "networks/manual_pane.h"

#include "model/status_snapshot.h"
#include "networks/remove_network_block.h"
#include "networks/tinted_box.h"
#include "shell/focus_ring.h"
#include "shell/form_field.h"
#include "shell/hairline.h"
#include "shell/header.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "shell/row.h"
#include "shell/row_card.h"
#include "shell/segmented_picker.h"
#include "shell/status_cards.h"
#include "shell/symbol_view.h"
#include "support/localization.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace {

using Draft = AppModel::ManualDraft;

constexpr int kSectionSpacing = 6;
constexpr int kTextInset = 4;
constexpr int kRowHeight = 44;
constexpr int kRowInset = 12;
constexpr int kMinGap = 16;
constexpr int kHintSpacing = 12;
constexpr int kHintTile = 44;
constexpr qreal kHintTileRadius = 10;
constexpr qreal kHintTileOpacity = 0.7;
constexpr qreal kHintOpacity = 0.12;
constexpr qreal kHintRadius = 12;
constexpr int kHintInset = 14;
constexpr int kExportGap = 8;
// Serves as the placeholder of the secret fields; the real value is passed to the field separately
// by addField.
const QString kBullets = QStringLiteral("\u2022\u2022\u2022\u2022\u2022\u2022");

QString text(const char *key) {
    return localized(QString::fromLatin1(key));
}

// Only the exact key selects the IKEv2 form. Any other value, an empty one included, gets the form
// with port and group.
bool isIkev2(const Draft &draft) {
    return draft.proto == QLatin1String("ikev2");
}

bool isCertificate(const Draft &draft) {
    return draft.auth == QLatin1String("certificate");
}

// A pre-shared key needs IKEv2 as well, in line with methodOptions. A draft with auth "psk" and
// proto "ssl" is therefore neither certificate nor psk, and addIdentity shows it the password row.
bool isPsk(const Draft &draft) {
    return draft.auth == QLatin1String("psk") && isIkev2(draft);
}

// A label at the leading edge and a control at its natural size at the trailing edge, 44 high.
QWidget *pickerRow(KitLabel **label, QWidget *control) {
    auto *row = new QWidget;
    row->setFixedHeight(kRowHeight);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(kRowInset, 0, kRowInset, 0);
    *label = plainLabel(QString(), systemFont(13), &Theme::ink, false);
    // The label names the control for assistive technology.
    (*label)->setBuddy(control);
    layout->addWidget(*label);
    // The stretch takes the spare width, which keeps the control at its natural size at the far
    // edge.
    layout->addStretch(1);
    layout->addWidget(control, 0, Qt::AlignVCenter);
    return row;
}

// The certificate file row: its label, and the chosen file's name (shortened in the middle) or the
// choose text, in `accent`; a click chooses the file.
class CertificateRow : public QAbstractButton {
public:
    explicit CertificateRow(QWidget *parent = nullptr)
        : QAbstractButton(parent) {
        setFixedHeight(kRowHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        makeKeyboardControl(this);
        setCursor(Qt::PointingHandCursor);
    }
    // The row paints its texts itself, so a change needs an explicit repaint, and assistive
    // technology gets the same texts through the accessible name and description.
    void setTexts(const QString &label, const QString &value) {
        m_label = label;
        m_value = value;
        setAccessibleName(label);
        setAccessibleDescription(value);
        update();
    }
    [[nodiscard]] QString value() const { return m_value; }

protected:
    void paintEvent(QPaintEvent *) override {
        const Theme &theme = Theme::of(this);
        QPainter painter(this);
        const QFont font = systemFont(13);
        painter.setFont(font);
        const QFontMetrics metrics(font);
        const QRect inner = rect().adjusted(kRowInset, 0, -kRowInset, 0);
        const int labelWidth = metrics.horizontalAdvance(m_label);
        painter.setPen(theme.ink);
        painter.drawText(inner, Qt::AlignLeading | Qt::AlignVCenter, m_label);
        // The label keeps its full width and the value gets the rest. In a row 324 wide the inner
        // width is 300; with a label of 80 and the gap of 16, the value has 204 before it is
        // shortened. The limit at 0 covers a label that fills the row.
        const int room = std::max(0, inner.width() - labelWidth - kMinGap);
        painter.setPen(theme.accent);
        painter.drawText(inner, Qt::AlignTrailing | Qt::AlignVCenter,
                         metrics.elidedText(m_value, Qt::ElideMiddle, room));
        // Drawn last and over the whole row, so the ring lies on top of the texts.
        if (showsFocusRing(this)) paintFocusRing(painter, rect(), 8, theme);
    }

private:
    QString m_label;
    QString m_value;
};

// The icon tile of the hint card.
class HintTile : public QWidget {
public:
    explicit HintTile(QWidget *parent = nullptr)
        : QWidget(parent) {
        setFixedSize(kHintTile, kHintTile);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new SymbolView(QStringLiteral("qrcode"), 26, SymbolWeight::regular, &Theme::ink), 0,
                          Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The colour is looked up at each paint, so a changed theme shows with the next repaint.
        // The partial alpha lets the tint of the card behind it show through.
        QColor fill = Theme::of(this).surface;
        fill.setAlphaF(kHintTileOpacity);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), kHintTileRadius, kHintTileRadius);
    }
};

// Stacks a header, its card and an optional text below in a new widget, whose layout becomes the
// parent of what is passed in. A null third argument leaves the text out.
QWidget *section(Header *header, QWidget *card, QWidget *below) {
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSectionSpacing);
    column->addWidget(header);
    column->addWidget(card);
    if (below) column->addWidget(below);
    return box;
}

KitLabel *footLabel() {
    KitLabel *label = plainLabel(QString(), systemFont(12), &Theme::muted, true);
    label->setContentsMargins(kTextInset, 2, kTextInset, 0);
    return label;
}

} // namespace

ManualPane::ManualPane(AppModel &model, QWidget *parent)
    : ShapedPane(model, parent) {
    // Has to run here, since the overrides in this class are not reachable by virtual calls while
    // the base is being constructed.
    follow();
}

// The first part of each pair is the key stored in the draft and compared by isIkev2; the second
// is what the user sees. The list is made afresh on each call, so it follows the current language.
MenuOptions ManualPane::protocolOptions() {
    return {{QStringLiteral("ssl"), text("proto.ssl_short")},
            {QStringLiteral("ikev2"), QStringLiteral("IKEv2/IPsec")}};
}

// The keys must match those tested by isCertificate and isPsk. The pre-shared key is offered for
// IKEv2 alone, so the list has three entries there and two otherwise.
MenuOptions ManualPane::methodOptions(bool ikev2) {
    MenuOptions options{{QStringLiteral("password"), text("label.auth_password")},
                        {QStringLiteral("certificate"), text("label.auth_certificate")}};
    if (ikev2) options.append({QStringLiteral("psk"), text("label.auth_psk")});
    return options;
}

// The method's hint, if it has one, goes on a line of its own before the general footer. The
// password method has no hint.
QString ManualPane::footerText(const Draft &draft) {
    if (isCertificate(draft)) return text("label.cert_hint") + u'\n' + text("manual.footer");
    if (isPsk(draft)) return text("label.psk_hint") + u'\n' + text("manual.footer");
    return text("manual.footer");
}

// Returns a copy of the first listed network whose profile id equals the edited one. No edit id
// means a network is being added, so the list is not searched.
std::optional<NetworkRecord> ManualPane::editedRecord(const AppModel &model) {
    if (model.manualEditID().isEmpty()) return std::nullopt;
    for (const NetworkRecord &network : model.networks()) {
        // A record whose profile id is missing or not a string never matches.
        const QJsonValue id = network.value(QStringLiteral("profile_id"));
        if (id.isString() && id.toString() == model.manualEditID()) return network;
    }
    return std::nullopt;
}

// The whole edited record is part of the shape, so any change in it makes the shapes differ; the
// remove block is built from that copy. Name, host and the other typed texts are left out, because
// including them would make the shape differ with every keystroke.
ManualPane::Shape ManualPane::shapeOf(const AppModel &model) {
    Shape shape;
    const Draft &draft = model.manual();
    shape.adding = model.manualEditID().isEmpty();
    shape.ikev2 = isIkev2(draft);
    shape.certificate = isCertificate(draft);
    shape.psk = isPsk(draft);
    shape.error = !model.manualError().isEmpty();
    shape.record = editedRecord(model);
    shape.language = uiLanguage();
    return shape;
}

// Finds the control for a draft member in the current form. It returns null if the form has none,
// for example for the port under IKEv2.
FormField *ManualPane::field(QString Draft::*member) const {
    for (const auto &[which, field] : m_fields)
        if (which == member) return field;
    return nullptr;
}

bool ManualPane::takeShape() {
    return adoptShape(m_shape, shapeOf(m_model));
}

std::function<void()> ManualPane::keepFocus() {
    // The field being typed in keeps the keyboard across a rebuild (a method or protocol change).
    for (const auto &[member, control] : std::as_const(m_fields))
        if (control->field()->hasFocus())
            return [this, which = member] { // a named copy: clang 14 cannot capture a structured binding
                // The member is looked up again because the old control belongs to the former
                // tree. If the new form lacks it, as with the group after a switch to IKEv2, no
                // focus is set.
                if (FormField *again = field(which)) again->field()->setFocus();
            };
    return {};
}

// Creates a field with the draft's current value, adds it to the card and registers it. Label and
// placeholder are passed once, here, which is why the shape includes the language. The card must
// really be a RowCard, since the cast is not checked.
FormField *ManualPane::addField(QWidget *card, const QString &label, const QString &placeholder,
                                QString Draft::*member, bool secure) {
    auto *field =
        new FormField(label, placeholder, m_model.manual().*member, secure,
                      [this, member](const QString &value) { m_model.setManualField(member, value); });
    static_cast<RowCard *>(card)->addRow(field);
    // Without this entry neither field() nor the loop in addIdentity's update would reach the
    // control.
    m_fields.append({member, field});
    return field;
}

QWidget *ManualPane::build() {
    // The entries point into the previous tree and must go before addField appends new ones.
    // keepFocus reads this list, so it has to run before this point.
    m_fields.clear();
    m_protocol = m_method = nullptr;
    m_certificate = m_export = nullptr;
    m_remove = nullptr;
    m_hint = nullptr;
    auto *stack = new QWidget;
    QVBoxLayout *column = paneColumn(stack);

    // The hint and the export and remove part exclude each other, because editedRecord yields
    // nothing without an edit id. If an id is set but the network is no longer listed, neither is
    // shown.
    if (m_shape.adding) {
        auto *hint = new TintedBox({&Theme::accent, kHintOpacity, kHintRadius, kHintInset, std::nullopt}, 0);
        auto *row = new QHBoxLayout;
        row->setSpacing(kHintSpacing);
        row->addWidget(new HintTile, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(3);
        KitLabel *title = plainLabel(QString(), systemFont(14, QFont::Bold), &Theme::ink, true);
        KitLabel *body = plainLabel(QString(), systemFont(12), &Theme::muted, true);
        texts->addWidget(title);
        texts->addWidget(body);
        row->addLayout(texts, 1);
        hint->content()->addLayout(row);
        column->addWidget(hint);
        m_hint = hint;
        m_updates.append([title, body] {
            title->setText(text("manual.org_title"));
            body->setText(text("manual.org_hint_desktop"));
        });
    }
    addConnection(column);
    addIdentity(column);
    if (m_shape.error) {
        KitLabel *error = plainLabel(QString(), systemFont(13), &Theme::bad, true);
        error->setContentsMargins(kTextInset, 0, kTextInset, 0);
        column->addWidget(error);
        m_updates.append([this, error] { error->setText(m_model.manualError()); });
    }
    if (m_shape.record) {
        auto *card = new RowCard;
        auto *row = new Row(QString(), QString(), RowFlag::chevron);
        auto *press = new PressableRow(row);
        QObject::connect(press, &QAbstractButton::clicked, &m_model, &AppModel::exportManualNetwork);
        card->addRow(press);
        column->addWidget(insetAbove(card, kExportGap));
        m_export = press;
        // Receives the record held in the shape, the same one that decided that this part exists.
        m_remove = new RemoveNetworkBlock(m_model, *m_shape.record);
        column->addWidget(m_remove);
        m_updates.append([this, row] {
            row->setKey(text("btn.export_network"));
            m_remove->refresh();
        });
    }
    column->addStretch(1);
    return stack;
}

// Name, server and protocol are present in both forms. Without IKEv2 the card also has port and
// group with a hint below; with it, the remote identity takes their place.
void ManualPane::addConnection(QVBoxLayout *column) {
    auto *card = new RowCard;
    const bool ikev2 = m_shape.ikev2;
    addField(card, text("label.name"), QStringLiteral("Ofis VPN"), &Draft::name, false);
    card->addRow(new Hairline);
    addField(card, text("label.server"), QString::fromLatin1(kExampleHost), &Draft::host, false);
    if (!ikev2) {
        card->addRow(new Hairline);
        addField(card, text("label.port"), QStringLiteral("443"), &Draft::port, false);
    }
    card->addRow(new Hairline);
    KitLabel *protocolLabel = nullptr;
    // Writing the protocol can flip the ikev2 flag in shapeOf, so this choice can alter the fields
    // of both cards and the list of methods.
    m_protocol = new SegmentedPicker(protocolOptions(), m_model.manual().proto, [this](const QString &key) {
        m_model.setManualField(&Draft::proto, key);
    });
    card->addRow(pickerRow(&protocolLabel, m_protocol));
    FormField *remote = nullptr;
    if (ikev2) {
        card->addRow(new Hairline);
        remote = addField(card, text("label.remote_id"), QString(), &Draft::remoteID, false);
    } else {
        card->addRow(new Hairline);
        addField(card, text("label.group"), text("label.optional"), &Draft::group, false);
    }
    // Null under IKEv2, where section then adds nothing below the card and the update skips the
    // text.
    KitLabel *groupHint = ikev2 ? nullptr : footLabel();
    auto *header = new Header(QString());
    column->addWidget(section(header, card, groupHint));
    m_updates.append([this, header, protocolLabel, remote, groupHint] {
        header->setText(text("label.server"));
        protocolLabel->setText(text("label.protocol"));
        // The titles are localized, so the options are made again along with the other texts.
        m_protocol->setOptions(protocolOptions());
        m_protocol->setValue(m_model.manual().proto);
        if (remote) {
            // The placeholder follows the server as it is typed and falls back to the example host
            // while that is empty.
            const QString host = m_model.manual().host;
            remote->field()->setPlaceholderText(host.isEmpty() ? QString::fromLatin1(kExampleHost) : host);
        }
        if (groupHint) groupHint->setText(text("label.group_hint"));
    });
}

void ManualPane::addIdentity(QVBoxLayout *column) {
    auto *card = new RowCard;
    // Here the user name is a plain example; with a certificate or pre-shared key the placeholder
    // marks it as optional instead.
    const bool plainUser = !m_shape.certificate && !m_shape.psk;
    addField(card, text("label.username"), plainUser ? QStringLiteral("user") : text("label.optional"),
             &Draft::username, false);
    card->addRow(new Hairline);
    KitLabel *methodLabel = nullptr;
    m_method = new SegmentedPicker(methodOptions(m_shape.ikev2), m_model.manual().auth,
                                   [this](const QString &key) { m_model.setManualField(&Draft::auth, key); });
    card->addRow(pickerRow(&methodLabel, m_method));
    card->addRow(new Hairline);
    // One of the three branches below runs. These two pointers stay null unless their branch does,
    // and the update relies on that.
    Row *password = nullptr;
    CertificateRow *certificate = nullptr;
    if (m_shape.psk) {
        addField(card, text("label.psk"), kBullets, &Draft::psk, true);
    } else if (m_shape.certificate) {
        certificate = new CertificateRow;
        QObject::connect(certificate, &QAbstractButton::clicked, &m_model, &AppModel::chooseCertificate);
        card->addRow(certificate);
        m_certificate = certificate;
        card->addRow(new Hairline);
        addField(card, text("label.cert_password"), kBullets, &Draft::certPassword, true);
    } else {
        // The password method has no field and no entry in m_fields: the row merely says that the
        // password is asked for on connecting.
        password = new Row(QString(), QString());
        card->addRow(password);
    }
    KitLabel *footer = footLabel();
    auto *header = new Header(QString());
    column->addWidget(section(header, card, footer));
    m_updates.append([this, header, methodLabel, password, certificate, footer] {
        header->setText(text("label.identity"));
        methodLabel->setText(text("label.method"));
        m_method->setOptions(methodOptions(m_shape.ikev2));
        m_method->setValue(m_model.manual().auth);
        if (password) {
            password->setKey(text("label.password"));
            password->setValue(text("label.asked_on_connect"));
        }
        if (certificate) {
            const QString path = m_model.manual().certPath;
            certificate->setTexts(text("label.cert_file"),
                                  path.isEmpty() ? text("label.cert_choose") : QFileInfo(path).fileName());
        }
        footer->setText(footerText(m_model.manual()));
        // m_fields is read when the update runs, so this loop also covers the fields added by
        // addConnection, which has no such loop of its own.
        for (const auto &[member, field] : std::as_const(m_fields))
            field->setText(m_model.manual().*member);
    });
}
