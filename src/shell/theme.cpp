#include "shell/theme.h"

#include <QVariant>
#include <QWidget>

namespace {

// The scheme of an installed palette, as a dynamic property of the subtree's root.
constexpr char kSchemeProperty[] = "zk4ThemeScheme";

Theme withGradient(Theme theme) {
    theme.brandGradient = {{0.0, theme.brandA}, {1.0, theme.brandB}};
    return theme;
}

Theme buildLight() {
    Theme t;
    t.bg = QColor(242, 242, 247);           // the whole panel's background, the embedded sign-in screen
    t.surface = QColor(255, 255, 255);      // Card, RowCard, the network flyout, the chart's hover label
    t.ink = QColor(28, 28, 30);             // primary text, secondary-button titles, a neutral ring's symbol
    t.muted = QColor(110, 110, 115);        // section headers, row values, sub-lines, chevrons
    t.line = QColor(229, 229, 234);         // card outlines, Hairline, the chart grid
    t.accent = QColor(0, 86, 179);          // primary fill, links, ghost titles, busy arc, shield ring
    t.accentInk = QColor(Qt::white);        // primary-button titles
    t.brandA = QColor(0, 86, 179);          // first stop of brandGradient
    t.brandB = QColor(0, 86, 179);          // second stop of brandGradient
    t.good = QColor(27, 122, 62);           // the ok ring, success marks, the chart's upload line
    t.warn = QColor(180, 83, 9);            // warnings
    t.bad = QColor(211, 47, 47);            // errors and denials
    t.off = QColor(196, 202, 210);          // the disconnected ring and marks
    t.glass = QColor(255, 255, 255);        // pill buttons over the embedded sign-in page
    t.glassEdge = QColor(229, 229, 234);    // their outline
    t.fill = QColor(230, 232, 236);         // secondary-button fill, the busy ring's track
    t.headBg = QColor(255, 255, 255);       // header bar and tab bar; also tells the palettes apart
    t.headInk = QColor(28, 28, 30);         // header titles and icons
    t.headMuted = QColor(110, 110, 115);    // secondary header text, inactive tabs
    t.headHover = QColor(237, 237, 240);    // hover plate of header controls and flyout rows
    t.headPressed = QColor(226, 226, 230);  // no view reads it; kept so both palettes carry every role
    t.headDisabled = QColor(174, 174, 178); // disabled text of the stock widgets (widgetPalette)
    return withGradient(t);
}

Theme buildDark() {
    Theme t;
    t.bg = QColor(27, 31, 36);              // the whole panel's background, the embedded sign-in screen
    t.surface = QColor(35, 39, 46);         // Card, RowCard, the network flyout, the chart's hover label
    t.ink = QColor(242, 242, 247);          // primary text, secondary-button titles, a neutral ring's symbol
    t.muted = QColor(154, 154, 163);        // section headers, row values, sub-lines, chevrons
    t.line = QColor(51, 56, 63);            // card outlines, Hairline, the chart grid
    t.accent = QColor(68, 149, 234);        // primary fill, links, ghost titles, busy arc, shield ring
    t.accentInk = QColor(Qt::white);        // primary-button titles
    t.brandA = QColor(68, 149, 234);        // first stop of brandGradient
    t.brandB = QColor(68, 149, 234);        // second stop of brandGradient
    t.good = QColor(79, 196, 110);          // the ok ring, success marks, the chart's upload line
    t.warn = QColor(240, 179, 64);          // warnings
    t.bad = QColor(242, 107, 107);          // errors and denials
    t.off = QColor(74, 80, 88);             // the disconnected ring and marks
    t.glass = QColor(35, 39, 46);           // pill buttons over the embedded sign-in page
    t.glassEdge = QColor(51, 56, 63);       // their outline
    t.fill = QColor(46, 51, 59);            // secondary-button fill, the busy ring's track
    t.headBg = QColor(31, 35, 41);          // header bar and tab bar; also tells the palettes apart
    t.headInk = QColor(242, 242, 247);      // header titles and icons
    t.headMuted = QColor(154, 154, 163);    // secondary header text, inactive tabs
    t.headHover = QColor(46, 51, 59);       // hover plate of header controls and flyout rows
    t.headPressed = QColor(56, 62, 71);     // no view reads it; kept so both palettes carry every role
    t.headDisabled = QColor(110, 110, 118); // disabled text of the stock widgets (widgetPalette)
    return withGradient(t);
}

} // namespace

const Theme &Theme::light() {
    static const Theme palette = buildLight();
    return palette;
}

const Theme &Theme::dark() {
    static const Theme palette = buildDark();
    return palette;
}

const Theme &Theme::forScheme(Scheme scheme) {
    return scheme == Scheme::dark ? dark() : light();
}

const Theme &Theme::of(const QWidget *widget) {
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant scheme = w->property(kSchemeProperty);
        if (scheme.isValid()) return forScheme(static_cast<Scheme>(scheme.toInt()));
    }
    return light();
}

void Theme::install(QWidget *root, Scheme scheme) {
    // The property first: descendants look the palette up while they handle the PaletteChange.
    root->setProperty(kSchemeProperty, static_cast<int>(scheme));
    root->setPalette(forScheme(scheme).widgetPalette());
    root->update();
}

QLinearGradient Theme::brandGradientIn(const QRectF &rect) const {
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setStops(brandGradient);
    return gradient;
}

QPalette Theme::widgetPalette() const {
    QPalette p;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, bg);
        p.setColor(group, QPalette::WindowText, disabled ? headDisabled : ink);
        p.setColor(group, QPalette::Base, surface);
        p.setColor(group, QPalette::AlternateBase, fill);
        p.setColor(group, QPalette::Text, disabled ? headDisabled : ink);
        p.setColor(group, QPalette::PlaceholderText, muted);
        p.setColor(group, QPalette::Button, fill);
        p.setColor(group, QPalette::ButtonText, disabled ? headDisabled : ink);
        p.setColor(group, QPalette::BrightText, accentInk);
        p.setColor(group, QPalette::Highlight, accent);
        p.setColor(group, QPalette::HighlightedText, accentInk);
        p.setColor(group, QPalette::Link, accent);
        p.setColor(group, QPalette::LinkVisited, accent);
        p.setColor(group, QPalette::Light, surface);
        p.setColor(group, QPalette::Midlight, line);
        p.setColor(group, QPalette::Mid, line);
        p.setColor(group, QPalette::Dark, line);
        p.setColor(group, QPalette::Shadow, line);
        p.setColor(group, QPalette::ToolTipBase, surface);
        p.setColor(group, QPalette::ToolTipText, ink);
    }
    return p;
}
