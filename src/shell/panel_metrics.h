#pragma once

// Process-wide sizes of the panel, shared by the window and the views that lay themselves out in it.

// The height of the panel's content: 640 unless the screenshot mode asks for another.
[[nodiscard]] int panelHeight();
void setPanelHeight(int height);

// The room the header keeps free at its leading edge for the window buttons: 0 until a panel window
// exists (an off-screen drawing has none), 66 from then on.
[[nodiscard]] int titleBarInset();
void setTitleBarInset(int inset);

inline constexpr int kPanelWidth = 400;
inline constexpr int kDefaultPanelHeight = 640;
inline constexpr int kLiveTitleBarInset = 66;
