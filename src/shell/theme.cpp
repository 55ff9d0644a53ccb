#include "shell/theme.h"

#include <QVariant>
#include <QWidget>

namespace {

// The scheme of an installed palette, as a dynamic property of the subtree's root.
constexpr char kSchemeProperty[] = "zk4ThemeScheme";

// One role in the light and the dark palette.
struct RoleColors {
    ThemeRole role;
    QColor light;
    QColor dark;
};

Theme build(QColor RoleColors::*scheme) {
    // Each role in the light and the dark palette, and who reads it. A local static: another file's
    // static may ask for a palette before this file's statics are made.
    static const RoleColors kRoles[] = {
        // the whole panel's background, the embedded sign-in screen
        {&Theme::bg, {242, 242, 247}, {27, 31, 36}},
        // Card, RowCard, the network flyout, the chart's hover label
        {&Theme::surface, {255, 255, 255}, {35, 39, 46}},
        // primary text, secondary-button titles, a neutral ring's symbol
        {&Theme::ink, {28, 28, 30}, {242, 242, 247}},
        // section headers, row values, sub-lines, chevrons
        {&Theme::muted, {110, 110, 115}, {154, 154, 163}},
        // card outlines, Hairline, the chart grid
        {&Theme::line, {229, 229, 234}, {51, 56, 63}},
        // primary fill, links, ghost titles, busy arc, shield ring
        {&Theme::accent, {0, 86, 179}, {68, 149, 234}},
        // primary-button titles
        {&Theme::accentInk, Qt::white, Qt::white},
        // first stop of brandGradient
        {&Theme::brandA, {0, 86, 179}, {68, 149, 234}},
        // second stop of brandGradient
        {&Theme::brandB, {0, 86, 179}, {68, 149, 234}},
        // the ok ring, success marks, the chart's upload line
        {&Theme::good, {27, 122, 62}, {79, 196, 110}},
        // warnings
        {&Theme::warn, {180, 83, 9}, {240, 179, 64}},
        // errors and denials
        {&Theme::bad, {211, 47, 47}, {242, 107, 107}},
        // the disconnected ring and marks
        {&Theme::off, {196, 202, 210}, {74, 80, 88}},
        // pill buttons over the embedded sign-in page
        {&Theme::glass, {255, 255, 255}, {35, 39, 46}},
        // their outline
        {&Theme::glassEdge, {229, 229, 234}, {51, 56, 63}},
        // secondary-button fill, the busy ring's track
        {&Theme::fill, {230, 232, 236}, {46, 51, 59}},
        // header bar and tab bar; also tells the palettes apart
        {&Theme::headBg, {255, 255, 255}, {31, 35, 41}},
        // header titles and icons
        {&Theme::headInk, {28, 28, 30}, {242, 242, 247}},
        // secondary header text, inactive tabs
        {&Theme::headMuted, {110, 110, 115}, {154, 154, 163}},
        // hover plate of header controls and flyout rows
        {&Theme::headHover, {237, 237, 240}, {46, 51, 59}},
        // no view reads it; kept so both palettes carry every role
        {&Theme::headPressed, {226, 226, 230}, {56, 62, 71}},
        // disabled text of the stock widgets (widgetPalette)
        {&Theme::headDisabled, {174, 174, 178}, {110, 110, 118}},
    };
    Theme theme;
    for (const RoleColors &row : kRoles)
        theme.*row.role = row.*scheme;
    theme.brandGradient = {{0.0, theme.brandA}, {1.0, theme.brandB}};
    return theme;
}

} // namespace

const Theme &Theme::light() {
    static const Theme palette = build(&RoleColors::light);
    return palette;
}

const Theme &Theme::dark() {
    static const Theme palette = build(&RoleColors::dark);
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
