#pragma once
// Colours of the chat, composer and output views that the window's theme
// has no role for (everything else comes from the theme), and the text
// colour style sheet those views share.
#include "ui/window/theme.h"

namespace korvantis::theme {

inline QColor welcomeCardTop() { return rgb(0.102, 0.106, 0.145); }
inline QColor welcomeCardBottom() { return rgb(0.082, 0.086, 0.118, 0.85); }
inline QColor userBubbleEnd() { return rgb(0.486, 0.227, 0.929); }
inline QColor whiteAt(double alpha) { return rgb(1, 1, 1, alpha); }

}  // namespace korvantis::theme

namespace korvantis {

// The style sheet that sets a widget's text colour.
inline QString colourStyle(const QColor& c) { return QStringLiteral("color: %1;").arg(theme::css(c)); }

}  // namespace korvantis
