#include "doubles/scoped_ui_language.h"
#include "doubles/test_home.h"
#include "shell/accent_card.h"
#include "shell/chip.h"
#include "shell/header.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "shell/link_button.h"
#include "shell/org_logo.h"
#include "shell/row.h"
#include "shell/row_card.h"
#include "shell/two_line_row.h"
#include "support/localization.h"

#include <QApplication>
#include <QRegularExpression>
#include <QTextLayout>
#include <QVBoxLayout>

namespace {

// A pane of a fixed width holding one widget, shown so layouts settle as in the panel.
class Page {
public:
    explicit Page(QWidget *content, int width = 360) {
        auto *layout = new QVBoxLayout(&m_page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        layout->addStretch();
        m_page.setFixedSize(width, 400);
        m_page.show();
    }
    [[nodiscard]] bool exposed() { return QTest::qWaitForWindowExposed(&m_page); }

private:
    QWidget m_page;
};

QImage painted(QWidget &widget, const QColor &behind = Qt::transparent) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(behind);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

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
};

void tst_ViewKit::linkButtonRunsItsAction() {
    int runs = 0;
    LinkButton link(QStringLiteral("Try again"), [&runs] { ++runs; });
    link.show();
    QVERIFY(QTest::qWaitForWindowExposed(&link));
    QVERIFY(link.width() > 0);
    QTest::mouseClick(&link, Qt::LeftButton);
    QCOMPARE(runs, 1);
}

void tst_ViewKit::rowWithEmptyValueKeepsItsHeight() {
    auto *row = new Row(QStringLiteral("History"), QString(), RowFlag::chevron);
    Page page(row);
    QVERIFY(page.exposed());
    QCOMPARE(row->height(), Row::kMinHeight);
    QVERIFY(!row->valueLabel()->isVisible());
    QVERIFY(row->hasChevron());
    row->setValue(QStringLiteral("3 sessions"));
    QVERIFY(row->valueLabel()->isVisible());
}

void tst_ViewKit::longRowValueWrapsAtTheTrailingEdge() {
    auto *card = new RowCard;
    auto *row = new Row(QStringLiteral("Active server"),
                        QStringLiteral("gateway one of the western region, eu-west-1.gateways.example.com"));
    card->addRow(row);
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
    QTEST(row.valueLabel()->palette().color(QPalette::WindowText), "expected");
    QTEST(Row::valueTint(valueInk).resolve(Theme::light()), "expected");
}

void tst_ViewKit::twoLineRowWithoutSubShowsOneCentredLine() {
    auto *row = new TwoLineRow(QStringLiteral("Acme"), QString());
    Page page(row);
    QVERIFY(page.exposed());
    QVERIFY(!row->subLabel()->isVisible());
    QCOMPARE(row->height(), TwoLineRow::kMinHeight);
    QVERIFY(qAbs(row->titleLabel()->geometry().center().y() - row->rect().center().y()) <= 1);

    row->setSub(QStringLiteral("jane@acme.example"));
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
    QTest::newRow("turkish dotted i") << "tr"
                                      << "istanbul" << QStringLiteral("\u0130STANBUL");
    QTest::newRow("german sharp s") << "de" << QStringLiteral("Stra\u00dfe") << "STRASSE";
}

void tst_ViewKit::headerUpperCasesByLanguage() {
    QFETCH(QString, language);
    QFETCH(QString, text);
    QTEST(Header::displayText(text, language), "shown");
}

void tst_ViewKit::headerFollowsTheUiLanguage() {
    const ScopedUiLanguage turkish(QStringLiteral("tr"));
    Header header(QStringLiteral("bilgi"));
    QCOMPARE(header.text(), QStringLiteral("B\u0130LG\u0130"));
    QCOMPARE(header.palette().color(QPalette::WindowText), Theme::light().muted);
}

void tst_ViewKit::chipTintsItsBackground() {
    const Chip::Colors c = Chip::colorsFor(&Theme::warn, Theme::dark());
    QCOMPARE(c.text, Theme::dark().warn);
    QCOMPARE(c.background.rgb(), Theme::dark().warn.rgb());
    QVERIFY(qAbs(c.background.alphaF() - Chip::kBackgroundOpacity) < 0.005);

    Chip chip(QStringLiteral("Check needed"), &Theme::warn);
    const QFontMetrics metrics(chip.font());
    QCOMPARE(chip.sizeHint(), QSize(metrics.horizontalAdvance(chip.text()) + 20, metrics.height() + 10));
}

void tst_ViewKit::orgLogoInitial_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("initial");
    QTest::newRow("plain") << "acme"
                           << "A";
    QTest::newRow("accented") << QStringLiteral("\u00fcnal") << QStringLiteral("\u00dc");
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
    OrgLogo logo(name, std::nullopt, 28);
    QCOMPARE(logo.size(), QSize(28, 28));
    const QImage image = painted(logo);
    QCOMPARE(image.pixelColor(3, 14), tile);     // left of the initial
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0); // the rounded corner is cut
}

void tst_ViewKit::orgLogoCutsAWideLogo() {
    QImage wide(100, 50, QImage::Format_ARGB32);
    wide.fill(QColor(0, 0, 255));
    for (int y = 0; y < 50; ++y)
        for (int x = 40; x < 60; ++x)
            wide.setPixelColor(x, y, QColor(0, 200, 0));
    OrgLogo logo(QStringLiteral("Acme"), wide, 24);
    const QImage image = painted(logo);
    // Scaled to 24 high the logo is 48 wide; only its middle 24 points show, green in the centre.
    QCOMPARE(image.pixelColor(12, 12), QColor(0, 200, 0));
    QCOMPARE(image.pixelColor(2, 12), QColor(0, 0, 255));
}

void tst_ViewKit::accentCardBarTakesItsColour() {
    AccentCard card(&Theme::bad);
    card.addWidget(new KitLabel(QStringLiteral("Removed"), QFont(), &Theme::ink));
    card.resize(300, 80);
    Theme::install(&card, Theme::Scheme::dark);
    const QImage image = painted(card);
    QCOMPARE(image.pixelColor(1, 40), Theme::dark().bad);
    QCOMPARE(image.pixelColor(AccentCard::kBarWidth + 2, 40), Theme::dark().surface);
}

// Qt may break Japanese between any two characters: no line of a Japanese text, at any width a label
// has, starts with a sentence's last character alone before its full stop ("す。").
void tst_ViewKit::japaneseSentenceEndsStayTogether() {
    const ScopedUiLanguage scoped(QStringLiteral("ja"));
    const StringTable table = loadStringTable(QStringLiteral("ja"));
    QVERIFY(!table.isEmpty());
    static const QRegularExpression loneEnd(QStringLiteral("^[\\x{2060}]*\\p{L}\\x{3002}"));
    const QFont font = systemFont(12);
    QStringList faults;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        if (!it.value().contains(u'\u3002')) continue;
        const QString text = localized(it.key());
        for (int width = 120; width <= 360; width += 6) {
            QTextLayout layout(text, font);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                if (line.lineNumber() > 0 && loneEnd.match(text.mid(line.textStart())).hasMatch())
                    faults << it.key() + QStringLiteral(" at ") + QString::number(width);
            }
            layout.endLayout();
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 20).join(QStringLiteral(", "))));
}

ZK4_TEST_MAIN_WITH(QApplication, tst_ViewKit)
#include "tst_view_kit.moc"
