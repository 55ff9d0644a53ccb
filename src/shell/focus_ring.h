#pragma once

#include <QRectF>

class QPainter;
class QWidget;
struct Theme;

// Where the focus of the focused widget came from. The ring shows only for the keyboard: a click
// focuses a control without ringing it, and a window that comes back or a closed popup give the focus
// back with the origin it had.
enum class FocusOrigin { none, keyboard, pointer };

// A custom-painted control as a keyboard stop: Tab reaches it, and a button is pressed by Return and
// Enter as by Space. Its paintEvent draws the ring when showsFocusRing() says so.
void makeKeyboardControl(QWidget *control);

// For a control whose content reaches its own edges (a text link, an accent button): the ring is drawn
// kOutsideRingGap outside it, over its neighbours, by an overlay that follows the control; its
// paintEvent draws none. Two points of the page lie between ring and control, so an accent ring stands
// apart from an accent fill.
inline constexpr int kOutsideRingGap = 4;
void ringOutside(QWidget *control, qreal radius);

// The origin of the focus the widget holds now; none when it has no focus or it was given by the
// program (not by Tab, a shortcut or a click).
[[nodiscard]] FocusOrigin focusOrigin(const QWidget *widget);
// The widget has the focus and it came from the keyboard.
[[nodiscard]] bool showsFocusRing(const QWidget *widget);

// The keyboard focus ring of the kit's custom-painted controls: a 2-point accent outline just inside
// the control's rectangle, rounded like the control.
void paintFocusRing(QPainter &painter, const QRectF &rect, qreal radius, const Theme &theme);
