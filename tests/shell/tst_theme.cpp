/*
 * Checks the light and dark palettes and how widgets find theirs. Theme::install puts a palette on
 * a widget, and Theme::of finds it from that widget or one below it, the nearest install winning
 * and light being the fallback. Each palette is one shared object, so lookups are compared by
 * address, while colours show what reached the widget's QPalette. Labels hold a role rather than a
 * colour and must resolve it again when the palette or their parent changes.
 */
#include "doubles/test_home.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "shell/theme.h"

#include <QApplication>
#include <QVBoxLayout>

namespace {

// QLabel draws its text in WindowText by default, so this is the colour the label would show.
QColor labelColor(const QLabel *label) {
    return label->palette().color(QPalette::WindowText);
}

} // namespace

class tst_Theme : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void palettesAreBuiltOnce();
    void brandGradientPaintsFlatAccent_data();
    void brandGradientPaintsFlatAccent();
    void lightIsToldByHeaderBackground();
    void viewOutsideAnyPanelReadsLight();
    void installedPaletteReachesDescendants();
    void innerInstallWinsInItsSubtree();
    void labelsRecolourWhenThePaletteChanges();
    void labelTakesThePaletteOfItsNewParent();
    void fixedTintIgnoresThePalette();
};

void tst_Theme::palettesAreBuiltOnce() {
    // Compares addresses, not colours: an equal copy would fail here, and the lookups tested below
    // rely on that identity.
    QCOMPARE(&Theme::light(), &Theme::light());
    QCOMPARE(&Theme::dark(), &Theme::dark());
    QCOMPARE(&Theme::forScheme(Theme::Scheme::dark), &Theme::dark());
    QCOMPARE(&Theme::forScheme(Theme::Scheme::light), &Theme::light());
}

void tst_Theme::brandGradientPaintsFlatAccent_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void tst_Theme::brandGradientPaintsFlatAccent() {
    QFETCH(bool, dark);
    const Theme &t = dark ? Theme::dark() : Theme::light();
    // The gradient runs from corner to corner: x 10 + 100 = 110 and y 20 + 50 = 70 give the final
    // stop. Both stops are the accent, so the fill comes out flat.
    const QLinearGradient gradient = t.brandGradientIn(QRectF(10, 20, 100, 50));
    QCOMPARE(gradient.start(), QPointF(10, 20));
    QCOMPARE(gradient.finalStop(), QPointF(110, 70));
    QCOMPARE(gradient.stops().size(), 2);
    QCOMPARE(gradient.stops().first().second, t.accent);
    QCOMPARE(gradient.stops().last().second, t.accent);
}

void tst_Theme::lightIsToldByHeaderBackground() {
    QVERIFY(Theme::light().isLight());
    QVERIFY(!Theme::dark().isLight());
    // Everything but the header background stays dark, yet the copy reads as light, so that one
    // colour decides.
    Theme copy = Theme::dark();
    copy.headBg = Theme::light().headBg;
    QVERIFY(copy.isLight());
}

void tst_Theme::viewOutsideAnyPanelReadsLight() {
    QWidget orphan;
    QWidget child(&orphan);
    QCOMPARE(&Theme::of(&child), &Theme::light());
    // A null widget is accepted and gets the same fallback.
    QCOMPARE(&Theme::of(nullptr), &Theme::light());
}

void tst_Theme::installedPaletteReachesDescendants() {
    QWidget root;
    QWidget middle(&root);
    QWidget leaf(&middle);
    Theme::install(&root, Theme::Scheme::dark);
    QCOMPARE(&Theme::of(&leaf), &Theme::dark());
    QCOMPARE(&Theme::of(&root), &Theme::dark());
    QCOMPARE(root.palette().color(QPalette::Window), Theme::dark().bg);
    // The leaf sits two levels down and had no install of its own, so its window colour has come
    // from the root.
    QCOMPARE(leaf.palette().color(QPalette::Window), Theme::dark().bg);
    // A second install on the same widget replaces the first.
    Theme::install(&root, Theme::Scheme::light);
    QCOMPARE(&Theme::of(&leaf), &Theme::light());
}

void tst_Theme::innerInstallWinsInItsSubtree() {
    QWidget root;
    QWidget inner(&root);
    QWidget leaf(&inner);
    QWidget sibling(&root);
    Theme::install(&root, Theme::Scheme::dark);
    Theme::install(&inner, Theme::Scheme::light);
    QCOMPARE(&Theme::of(&leaf), &Theme::light());
    // The inner install must not leak sideways: the sibling still reads the root's palette.
    QCOMPARE(&Theme::of(&sibling), &Theme::dark());
}

void tst_Theme::labelsRecolourWhenThePaletteChanges() {
    QWidget root;
    auto *layout = new QVBoxLayout(&root);
    // The labels start without a parent; adding them to the layout hands them to root, which
    // deletes them. Each is given a pointer to a Theme member, which is what lets it pick a new
    // colour later.
    auto *ink = new KitLabel(QStringLiteral("title"), systemFont(13), &Theme::ink);
    auto *muted = new KitLabel(QStringLiteral("sub"), systemFont(12), &Theme::muted);
    layout->addWidget(ink);
    layout->addWidget(muted);
    QCOMPARE(labelColor(ink), Theme::light().ink);
    QCOMPARE(labelColor(muted), Theme::light().muted);

    Theme::install(&root, Theme::Scheme::dark);
    QCOMPARE(labelColor(ink), Theme::dark().ink);
    QCOMPARE(labelColor(muted), Theme::dark().muted);
    // The label's own colour does not stop the rest of the palette from following the panel.
    QCOMPARE(ink->palette().color(QPalette::Window), Theme::dark().bg);

    Theme::install(&root, Theme::Scheme::light);
    QCOMPARE(labelColor(ink), Theme::light().ink);

    // A new tint shows at once, with no further install, and resolves against the light palette
    // now in force.
    muted->setTint(&Theme::bad);
    QCOMPARE(labelColor(muted), Theme::light().bad);
}

void tst_Theme::labelTakesThePaletteOfItsNewParent() {
    QWidget darkRoot;
    Theme::install(&darkRoot, Theme::Scheme::dark);
    QWidget lightRoot;
    Theme::install(&lightRoot, Theme::Scheme::light);

    // The label belongs to whichever root is its parent. It ends under darkRoot, which outlives
    // lightRoot and deletes it. Only the parent changes between the checks, so the move alone must
    // recolour it.
    auto *label = new KitLabel(QStringLiteral("moving"), systemFont(13), &Theme::ink, &darkRoot);
    QCOMPARE(labelColor(label), Theme::dark().ink);
    label->setParent(&lightRoot);
    QCOMPARE(labelColor(label), Theme::light().ink);
    label->setParent(&darkRoot);
    QCOMPARE(labelColor(label), Theme::dark().ink);
}

void tst_Theme::fixedTintIgnoresThePalette() {
    const Tint brick(QColor(192, 57, 43));
    QCOMPARE(brick.resolve(Theme::light()), QColor(192, 57, 43));
    QCOMPARE(brick.resolve(Theme::dark()), QColor(192, 57, 43));
    // Built from a Theme member instead of a colour, so the answer depends on the palette passed
    // in.
    const Tint role(&Theme::warn);
    QCOMPARE(role.resolve(Theme::light()), Theme::light().warn);
    QCOMPARE(role.resolve(Theme::dark()), Theme::dark().warn);
    // If both palettes had the same warn colour, the two checks above could not tell a role from a
    // fixed colour.
    QVERIFY(Theme::light().warn != Theme::dark().warn);
}

ZK4_TEST_MAIN_WITH(QApplication, tst_Theme)
#include "tst_theme.moc"
