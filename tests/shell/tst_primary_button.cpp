/*
 * Checks PrimaryButton on two levels. The static helpers colorsFor and fitTitle are compared with
 * tables of expected values, and real buttons are then rendered, resized, clicked and tabbed to,
 * to show that widget and helpers agree. Painting is judged from images: an unshown button
 * rendered over white for fill and opacity, a whole page for the focus ring. Clicks and focus need
 * a shown window, so those tests wait for exposure or activation first.
 */
#include "doubles/panel_picture.h"
#include "doubles/test_home.h"
#include "shell/focus_ring.h"
#include "shell/primary_button.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QSignalSpy>

Q_DECLARE_METATYPE(PrimaryButton::Kind)

namespace {

// Opaque, so that the colour seen through a half-transparent or unfilled button can be calculated.
const QColor kBehind(255, 255, 255);

// The button painted over a white page, as it shows in a light pane.
QImage paintedOnWhite(PrimaryButton &button) {
    // Rendering with DrawChildren alone leaves out the widget's window background. What the button
    // does not paint itself therefore stays white, which the ghost and opacity tests rely on. The
    // button need not be shown.
    QImage image(button.size(), QImage::Format_ARGB32);
    image.fill(kBehind);
    button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Blending and antialiasing round each channel, so a difference of up to 2 per channel counts as
// equal.
bool near(const QColor &a, const QColor &b) {
    return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 && qAbs(a.blue() - b.blue()) <= 2;
}

// The colour of top at 50 % opacity over an opaque bottom, as the mean of each channel. Integer
// division drops the half, as in (0 + 255) / 2 = 127, which near() absorbs.
QColor halfOver(const QColor &top, const QColor &bottom) {
    return QColor((top.red() + bottom.red()) / 2, (top.green() + bottom.green()) / 2,
                  (top.blue() + bottom.blue()) / 2);
}

} // namespace

class tst_PrimaryButton : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void colorsByKind_data();
    void colorsByKind();
    void heightByKind_data();
    void heightByKind();
    void disabledButtonIgnoresClicks();
    void wholeRectangleTakesClicks();
    void disabledButtonShowsAtHalfOpacity();
    void ghostHasNoBackground();
    void titleFit_data();
    void titleFit();
    void longTitleShrinksThenIsCutOff();
    void focusRingStandsApartFromTheFill_data();
    void focusRingStandsApartFromTheFill();
};

void tst_PrimaryButton::colorsByKind_data() {
    QTest::addColumn<PrimaryButton::Kind>("kind");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QColor>("title");
    QTest::addColumn<QColor>("fill");
    // Two palettes times three kinds give six rows. The palette name goes into the row name, so a
    // failure tells which theme was wrong.
    for (const bool dark : {false, true}) {
        const Theme &t = dark ? Theme::dark() : Theme::light();
        const char *const palette = dark ? "dark" : "light";
        QTest::addRow("primary, %s", palette)
            << PrimaryButton::Kind::primary << dark << t.accentInk << t.accent;
        QTest::addRow("secondary, %s", palette) << PrimaryButton::Kind::secondary << dark << t.ink << t.fill;
        // An invalid QColor stands for no fill at all, which differs from a fill in the page's
        // colour.
        QTest::addRow("ghost, %s", palette) << PrimaryButton::Kind::ghost << dark << t.accent << QColor();
    }
}

void tst_PrimaryButton::colorsByKind() {
    QFETCH(PrimaryButton::Kind, kind);
    QFETCH(bool, dark);
    const PrimaryButton::Colors c = PrimaryButton::colorsFor(kind, dark ? Theme::dark() : Theme::light());
    QTEST(c.title, "title");
    QTEST(c.fill, "fill");
}

void tst_PrimaryButton::heightByKind_data() {
    QTest::addColumn<PrimaryButton::Kind>("kind");
    QTest::addColumn<int>("height");
    QTest::newRow("primary") << PrimaryButton::Kind::primary << 46;
    QTest::newRow("secondary") << PrimaryButton::Kind::secondary << 46;
    QTest::newRow("ghost") << PrimaryButton::Kind::ghost << 32;
}

void tst_PrimaryButton::heightByKind() {
    QFETCH(PrimaryButton::Kind, kind);
    QFETCH(int, height);
    QWidget page;
    auto *layout = new QHBoxLayout(&page);
    // The button has no parent yet; adding it to the layout makes it a child of the page, which
    // deletes it.
    auto *button = new PrimaryButton(QStringLiteral("Connect"), kind);
    layout->addWidget(button);
    // The page is taller than any expected height, so a button that stretched with its layout
    // would fail the height check.
    page.resize(360, 100);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCOMPARE(button->height(), height);
    // Full width: the title does not decide the button's width.
    QCOMPARE(button->width(),
             page.width() - layout->contentsMargins().left() - layout->contentsMargins().right());
}

void tst_PrimaryButton::disabledButtonIgnoresClicks() {
    int presses = 0;
    PrimaryButton button(QStringLiteral("Connect"), PrimaryButton::Kind::primary, false,
                         [&presses] { ++presses; });
    // Built disabled by the third argument. The same click is made before and after
    // setEnabled(true), which shows that the first one was ignored because of the state and not
    // because it missed.
    button.resize(300, 46);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(presses, 0);
    button.setEnabled(true);
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(presses, 1);
}

void tst_PrimaryButton::wholeRectangleTakesClicks() {
    PrimaryButton button(QStringLiteral("OK"), PrimaryButton::Kind::secondary);
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    button.resize(300, 46);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(20, 40)); // far from the short title
    QCOMPARE(clicked.count(), 1);
}

void tst_PrimaryButton::disabledButtonShowsAtHalfOpacity() {
    PrimaryButton button(QStringLiteral("Go"), PrimaryButton::Kind::primary);
    button.resize(300, 46);
    const QPoint plainFill(30, 23); // left of the centred title, clear of the rounded corner
    // The full accent colour is checked first, so that the point is known to lie on plain fill
    // before the half-opacity value is expected there.
    QVERIFY(near(paintedOnWhite(button).pixelColor(plainFill), Theme::light().accent));
    button.setEnabled(false);
    QVERIFY(near(paintedOnWhite(button).pixelColor(plainFill), halfOver(Theme::light().accent, kBehind)));
}

void tst_PrimaryButton::ghostHasNoBackground() {
    PrimaryButton button(QStringLiteral("Cancel"), PrimaryButton::Kind::ghost);
    button.resize(300, 32);
    // Compared exactly and not with near(): where nothing is painted the white must be untouched.
    // The point is at half height and left of the centred title.
    QCOMPARE(paintedOnWhite(button).pixelColor(30, 16), kBehind);
}

void tst_PrimaryButton::titleFit_data() {
    QTest::addColumn<qreal>("natural");
    QTest::addColumn<qreal>("available");
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<bool>("elided");
    // The scale is available / natural, held between 0.85 and 1. So 90 / 100 gives 0.9, and 85 /
    // 100 just reaches the limit. 84 / 100 would be 0.84, so the scale stays at 0.85 and the title
    // is cut as well. An empty title must give 1 and not divide 0 by 0.
    QTest::newRow("fits") << 100.0 << 120.0 << 1.0 << false;
    QTest::newRow("exactly fits") << 120.0 << 120.0 << 1.0 << false;
    QTest::newRow("shrinks a little") << 100.0 << 90.0 << 0.9 << false;
    QTest::newRow("shrinks to the limit") << 100.0 << 85.0 << 0.85 << false;
    QTest::newRow("past the limit is cut") << 100.0 << 84.0 << 0.85 << true;
    QTest::newRow("empty title") << 0.0 << 0.0 << 1.0 << false;
}

void tst_PrimaryButton::titleFit() {
    QFETCH(qreal, natural);
    QFETCH(qreal, available);
    // The limit comes from the button's own constant, while the rows spell out 0.85. Changing
    // kFull.minScale means changing the last rows of the table too.
    const PrimaryButton::TitleFit fit =
        PrimaryButton::fitTitle(natural, available, PrimaryButton::kFull.minScale);
    QTEST(fit.scale, "scale");
    QTEST(fit.elided, "elided");
}

void tst_PrimaryButton::longTitleShrinksThenIsCutOff() {
    const QString title = QStringLiteral("Connect to the organisation's very long network name");
    PrimaryButton button(title, PrimaryButton::Kind::primary);
    // At its size hint the button has room for the whole title, so neither shrinking nor cutting
    // may set in.
    button.resize(button.sizeHint());
    QCOMPARE(button.shownTitle().text, title);
    QCOMPARE(button.shownTitle().scale, 1.0);

    button.resize(button.sizeHint().width() * 0.9, 46);
    QCOMPARE(button.shownTitle().text, title);
    // The exact factor depends on the font in use, so a range is checked: smaller than natural,
    // but not below the limit.
    QVERIFY(button.shownTitle().scale < 1.0);
    QVERIFY(button.shownTitle().scale >= 0.85);

    button.resize(160, 46);
    // At this width the title does not fit even at the smallest scale. The scale stops at 0.85 and
    // the text is shortened to end in an ellipsis, U+2026.
    QCOMPARE(button.shownTitle().scale, 0.85);
    QVERIFY(button.shownTitle().text.endsWith(QChar(0x2026)));
    QVERIFY(button.shownTitle().text.size() < title.size());
}

void tst_PrimaryButton::focusRingStandsApartFromTheFill_data() {
    QTest::addColumn<Theme::Scheme>("scheme");
    QTest::newRow("light") << Theme::Scheme::light;
    QTest::newRow("dark") << Theme::Scheme::dark;
}

// The keyboard's ring round a primary button is accent like the button: a clear band of the page
// between them keeps the two apart (with a single point they read as one thicker button).
void tst_PrimaryButton::focusRingStandsApartFromTheFill() {
    QFETCH(Theme::Scheme, scheme);
    QWidget page;
    auto *row = new QHBoxLayout(&page);
    row->setContentsMargins(20, 20, 20, 20);
    // A second button stands first in the row so that focus can move on from it. A real Tab key
    // brings Qt::TabFocusReason, as keyboard use does, whereas setFocus() on the button would give
    // Qt::OtherFocusReason.
    auto *before = new PrimaryButton(QStringLiteral("Back"), PrimaryButton::Kind::secondary);
    auto *button = new PrimaryButton(QStringLiteral("Connect"), PrimaryButton::Kind::primary);
    row->addWidget(before);
    row->addWidget(button);
    page.setAutoFillBackground(true);
    Theme::install(&page, scheme);
    page.show();
    // A widget has focus only while its window is active, so exposure alone would not do here.
    QVERIFY(QTest::qWaitForWindowActive(&page));
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    QTRY_VERIFY(button->hasFocus());
    const QImage image = pictureOf(page);
    const Theme &theme = Theme::forScheme(scheme);
    const qreal middle = button->height() / 2.0;
    // Points are relative to the button's top left corner, and half height keeps them clear of the
    // rounded corners. A positive x lies inside the button, a negative one in the space to its
    // left.
    QVERIFY(nearColor(colorAt(image, page, button, {2, middle}), theme.accent)); // the fill
    // The band of page between fill and ring, then the ring.
    QVERIFY(!nearColor(colorAt(image, page, button, {-0.75, middle}), theme.accent));
    QVERIFY(!nearColor(colorAt(image, page, button, {-1.75, middle}), theme.accent));
    // This point moves with kOutsideRingGap, while the two band points stay at 0.75 and 1.75.
    // Making the gap so small that the ring reaches 1.75 fails the test.
    QVERIFY(nearColor(colorAt(image, page, button, {-kOutsideRingGap + 0.75, middle}), theme.accent));
}

// Widgets need a QApplication; the moc output follows because the test class is declared in this
// source file.
ZK4_TEST_MAIN_WITH(QApplication, tst_PrimaryButton)
#include "tst_primary_button.moc"
