#pragma once
// The window's colours and text styles, named by their role in the window
// and drawn from the program's colour and text-style tables. Colours are
// sRGB; sizes are device-independent pixels.
#include "artifacts/text_styles.h"
#include "artifacts/theme.h"

#include <QColor>
#include <QFont>

namespace korvantis::theme {

inline QColor rgb(double r, double g, double b, double a = 1.0) { return withOpacity(paletteColor(r, g, b), a); }
inline QColor withAlpha(const QColor& c, double a) { return withOpacity(c, a); }

// Recurring roles.
inline QColor accent() { return Theme::indigo(); }  // selection, running
inline QColor violet() { return Theme::violet(); }
inline QColor cyan() { return Theme::cyan(); }
inline QColor green() { return Theme::green(); }
inline QColor red() { return Theme::red(); }
inline QColor orange() { return Theme::accentOrange(); }
inline QColor muted() { return Theme::grey(); }  // secondary grey
inline QColor primaryText() { return rgb(0.894, 0.894, 0.906); }
inline QColor deepest() { return Theme::nearBlack(); }   // main panel, fields, status bar
inline QColor panel() { return Theme::cardBackground(); }  // cards, popovers
inline QColor bar() { return rgb(0.067, 0.075, 0.094); }          // top bar, sidebar, header
inline QColor hairline() { return withOpacity(Theme::rule(), 0.8); }  // borders, outlines
inline QColor dividerStrong() { return rgb(0.16, 0.17, 0.24); }
inline QColor systemGrey() { return rgb(0.557, 0.557, 0.576); }
// The platform's named colours in the dark appearance.
inline QColor systemBlue() { return rgb(0.039, 0.518, 1.0); }
inline QColor systemPurple() { return rgb(0.749, 0.353, 0.949); }
inline QColor systemCyan() { return rgb(0.392, 0.824, 1.0); }
inline QColor systemYellow() { return rgb(1.0, 0.839, 0.039); }
inline QColor systemOrange() { return rgb(1.0, 0.624, 0.039); }

// Platform text styles mapped to point sizes of the dark theme.
enum class TextStyle { title, headline, body, callout, subheadline, footnote, caption, caption2, title2, title3 };

QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);
QFont systemFont(double pixelSize, QFont::Weight weight = QFont::Normal, bool monospaced = false);

// "rgba(r,g,b,a)" for style sheets.
QString css(const QColor& color);

}  // namespace korvantis::theme
