/*
 * Builds the settings column from cards and keeps it current through the base class. The
 * constructor calls follow(), which keeps the shape, calls build() and runs the updates; later
 * model changes come in through takeShape(). The add methods make widgets with empty texts, choose
 * optional rows from m_shape alone, and append functions to m_updates that write texts and values
 * from the model and the stored settings. User input goes the other way, from a control's callback
 * to the model, and what the model then reports reaches the rows through the same updates.
 */
#include "networks/settings_pane.h"

#include "model/app_model.h"
#include "networks/title_row_button.h"
#include "shell/bordered_button.h"
#include "shell/hairline.h"
#include "shell/header.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "shell/menu_row.h"
#include "shell/row.h"
#include "shell/row_card.h"
#include "shell/status_cards.h"
#include "shell/toggle_switch.h"
#include "support/localization.h"
#include "support/ui_log.h"
#include "support/ui_settings.h"

#include <QHBoxLayout>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int kSectionSpacing = 6;
// Used by switch rows and padded blocks alike, so that their texts start at the same distance from
// the card's edge.
constexpr int kRowInsetX = 12;
constexpr int kRowInsetY = 9;
constexpr int kRowSpacing = 12;
constexpr int kLabelSpacing = 2;
constexpr int kBlockInsetY = 10;
constexpr int kPrivacySpacing = 8;
constexpr int kDiagSpacing = 4;
constexpr int kDiagButtonGap = 6;

// Text keys, one label each; the order here is the order on screen.
const QStringList kMeasured{"priv.os",  "priv.device", "priv.disk",  "priv.screen", "priv.devmode",
                            "priv.net", "priv.domain", "priv.clock", "priv.av",     "priv.pw"};
const QStringList kNotRead{"priv.no_docs", "priv.no_location", "priv.no_apps"};
// Each entry serves twice: as the value given to the model's setTheme() and as the end of a text
// key, so "dark" is shown with the text of "theme.dark".
const QStringList kThemes{"system", "light", "dark"};

QString text(const char *key, const LocalizedArgs &args = {}) {
    return localized(QString::fromLatin1(key), args);
}

// A section: its header over its card. The header's text is set by the pane's updates.
QWidget *section(Header *header, QWidget *card) {
    // Made without a parent: the column that takes the returned box adopts it, just as the box's
    // own layout adopts the header and the card.
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSectionSpacing);
    column->addWidget(header);
    column->addWidget(card);
    return box;
}

// A title over a wrapping hint; both labels are handed out for the pane's updates.
QWidget *settingLabel(KitLabel **title, KitLabel **hint) {
    // Both pointers are written unconditionally, so callers must pass valid addresses. The title
    // is added before the hint, and nameControls() relies on that order.
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kLabelSpacing);
    *title = plainLabel(QString(), systemFont(14), &Theme::ink, true);
    *hint = plainLabel(QString(), systemFont(12), &Theme::muted, true);
    column->addWidget(*title);
    column->addWidget(*hint);
    return box;
}

// A switch row; without a toggle it is the information row (label and space only).
QWidget *switchRow(KitLabel **title, KitLabel **hint, ToggleSwitch *toggle) {
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(kRowInsetX, kRowInsetY, kRowInsetX, kRowInsetY);
    layout->setSpacing(kRowSpacing);
    // The stretch of 1 gives the labels all the spare width, which pushes the toggle to the
    // trailing edge.
    layout->addWidget(settingLabel(title, hint), 1);
    if (toggle) layout->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

// An inset box for lines that are not rows. The caller gets the box to place in a card and,
// through `column`, the layout to fill.
QWidget *paddedBlock(int spacing, QVBoxLayout **column) {
    auto *box = new QWidget;
    *column = new QVBoxLayout(box);
    (*column)->setContentsMargins(kRowInsetX, kBlockInsetY, kRowInsetX, kBlockInsetY);
    (*column)->setSpacing(spacing);
    return box;
}

} // namespace

SettingsPane::SettingsPane(AppModel &model, QWidget *parent)
    : ShapedPane(model, parent) {
    // Has to run here and not in the base constructor: it calls the virtual takeShape() and
    // build(), which reach this class only once the base part is complete.
    follow();
}

SettingsPane::Shape SettingsPane::shapeOf(const AppModel &model) {
    // Texts enter the shape only as present or absent. When one diagnostics note replaces another,
    // diagNote stays true and the update rewrites the label; when the note appears or goes, the
    // field flips and the pane is rebuilt.
    Shape shape;
    shape.enrolled = model.enrolled();
    shape.alwaysOn = model.alwaysOn();
    shape.killSwitchKnown = model.postureKillSwitch().has_value();
    // The reader check is a callback that may be unset; without it there is no biometric card.
    shape.biometric = model.localBiometricReader && model.localBiometricReader();
    // In the shape because addBiometric() fixes the switch's callback and enabled state when it
    // builds the row; an update alone would not change them.
    shape.biometricUserChoice = model.biometricPolicySetting() == QLatin1String("user");
    shape.diagNote = !model.diagNote().isEmpty();
    shape.autostartError = !model.autostartError().isEmpty();
    shape.update = model.offersUpdateDownload();
    return shape;
}

bool SettingsPane::biometricSwitchOn(const QString &policy, bool userChoice) {
    // The user's choice counts only under "user": ("user", false) gives off, ("off", true) gives
    // off and ("on", false) gives on.
    if (policy == QLatin1String("user")) return userChoice;
    return policy != QLatin1String("off");
}

QString SettingsPane::biometricHintKey(const QString &policy) {
    if (policy == QLatin1String("user")) return QStringLiteral("label.biometric_on_connect_hint_desktop");
    if (policy == QLatin1String("off")) return QStringLiteral("label.biometric_policy_off");
    if (policy == QLatin1String("on")) return QStringLiteral("label.biometric_policy_on");
    // Any policy not matched above gets the passcode text, in step with biometricSwitchOn(), which
    // shows such a policy as on.
    return QStringLiteral("label.biometric_policy_passcode");
}

QString SettingsPane::orgText(const AppModel &model) {
    return model.orgName().isEmpty() ? text("label.your_org") : model.orgName();
}

bool SettingsPane::takeShape() {
    // Comparing also stores the new shape, so a second call with an unchanged model returns false.
    // The build that follows a true result reads the stored copy.
    return adoptShape(m_shape, shapeOf(m_model));
}

void SettingsPane::nameControls() {
    // The texts come with each redraw (a new language): a switch is named by its row's title, the
    // row's first label; a row that leads somewhere by its key.
    for (ToggleSwitch *toggle : findChildren<ToggleSwitch *>()) {
        // The toggle's parent is the row made by switchRow(), because a layout reparents the
        // widgets it is given. A toggle placed elsewhere without a label beside it would keep its
        // old name.
        const auto *title = toggle->parentWidget()->findChild<KitLabel *>();
        if (title) toggle->setAccessibleName(title->text());
    }
    for (PressableRow *press : findChildren<PressableRow *>())
        press->setAccessibleName(press->row()->key());
}

QWidget *SettingsPane::build() {
    // These three switches exist only in some shapes. Their old widgets are deleted after a
    // rebuild, so without the reset the accessors could return dangling pointers; the other
    // controls are assigned anew in every build.
    m_autoconnect = m_killSwitch = m_biometric = nullptr;
    auto *stack = new QWidget;
    QVBoxLayout *column = paneColumn(stack);

    auto *add = new RowCard;
    auto *addButton =
        new TitleRowButton(QString(), &Theme::accent, [this] { m_model.openEnroll(QString()); });
    add->addRow(addButton);
    // The button is captured by value as a plain pointer. That holds because rebuild() clears
    // m_updates before it lets the old content go.
    m_updates.append([addButton] { addButton->setText(text("nav.add_network") + QStringLiteral("\u2026")); });
    column->addWidget(add);

    addBehaviour(column);
    addPrivacy(column);
    // Decided from the kept shape and not from a new question to the model, so that the rows built
    // always match the shape later changes are compared with.
    if (m_shape.biometric) addBiometric(column);
    addDiagnostics(column);
    addAppearance(column);
    column->addStretch(1);
    // Last, once every row has its text.
    m_updates.append([this] { nameControls(); });
    return stack;
}

void SettingsPane::addBehaviour(QVBoxLayout *column) {
    auto *card = new RowCard;
    // Reused for each row of the card: switchRow() overwrites both, and each update captures the
    // values of its own row. Capturing them by reference would leave the updates with dead locals.
    KitLabel *title = nullptr;
    KitLabel *hint = nullptr;

    m_autostart = new ToggleSwitch(true, [this](bool on) { m_model.setAutostart(on); });
    card->addRow(switchRow(&title, &hint, m_autostart));
    m_updates.append([this, title, hint] {
        title->setText(text("label.autostart"));
        // A failure takes the place of the hint and is tinted `bad`; once the error is empty, the
        // next update restores both text and colour.
        const QString failure = m_model.autostartError();
        hint->setText(failure.isEmpty() ? text("hint.autostart") : failure);
        hint->setTint(failure.isEmpty() ? Tint(&Theme::muted) : Tint(&Theme::bad));
        // The setting is optional, and an unset one is shown as on.
        m_autostart->setOn(UiSettings::shared().autostart.value_or(true));
    });
    card->addRow(new Hairline);

    m_notifications = new ToggleSwitch(true, [this](bool on) { m_model.setNotifications(on); });
    card->addRow(switchRow(&title, &hint, m_notifications));
    m_updates.append([this, title, hint] {
        title->setText(text("label.notifications"));
        hint->setText(text("label.notifications_hint"));
        m_notifications->setOn(UiSettings::shared().notifications);
    });

    if (m_shape.enrolled) {
        card->addRow(new Hairline);
        // A copy taken at build time stays right, because a change of alwaysOn changes the shape
        // and builds the row again.
        const bool locked = m_shape.alwaysOn;
        // When locked, the switch gets an empty function, so it has no path to setAutoconnect().
        // Both branches need the type std::function, which is why the empty one is spelled out.
        m_autoconnect = new ToggleSwitch(
            true, locked ? std::function<void(bool)>() : [this](bool on) { m_model.setAutoconnect(on); });
        QWidget *row = switchRow(&title, &hint, m_autoconnect);
        // Disabling the row disables its labels and the toggle with it, as Qt passes the state
        // down to child widgets.
        row->setEnabled(!locked);
        card->addRow(row);
        m_updates.append([this, title, hint, locked] {
            title->setText(text("label.autoconnect"));
            const LocalizedArgs org{{QStringLiteral("org"), m_model.orgName()}};
            hint->setText(locked ? text("hint.autoconnect_locked", org)
                                 : text("label.autoconnect_hint", org));
            // A locked row shows on whatever the stored choice is; the model's own value counts
            // only when unlocked.
            m_autoconnect->setOn(locked || m_model.autoconnect());
        });
    }

    card->addRow(new Hairline);
    // Without a known posture m_killSwitch stays null from build(), and switchRow() then makes a
    // row of labels only instead of showing a state nobody has reported.
    if (m_shape.killSwitchKnown) m_killSwitch = new ToggleSwitch(false);
    QWidget *kill = switchRow(&title, &hint, m_killSwitch);
    // The switch only displays the posture: it has no callback and its row is disabled.
    if (m_killSwitch) kill->setEnabled(false);
    card->addRow(kill);
    m_updates.append([this, title, hint] {
        title->setText(text("label.killswitch"));
        hint->setText(
            joinSentences(text("label.killswitch_hint"),
                          text("label.killswitch_org", {{QStringLiteral("org"), m_model.orgName()}})));
        // The shape is compared before updates run, so a posture that becomes unknown normally
        // leads to a rebuild without this switch; the fallback to off covers an empty value here.
        if (m_killSwitch) m_killSwitch->setOn(m_model.postureKillSwitch().value_or(false));
    });

    auto *header = new Header(QString());
    m_updates.append([header] { header->setText(text("label.behaviour")); });
    column->addWidget(section(header, card));
}

void SettingsPane::addPrivacy(QVBoxLayout *column) {
    auto *card = new RowCard;
    QVBoxLayout *lines = nullptr;
    card->addRow(paddedBlock(kPrivacySpacing, &lines));
    // `lines` may be captured by reference because this helper is used only inside the method. The
    // update it appends lives longer and so copies the label pointer and the key.
    const auto add = [&lines, this](const QString &key, const QFont &font, Tint tint) {
        KitLabel *label = plainLabel(QString(), font, tint, true);
        lines->addWidget(label);
        m_updates.append([label, key] { label->setText(localized(key)); });
    };
    add(QStringLiteral("label.privacy_intro"), systemFont(12), &Theme::muted);
    add(QStringLiteral("label.privacy_measured"), systemFont(12, QFont::DemiBold), &Theme::ink);
    for (const QString &key : kMeasured)
        add(key, systemFont(12), &Theme::ink);
    add(QStringLiteral("label.privacy_not_read"), systemFont(12, QFont::DemiBold), &Theme::ink);
    for (const QString &key : kNotRead)
        add(key, systemFont(12), &Theme::ink);
    auto *header = new Header(QString());
    m_updates.append([header] { header->setText(text("label.privacy")); });
    column->addWidget(section(header, card));
}

void SettingsPane::addBiometric(QVBoxLayout *column) {
    auto *card = new RowCard;
    KitLabel *title = nullptr;
    KitLabel *hint = nullptr;
    const bool userChoice = m_shape.biometricUserChoice;
    // Only the "user" policy gives the switch a callback; under any other policy it shows what the
    // policy decides and the row is disabled below.
    m_biometric = new ToggleSwitch(false, userChoice ? [this](bool on) { m_model.setBiometricOnConnect(on); }
                                                     : std::function<void(bool)>());
    QWidget *row = switchRow(&title, &hint, m_biometric);
    row->setEnabled(userChoice);
    card->addRow(row);
    m_updates.append([this, title, hint] {
        const QString method = text("bio.method.touch_id");
        const QString policy = m_model.biometricPolicySetting();
        title->setText(text("label.biometric_on_connect", {{QStringLiteral("method"), method}}));
        hint->setText(localized(biometricHintKey(policy), {{QStringLiteral("org"), m_model.orgName()},
                                                           {QStringLiteral("method"), method}}));
        // Policy and choice are both read again, so a move from "on" to "off" flips the switch
        // without a rebuild: the shape only records whether the policy is "user".
        m_biometric->setOn(biometricSwitchOn(policy, m_model.biometricOnConnect()));
    });
    auto *header = new Header(QString());
    m_updates.append([header] { header->setText(text("label.security")); });
    column->addWidget(section(header, card));
}

void SettingsPane::addDiagnostics(QVBoxLayout *column) {
    auto *card = new RowCard;
    QVBoxLayout *lines = nullptr;
    card->addRow(paddedBlock(kDiagSpacing, &lines));
    KitLabel *title = plainLabel(QString(), systemFont(13, QFont::Medium), &Theme::ink, true);
    KitLabel *hint = plainLabel(QString(), systemFont(12), &Theme::muted, true);
    KitLabel *scope = plainLabel(QString(), systemFont(12), &Theme::muted, true);
    auto *save = new BorderedButton(QString(), [this] { m_model.saveDiagnostics(); });
    lines->addWidget(title);
    lines->addWidget(hint);
    lines->addWidget(scope);
    // The leading alignment keeps the button at its own width; without it the column would stretch
    // it across the card.
    lines->addWidget(insetAbove(save, kDiagButtonGap), 0, Qt::AlignLeading);
    // Stays null when the shape has no note, and the update below captures that null and tests it.
    KitLabel *note = nullptr;
    if (m_shape.diagNote) {
        note = plainLabel(QString(), systemFont(12), &Theme::muted, true);
        // Lets the user select and copy the note, with the mouse or from the keyboard.
        note->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        lines->addWidget(note);
    }
    m_updates.append([this, title, hint, scope, save, note] {
        title->setText(text("label.diag_title"));
        hint->setText(text("label.diag_hint"));
        // orgText() puts a general text in place of an empty name, so the sentence does not end up
        // with a gap.
        scope->setText(text("label.diag_scope", {{QStringLiteral("network"), orgText(m_model)}}));
        save->setText(text("btn.save_diag"));
        if (note) note->setText(m_model.diagNote());
    });
    column->addWidget(card);
}

void SettingsPane::addAppearance(QVBoxLayout *column) {
    auto *card = new RowCard;
    // Label, options and value are left empty here; rebuild() runs the updates right after
    // build(), which fills them.
    m_language =
        new MenuRow(QString(), QString(), {}, [this](const QString &code) { m_model.pickLanguage(code); });
    card->addRow(m_language);
    card->addRow(new Hairline);
    m_theme =
        new MenuRow(QString(), QString(), {}, [this](const QString &theme) { m_model.setTheme(theme); });
    card->addRow(m_theme);
    card->addRow(new Hairline);
    auto *about = new Row(QString(), QString(), RowFlag::selectable);
    card->addRow(about);
    // Null unless the shape offers an update; the update function copies the pointer and checks it
    // before writing.
    Row *update = nullptr;
    if (m_shape.update) {
        card->addRow(new Hairline);
        update = new Row(QString(), QString(), RowFlag::chevron);
        auto *press = new PressableRow(update);
        QObject::connect(press, &QAbstractButton::clicked, this, &SettingsPane::openUpdatePage);
        card->addRow(press);
    }
    card->addRow(new Hairline);
    auto *eula = new Row(QString(), QString(), RowFlag::chevron);
    auto *eulaPress = new PressableRow(eula);
    QObject::connect(eulaPress, &QAbstractButton::clicked, this, &SettingsPane::openEula);
    card->addRow(eulaPress);
    m_updates.append([this, about, update, eula] {
        // Falls back to the code itself, so a language without a name still has a readable entry.
        // The list and the current value both use it and therefore show the same text.
        const auto nameOf = [](const QString &code) {
            const QString name = languageName(code);
            return name.isEmpty() ? code : name;
        };
        MenuOptions languages;
        for (const QString &code : supportedLanguages())
            languages.append({code, nameOf(code)});
        m_language->setLabel(text("label.language"));
        m_language->setOptions(languages);
        m_language->setValue(nameOf(uiLanguage()));
        // Made again on each update because the names are translated: after a language change the
        // keys stay and only the shown names differ.
        MenuOptions themes;
        for (const QString &key : kThemes)
            themes.append({key, localized(QStringLiteral("theme.") + key)});
        m_theme->setLabel(text("label.theme"));
        m_theme->setOptions(themes);
        m_theme->setValue(localized(QStringLiteral("theme.") + UiSettings::shared().theme));
        about->setKey(text("label.about"));
        about->setValue(m_model.versionLine());
        if (update) update->setKey(text("about.get_update"));
        eula->setKey(text("label.eula"));
    });
    column->addWidget(card);
}

void SettingsPane::openUpdatePage() {
    m_model.openUpdateDownload();
}

void SettingsPane::openEula() {
    // The opener is a callback that may be unset, in which case the click does nothing. The
    // address is worked out at the click, so it follows the language in use then.
    if (m_model.openExternalURL) m_model.openExternalURL(QUrl(eulaURL(uiLanguage())));
}
