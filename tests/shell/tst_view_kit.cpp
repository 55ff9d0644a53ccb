/*
 * Checks the shell's widgets by building each one, usually inside a shown window, and reading back
 * its geometry, palette, text or painted pixels. Tests that depend on settled layout go through a
 * small fixed-size page, and tests that depend on colour render the widget into an image and
 * sample single points. Expected colours come from the light or dark theme rather than from
 * literals wherever the theme defines them. Two tests lay text out themselves at many widths,
 * because a bad line break may show at one width only. The tests share no state, so each can run
 * alone.
 */
#include "doubles/scoped_ui_language.h"
#include "doubles/test_home.h"
#include "shell/accent_card.h"
#include "shell/bordered_button.h"
#include "shell/chip.h"
#include "shell/hairline.h"
#include "shell/header.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "shell/link_button.h"
#include "shell/org_logo.h"
#include "shell/row.h"
#include "shell/row_card.h"
#include "shell/theme.h"
#include "shell/toggle_switch.h"
#include "shell/two_line_row.h"
#include "support/localization.h"

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace {

// A pane of a fixed width holding one widget, shown so layouts settle as in the panel.
class Page {
public:
    // Adding the content to the layout makes it a child of the page, so callers pass a widget made
    // with new and must not delete it. The stretch takes the spare height of the 400 point pane;
    // without it the content could be stretched and the height checks would measure the pane.
    explicit Page(QWidget *content, int width = 360) {
        auto *layout = new QVBoxLayout(&m_page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        layout->addStretch();
        m_page.setFixedSize(width, 400);
        m_page.show();
    }
    // Call this before reading geometry or isVisible(): a child counts as visible only once its
    // window is shown.
    [[nodiscard]] bool exposed() { return QTest::qWaitForWindowExposed(&m_page); }

private:
    QWidget m_page;
};

// Renders with DrawChildren alone, leaving out the window background, so pixels the widget does
// not paint keep the `behind` colour. With the transparent default a cut corner reads as alpha 0;
// with a surface colour, half-transparent edges blend as they would on a card.
QImage painted(QWidget &widget, const QColor &behind = Qt::transparent) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(behind);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data is not a test
// itself: it supplies the rows for the slot of the same name without the suffix.
class tst_ViewKit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void japaneseSentenceEndsStayTogether();
    void linkButtonRunsItsAction();
    void rowWithEmptyValueKeepsItsHeight();
    void longRowValueWrapsAtTheTrailingEdge();
    void rowValueColour_data();
    void rowValueColour();
    void twoLineRowWithoutSubShowsOneCentredLine();
    void headerUpperCasesByLanguage_data();
    void headerUpperCasesByLanguage();
    void headerFollowsTheUiLanguage();
    void chipTintsItsBackground();
    void orgLogoInitial_data();
    void orgLogoInitial();
    void orgLogoTile_data();
    void orgLogoTile();
    void orgLogoCutsAWideLogo();
    void accentCardBarTakesItsColour();
    void hiddenLastRowTakesItsSeparator();
    void offSwitchHasAnEdgeAndDisabledReadsDisabled();
    void borderedButtonTakesThePanelsPalette();
    void selectableValueIsReachedAndSelectedByTheKeyboard();
    void wrappedLabelsKeepHyphenatedWordsWhole();
};

void tst_ViewKit::linkButtonRunsItsAction() {
    int runs = 0;
    LinkButton link(QStringLiteral("Try again"), [&runs] { ++runs; });
    link.show();
    QVERIFY(QTest::qWaitForWindowExposed(&link));
    QVERIFY(link.width() > 0);
    // With no position given, the click lands in the middle of the widget, which is why the width
    // is checked first.
    QTest::mouseClick(&link, Qt::LeftButton);
    QCOMPARE(runs, 1);
}

void tst_ViewKit::rowWithEmptyValueKeepsItsHeight() {
    auto *row = new Row(QStringLiteral("History"), QString(), RowFlag::chevron);
    Page page(row);
    QVERIFY(page.exposed());
    QCOMPARE(row->height(), Row::kMinHeight);
    // isVisible() is false for any child of an unshown window, so this says something about the
    // empty value only because the page is already exposed.
    QVERIFY(!row->valueLabel()->isVisible());
    QVERIFY(row->hasChevron());
    // The label has to reappear within setValue() itself, as no events are processed before the
    // next check.
    row->setValue(QStringLiteral("3 sessions"));
    QVERIFY(row->valueLabel()->isVisible());
}

void tst_ViewKit::longRowValueWrapsAtTheTrailingEdge() {
    auto *card = new RowCard;
    auto *row = new Row(QStringLiteral("Active server"),
                        QStringLiteral("gateway one of the western region, eu-west-1.gateways.example.com"));
    card->addRow(row);
    // At 300 wide the long value cannot share one line with its key, so the row has to grow past
    // its minimum height.
    Page page(card, 300);
    QVERIFY(page.exposed());
    QVERIFY(row->height() > Row::kMinHeight);
    QVERIFY(row->valueLabel()->wordWrap());
    QVERIFY(row->valueLabel()->alignment() & Qt::AlignRight);
    // The value stays inside the row's trailing inset.
    QVERIFY(row->valueLabel()->geometry().right() <= row->width() - Row::kInset);
}

void tst_ViewKit::rowValueColour_data() {
    QTest::addColumn<bool>("valueInk");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("muted by default") << false << Theme::light().muted;
    QTest::newRow("ink when asked") << true << Theme::light().ink;
}

void tst_ViewKit::rowValueColour() {
    QFETCH(bool, valueInk);
    Row row(QStringLiteral("Protocol"), QStringLiteral("IKEv2/IPsec"),
            valueInk ? RowFlags(RowFlag::valueInk) : RowFlags());
    // No theme is installed on this row, so the light colours are the ones it must start with.
    QTEST(row.valueLabel()->palette().color(QPalette::WindowText), "expected");
    // The static helper has to choose the same colour as the label, so both are held to one
    // expected value.
    QTEST(Row::valueTint(valueInk).resolve(Theme::light()), "expected");
}

void tst_ViewKit::twoLineRowWithoutSubShowsOneCentredLine() {
    auto *row = new TwoLineRow(QStringLiteral("Acme"), QString());
    Page page(row);
    QVERIFY(page.exposed());
    QVERIFY(!row->subLabel()->isVisible());
    QCOMPARE(row->height(), TwoLineRow::kMinHeight);
    // The tolerance of 1 absorbs integer rounding: QRect::center() of a rect 44 high starting at 0
    // gives (0 + 43) / 2 = 21, not 22.
    QVERIFY(qAbs(row->titleLabel()->geometry().center().y() - row->rect().center().y()) <= 1);

    row->setSub(QStringLiteral("jane@acme.example"));
    // Lets events already posted, such as layout requests, run before the second line is checked.
    QTest::qWait(0);
    QVERIFY(row->subLabel()->isVisible());
}

void tst_ViewKit::headerUpperCasesByLanguage_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("english") << "en"
                             << "When connected"
                             << "WHEN CONNECTED";
    QTest::newRow("english i") << "en"
                               << "istanbul"
                               << "ISTANBUL";
    // The same input as the row above with another language: Turkish keeps the dot on the capital,
    // so the language has to reach the case conversion.
    QTest::newRow("turkish dotted i") << "tr"
                                      << "istanbul" << QStringLiteral("\u0130STANBUL");
    // Upper-casing can lengthen a text: six letters become seven here, so a letter-by-letter
    // conversion would not do.
    QTest::newRow("german sharp s") << "de" << QStringLiteral("Stra\u00dfe") << "STRASSE";
}

void tst_ViewKit::headerUpperCasesByLanguage() {
    QFETCH(QString, language);
    QFETCH(QString, text);
    QTEST(Header::displayText(text, language), "shown");
}

void tst_ViewKit::headerFollowsTheUiLanguage() {
    // The header is given no language of its own, so the UI language has to be set before it is
    // built.
    const ScopedUiLanguage turkish(QStringLiteral("tr"));
    Header header(QStringLiteral("bilgi"));
    QCOMPARE(header.text(), QStringLiteral("B\u0130LG\u0130"));
    QCOMPARE(header.palette().color(QPalette::WindowText), Theme::light().muted);
}

void tst_ViewKit::chipTintsItsBackground() {
    const Chip::Colors c = Chip::colorsFor(&Theme::warn, Theme::dark());
    QCOMPARE(c.text, Theme::dark().warn);
    // rgb() leaves the alpha out, so this compares the hue alone; the opacity is checked
    // separately below.
    QCOMPARE(c.background.rgb(), Theme::dark().warn.rgb());
    // An alpha held in 8 bits moves in steps of 1/255, about 0.004, so an exact comparison could
    // fail on rounding.
    QVERIFY(qAbs(c.background.alphaF() - Chip::kBackgroundOpacity) < 0.005);

    Chip chip(QStringLiteral("Check needed"), &Theme::warn);
    const QFontMetrics metrics(chip.font());
    // The padding is 20 across and 10 down in total: a text 80 wide in a font 15 high needs a chip
    // of 100 by 25.
    QCOMPARE(chip.sizeHint(), QSize(metrics.horizontalAdvance(chip.text()) + 20, metrics.height() + 10));
}

void tst_ViewKit::orgLogoInitial_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("initial");
    QTest::newRow("plain") << "acme"
                           << "A";
    QTest::newRow("accented") << QStringLiteral("\u00fcnal") << QStringLiteral("\u00dc");
    // This letter takes two QChars (a surrogate pair), so taking just the first QChar of the name
    // would give half a character.
    QTest::newRow("outside the basic plane")
        << QStringLiteral("\U0001D538bc") << QStringLiteral("\U0001D538");
    QTest::newRow("empty") << ""
                           << "";
}

void tst_ViewKit::orgLogoInitial() {
    QFETCH(QString, name);
    QTEST(OrgLogo::initial(name), "initial");
}

void tst_ViewKit::orgLogoTile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("tile");
    QTest::newRow("named: brick red") << "Acme" << QColor(192, 57, 43);
    QTest::newRow("unnamed: accent") << "" << Theme::light().accent;
}

void tst_ViewKit::orgLogoTile() {
    QFETCH(QString, name);
    QFETCH(QColor, tile);
    QCOMPARE(OrgLogo::tileTint(name).resolve(Theme::light()), tile);
    // Without a logo image the tile shows the initial on its tint, so the sample point below must
    // keep clear of the letter.
    OrgLogo logo(name, std::nullopt, 28);
    QCOMPARE(logo.size(), QSize(28, 28));
    const QImage image = painted(logo);
    QCOMPARE(image.pixelColor(3, 14), tile);     // left of the initial
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0); // the rounded corner is cut
}

void tst_ViewKit::orgLogoCutsAWideLogo() {
    // A blue image with a green band over columns 40 to 59, so a sampled colour tells which part
    // of the logo is on show.
    QImage wide(100, 50, QImage::Format_ARGB32);
    wide.fill(QColor(0, 0, 255));
    for (int y = 0; y < 50; ++y)
        for (int x = 40; x < 60; ++x)
            wide.setPixelColor(x, y, QColor(0, 200, 0));
    // The scale is 24 / 50 = 0.48, which cuts 12 from each side of the 48 wide result. The green
    // band then covers about 7 to 17 across the tile.
    OrgLogo logo(QStringLiteral("Acme"), wide, 24);
    const QImage image = painted(logo);
    // Scaled to 24 high the logo is 48 wide; only its middle 24 points show, green in the centre.
    QCOMPARE(image.pixelColor(12, 12), QColor(0, 200, 0));
    // Column 2 of the tile is column 14 of the scaled logo, about column 30 of the source, which
    // is left of the green band.
    QCOMPARE(image.pixelColor(2, 12), QColor(0, 0, 255));
}

void tst_ViewKit::accentCardBarTakesItsColour() {
    AccentCard card(&Theme::bad);
    card.addWidget(new KitLabel(QStringLiteral("Removed"), QFont(), &Theme::ink));
    card.resize(300, 80);
    // Installed after the card and its label were built with pointers to Theme members, so the
    // colours have to be looked up in the theme in force rather than fixed at construction.
    Theme::install(&card, Theme::Scheme::dark);
    const QImage image = painted(card);
    // Sampled at half of the 80 point height, away from the corners: once inside the bar, then
    // just past its width on the card's face.
    QCOMPARE(image.pixelColor(1, 40), Theme::dark().bad);
    QCOMPARE(image.pixelColor(AccentCard::kBarWidth + 2, 40), Theme::dark().surface);
}

// Qt may break Japanese between any two characters: no line of a Japanese text, at any width a label
// has, starts with a sentence's last character alone before its full stop ("す。").
void tst_ViewKit::japaneseSentenceEndsStayTogether() {
    const ScopedUiLanguage scoped(QStringLiteral("ja"));
    const StringTable table = loadStringTable(QStringLiteral("ja"));
    // An empty table would let the loop below pass without checking a single text.
    QVERIFY(!table.isEmpty());
    // Matches one letter directly followed by the full stop, skipping any word joiners (U+2060) in
    // front. "す。" matches, while "ます。" does not, because two letters stand before the stop.
    static const QRegularExpression loneEnd(QStringLiteral("^[\\x{2060}]*\\p{L}\\x{3002}"));
    const QFont font = systemFont(12);
    QStringList faults;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        if (!it.value().contains(u'\u3002')) continue;
        // The table's value only picks the candidates; what is laid out is the text localized()
        // returns, which may carry joiners.
        const QString text = localized(it.key());
        for (int width = 120; width <= 360; width += 6) {
            QTextLayout layout(text, font);
            layout.beginLayout();
            // setLineWidth() decides how much text the line takes, so it must be called before the
            // next createLine(). An invalid line means the text is used up.
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                if (line.lineNumber() > 0 && loneEnd.match(text.mid(line.textStart())).hasMatch())
                    faults << it.key() + QStringLiteral(" at ") + QString::number(width);
            }
            layout.endLayout();
        }
    }
    // Faults are collected over all keys and widths so that one run shows them together; the
    // message lists the first 20.
    QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 20).join(QStringLiteral(", "))));
}

// A card whose last row is hidden drops the hairline above it: no line along the card's lower edge.
// A hairline its owner hid stays hidden.
void tst_ViewKit::hiddenLastRowTakesItsSeparator() {
    auto *card = new RowCard;
    auto *first = new Row(QStringLiteral("Protocol"), QStringLiteral("IKEv2"));
    auto *line = new Hairline;
    auto *last = new Row(QStringLiteral("Server"), QStringLiteral("fra2"));
    auto *ownLine = new Hairline;
    auto *third = new Row(QStringLiteral("Mode"), QStringLiteral("full"));
    // The casts give the list one element type, which a braced list of different pointer types
    // needs.
    for (QWidget *row :
         {static_cast<QWidget *>(first), static_cast<QWidget *>(line), static_cast<QWidget *>(last)})
        card->addRow(row);
    Page page(card);
    QVERIFY(page.exposed());
    QVERIFY(!line->isHidden());
    // The card must react to the hide at once, since no events are processed between this and the
    // check.
    last->hide();
    QVERIFY(line->isHidden());
    last->show();
    QVERIFY(!line->isHidden());
    // A separator needs a visible row on both sides, so hiding the row above it drops the line as
    // well.
    first->hide();
    QVERIFY(line->isHidden());
    first->show();
    card->addRow(ownLine);
    card->addRow(third);
    QVERIFY(!ownLine->isHidden());
    ownLine->hide();
    // Hiding and showing a neighbour makes the card work out its separators again. That must bring
    // back the line it hid itself, but not the one hidden through hide() by its owner.
    last->hide();
    last->show();
    QVERIFY(ownLine->isHidden());
    QVERIFY(!line->isHidden());
}

// Light theme: the off track's edge stands out from the white card (3:1 at least), and a disabled switch
// has no edge and no white knob, so it does not look like an off switch to click.
void tst_ViewKit::offSwitchHasAnEdgeAndDisabledReadsDisabled() {
    // The WCAG contrast ratio: each channel is made linear, weighted into a luminance, and the
    // lighter is divided by the darker with 0.05 added to both. Equal colours give 1; black on
    // white gives 1.05 / 0.05 = 21.
    const auto contrast = [](const QColor &a, const QColor &b) {
        const auto lum = [](const QColor &c) {
            const auto ch = [](qreal v) {
                return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
        };
        const qreal hi = std::max(lum(a), lum(b));
        const qreal lo = std::min(lum(a), lum(b));
        return (hi + 0.05) / (lo + 0.05);
    };
    const Theme &theme = Theme::light();
    auto *toggle = new ToggleSwitch(false);
    ToggleSwitch &off = *toggle;
    Page page(toggle);
    QVERIFY(page.exposed());
    const QImage enabled = painted(off, theme.surface);
    // Along the track's lower edge, under the knob's far side.
    qreal strongest = 0;
    // Walks down one column from the middle and keeps the highest contrast, so the test need not
    // know on which pixel row the edge falls.
    for (int y = off.height() / 2; y < off.height(); ++y)
        strongest = std::max(strongest, contrast(enabled.pixelColor(off.width() / 2 + 8, y), theme.surface));
    QVERIFY2(strongest >= 3, qPrintable(QString::number(strongest)));
    // In the off position the knob sits at the left, so a point 10 from that side falls on it.
    const QColor knob = enabled.pixelColor(10, off.height() / 2);
    QCOMPARE(knob, QColor(Qt::white));

    off.setEnabled(false);
    const QImage disabled = painted(off, theme.surface);
    qreal edge = 0;
    for (int y = off.height() / 2; y < off.height(); ++y)
        edge = std::max(edge, contrast(disabled.pixelColor(off.width() / 2 + 8, y), theme.surface));
    // The limit leaves room for a faint track, which may differ slightly from the card, but not
    // for a visible edge.
    QVERIFY2(edge < 1.5, qPrintable(QString::number(edge)));
    QVERIFY(disabled.pixelColor(10, off.height() / 2) != QColor(Qt::white));
}

// The diagnostics button is drawn in the panel's palette: on the dark panel its face is the dark
// `fill`, not the application palette's light bevel.
void tst_ViewKit::borderedButtonTakesThePanelsPalette() {
    QWidget panel;
    auto *layout = new QVBoxLayout(&panel);
    auto *button = new BorderedButton(QStringLiteral("Save diagnostics"));
    layout->addWidget(button);
    Theme::install(&panel, Theme::Scheme::dark);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QCOMPARE(button->height(), BorderedButton::kHeight);
    const QImage face = painted(*button);
    // Close to the left side at half height, inside the outline and clear of the centred text.
    QCOMPARE(face.pixelColor(4, button->height() / 2), Theme::dark().fill);
    // The top pixel row is the outline. Only rgb() is compared, so a partly transparent edge pixel
    // still counts by its colour.
    QCOMPARE(face.pixelColor(button->width() / 2, 0).rgb(), Theme::dark().line.rgb());
    QCOMPARE(button->font().pixelSize(), BorderedButton::kFontPx);
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&clicks] { ++clicks; });
    // keyClick() sends both press and release, and a button fires on the release of Space, so
    // exactly one click is expected.
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Space);
    QCOMPARE(clicks, 1);
}

// The version line of the about row: Tab reaches it, named by its key, and the keyboard can select it.
void tst_ViewKit::selectableValueIsReachedAndSelectedByTheKeyboard() {
    auto *row =
        new Row(QStringLiteral("About"), QStringLiteral("ZK4 Veyra 1.2.3 · 2026-12-19"), RowFlag::selectable);
    Page page(row);
    QVERIFY(page.exposed());
    KitLabel *value = row->valueLabel();
    // hasFocus() is true only in the active window, so activation has to be waited for before
    // focus is set.
    value->window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(value->window()));
    QVERIFY(value->focusPolicy() & Qt::TabFocus);
    QVERIFY(value->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    QCOMPARE(value->accessibleName(), QStringLiteral("About"));
    value->setFocus(Qt::TabFocusReason);
    QVERIFY(value->hasFocus());
    // What is copied is what is shown: no joiners in a selectable text.
    QCOMPARE(static_cast<QLabel *>(value)->text(), row->value());
}

// A wrapped label never ends a line after a hyphen inside a word; text() is the text as set.
void tst_ViewKit::wrappedLabelsKeepHyphenatedWordsWhole() {
    const QString text = QStringLiteral("Tells you when the connection changes or a sign-in waits.");
    auto *label = new KitLabel(text, systemFont(12), &Theme::muted);
    label->setWordWrap(true);
    QCOMPARE(label->text(), text);
    // Steps through 71 widths so that "sign-in" meets the end of a line at different places.
    for (int width = 60; width <= 340; width += 4) {
        // QLabel::text() is not virtual, so the cast reaches the string the label really draws,
        // while KitLabel's own text() returns the one that was set. The line breaks depend on the
        // drawn string.
        QTextLayout layout(static_cast<QLabel *>(label)->text(), label->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // Trimmed because a line's text can include the space it broke at, which would hide a
            // hyphen before it.
            const QString shown = layout.text().mid(line.textStart(), line.textLength()).trimmed();
            QVERIFY2(!shown.endsWith(u'-'), qPrintable(shown));
        }
        layout.endLayout();
    }
    delete label;
}

// Widgets need a QApplication, not just a core application. The .moc include that follows is
// needed because the Q_OBJECT class is declared in this source file.
ZK4_TEST_MAIN_WITH(QApplication, tst_ViewKit)
#include "tst_view_kit.moc"
