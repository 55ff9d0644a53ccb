/*
 * Puts a FormField row on a small themed page and checks what reaches its owner through the
 * callback and what the user sees. Typing goes through simulated keys, while colours are checked
 * by rendering the row into an image and searching it for theme colours. Tests wait for the page
 * to be exposed before they read geometry, pixels or focus, as layouts are not settled earlier.
 * The page owns the row, so row pointers are valid only while the page lives.
 */
#include "shell/form_field.h"
#include "shell/theme.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A panel-like page of a fixed width holding one row, with a palette installed, shown so layouts settle.
class Page {
public:
    // Adding the row to the layout makes it a child of m_page, so tests create rows with new and
    // never delete them. The stretch takes the spare height of the 200-pixel page, which leaves
    // the row at its own height.
    explicit Page(FormField *row, Theme::Scheme scheme = Theme::Scheme::light, int width = 360) {
        auto *layout = new QVBoxLayout(&m_page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(row);
        layout->addStretch();
        Theme::install(&m_page, scheme);
        m_page.setFixedSize(width, 200);
        m_page.show();
    }
    [[nodiscard]] bool exposed() { return QTest::qWaitForWindowExposed(&m_page); }

private:
    QWidget m_page;
};

// Pixel rows skipped at the top and bottom of the picture. The focus ring is drawn in the accent
// colour, the same one the text is searched by, so without this margin a focused row would match
// even with no text.
constexpr int kRingClear = 6;

// The columns of the row's picture, right of its label, that hold a colour close to the given one.
QList<int> columnsWith(FormField &row, const QColor &color) {
    QImage image(row.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    row.render(&image);
    QList<int> columns;
    // Starting at the field's left edge keeps the label's own pixels out of the result.
    for (int x = row.field()->geometry().left(); x < image.width(); ++x) {
        for (int y = kRingClear; y < image.height() - kRingClear;
             ++y) { // the text's band, not the focus ring
            // The differences of the three channels are summed, which tolerates some smoothing at
            // glyph edges: 10 off in each gives 30 and matches, 20 off in each gives 60 and does
            // not. The alpha test drops pixels that are still mostly transparent.
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - color.red()) + qAbs(c.green() - color.green()) +
                        qAbs(c.blue() - color.blue()) <
                    40 &&
                c.alpha() > 200) {
                columns << x;
                // One hit is enough for a column, so the list is ascending without duplicates and
                // callers can take first() and last() as the extent of the text.
                break;
            }
        }
    }
    return columns;
}

} // namespace

class tst_FormField : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void typingWritesEachKeystrokeUnchanged_data();
    void typingWritesEachKeystrokeUnchanged();
    void ownerRedrawWritesNothingBack();
    void placeholderOnlyWhileEmpty();
    void textRunsToTheTrailingEdgeInAccent();
    void longLabelKeepsItsGapToTheField();
    void heightIgnoresTheSurroundingFont();
    void switchingToSecureKeepsTheValue();
    void focusRingOnlyWhileFocused();
};

void tst_FormField::typingWritesEachKeystrokeUnchanged_data() {
    QTest::addColumn<bool>("secure");
    QTest::addColumn<QString>("typed");
    QTest::newRow("plain: a word that autocorrect would change") << false << QStringLiteral("teh adress");
    QTest::newRow("plain: leading and trailing spaces kept") << false << QStringLiteral("  alice  ");
    QTest::newRow("secure: spaces and symbols kept") << true << QStringLiteral(" p@ss w0rd ");
}

void tst_FormField::typingWritesEachKeystrokeUnchanged() {
    QFETCH(bool, secure);
    QFETCH(QString, typed);
    // Declared before the page so that they outlive the row, whose callback holds references to
    // both.
    QString owned;
    QStringList writes;
    auto *row = new FormField(QStringLiteral("User"), QStringLiteral("name"), owned, secure,
                              [&](const QString &text) {
                                  owned = text;
                                  writes << text;
                              });
    Page page(row);
    QVERIFY(page.exposed());
    row->field()->setFocus();
    QTest::keyClicks(row->field(), typed);

    QCOMPARE(owned, typed);
    QCOMPARE(writes.size(), typed.size()); // every keystroke, at once
    QCOMPARE(writes.first(), typed.left(1));
    if (secure) {
        // A masked field must differ from the typed text and show none of its characters; spaces
        // are left out of the per-character check.
        QVERIFY(row->field()->displayText() != typed);
        for (const QChar c : typed)
            if (!c.isSpace()) QVERIFY2(!row->field()->displayText().contains(c), "a typed character shows");
    } else {
        QCOMPARE(row->field()->displayText(), typed);
    }
    QTest::keyClick(row->field(), Qt::Key_Return);
    QCOMPARE(owned, typed); // Return changes and submits nothing
    QCOMPARE(writes.size(), typed.size());
}

void tst_FormField::ownerRedrawWritesNothingBack() {
    int writes = 0;
    auto *row = new FormField(QStringLiteral("Name"), QString(), QStringLiteral("ab"), false,
                              [&](const QString &) { ++writes; });
    Page page(row);
    QVERIFY(page.exposed());
    // The caret is put between the two letters because QLineEdit::setText moves it to the end. If
    // it is still at 1 afterwards, an equal value was not written into the field again.
    row->field()->setCursorPosition(1);
    row->setText(QStringLiteral("ab"));
    QCOMPARE(row->field()->cursorPosition(), 1); // unchanged value: the caret stays
    row->setText(QStringLiteral("other"));
    QCOMPARE(row->text(), QStringLiteral("other"));
    // Neither setText call may reach the callback, or an owner that redraws from its own state
    // would be told of its own change as if the user had typed it.
    QCOMPARE(writes, 0);
}

void tst_FormField::placeholderOnlyWhileEmpty() {
    auto *row = new FormField(QStringLiteral("Server"), QStringLiteral("vpn.example.com"), QString(), false,
                              [](const QString &) {});
    Page page(row);
    QVERIFY(page.exposed());
    const Theme &theme = Theme::light();
    QVERIFY(!columnsWith(*row, theme.muted).isEmpty()); // the placeholder, in muted
    row->setText(QStringLiteral("x"));
    // The muted colour must vanish entirely with the first character, and the value itself must
    // appear in accent.
    QVERIFY(columnsWith(*row, theme.muted).isEmpty());
    QVERIFY(!columnsWith(*row, theme.accent).isEmpty());
}

void tst_FormField::textRunsToTheTrailingEdgeInAccent() {
    for (const Theme::Scheme scheme : {Theme::Scheme::light, Theme::Scheme::dark}) {
        auto *row = new FormField(QStringLiteral("Port"), QString(), QStringLiteral("443"), false,
                                  [](const QString &) {});
        // Declared inside the loop, so the page and its row are destroyed before the next scheme
        // is tried.
        Page page(row, scheme);
        QVERIFY(page.exposed());
        const QList<int> text = columnsWith(*row, Theme::forScheme(scheme).accent);
        QVERIFY(!text.isEmpty());
        // Right-aligned: the value ends near the trailing inset, far from the label.
        QVERIFY2(text.last() > row->width() - FormField::kInset - 8,
                 qPrintable(QString::number(text.last())));
        // The page is 360 wide and has no margins, so the value must start beyond column 180.
        QVERIFY(text.first() > row->width() / 2);
    }
}

void tst_FormField::longLabelKeepsItsGapToTheField() {
    const QString label = QStringLiteral("A rather long label that wants most of the row");
    auto *row = new FormField(
        label, QString(), QStringLiteral("value"), false, [](const QString &) {}, nullptr);
    Page page(row, Theme::Scheme::light, 300);
    QVERIFY(page.exposed());
    const QLineEdit *field = row->field();
    // The label is found by probing a point just inside the leading inset at half height; the next
    // check makes sure that the probe did not hit the field instead.
    const QWidget *labelWidget = row->childAt(FormField::kInset + 2, row->height() / 2);
    QVERIFY(labelWidget && labelWidget != field);
    // QRect::right() is the last column inside the rectangle, hence the extra 1: a label ending at
    // column 99 and a field starting at 110 leave 10 free columns.
    QVERIFY(field->geometry().left() - labelWidget->geometry().right() - 1 >= FormField::kMinGap);
    QCOMPARE(field->geometry().right(), row->width() - FormField::kInset - 1);
}

void tst_FormField::heightIgnoresTheSurroundingFont() {
    const QFont before = QApplication::font();
    QFont big = before;
    big.setPixelSize(40);
    QApplication::setFont(big);
    auto *row =
        new FormField(QStringLiteral("Name"), QString(), QStringLiteral("x"), false, [](const QString &) {});
    Page page(row);
    // The results are stored and the application font is put back before anything is checked. A
    // failing QVERIFY returns at once and would otherwise leave the 40-pixel font to later tests.
    const bool exposed = page.exposed();
    const int height = row->height();
    QApplication::setFont(before);
    QVERIFY(exposed);
    QCOMPARE(height, FormField::kHeight);
}

void tst_FormField::switchingToSecureKeepsTheValue() {
    auto *row = new FormField(QStringLiteral("Password"), QString(), QStringLiteral("hunter 2"), false,
                              [](const QString &) {});
    Page page(row);
    QVERIFY(page.exposed());
    row->setSecure(true);
    QVERIFY(row->secure());
    QCOMPARE(row->text(), QStringLiteral("hunter 2"));
    // Masking changes only what is displayed: text() still returns the plain value, and switching
    // back shows it again.
    QVERIFY(row->field()->displayText() != row->text());
    row->setSecure(false);
    QCOMPARE(row->field()->displayText(), QStringLiteral("hunter 2"));
}

void tst_FormField::focusRingOnlyWhileFocused() {
    auto *row = new FormField(QStringLiteral("Name"), QString(), QString(), false, [](const QString &) {});
    auto *other = new FormField(QStringLiteral("Other"), QString(), QString(), false, [](const QString &) {});
    Page page(row);
    // Only the first row is in the layout. The second is given the same parent by hand, so that
    // focus can move within one window and the page deletes both. Setting a parent hides a widget,
    // and a hidden one cannot take focus, hence show().
    other->setParent(row->parentWidget());
    other->show();
    QVERIFY(page.exposed());
    // Renders the row alone, so the second row lying on the same page cannot affect the result,
    // and samples the middle of its top edge, one pixel down.
    const auto ringAtTop = [row] {
        QImage image(row->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        row->render(&image);
        return image.pixelColor(row->width() / 2, 1) == Theme::light().accent;
    };
    row->field()->setFocus();
    // Focus is given only once the window is active, which can take a few turns of the event loop,
    // so the check is retried.
    QTRY_VERIFY(row->field()->hasFocus());
    QVERIFY(ringAtTop());
    other->field()->setFocus();
    QTRY_VERIFY(!row->field()->hasFocus());
    QVERIFY(!ringAtTop());
}

QTEST_MAIN(tst_FormField)
#include "tst_form_field.moc"
