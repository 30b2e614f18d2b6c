#pragma once
// The window's colours and text styles, in one place. Colours are sRGB;
// sizes are device-independent pixels.
#include <QColor>
#include <QFont>

namespace korvantis::theme {

inline QColor rgb(double r, double g, double b, double a = 1.0) {
  return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}
inline QColor withAlpha(QColor c, double a) {
  c.setAlphaF(float(a));
  return c;
}

// Recurring roles.
inline QColor accent() { return rgb(0.388, 0.4, 0.945); }         // indigo: selection, running
inline QColor violet() { return rgb(0.659, 0.333, 0.969); }
inline QColor cyan() { return rgb(0.024, 0.714, 0.831); }
inline QColor green() { return rgb(0.133, 0.773, 0.369); }
inline QColor red() { return rgb(0.937, 0.267, 0.267); }
inline QColor orange() { return rgb(0.851, 0.467, 0.024); }
inline QColor muted() { return rgb(0.443, 0.443, 0.478); }        // secondary grey
inline QColor primaryText() { return rgb(0.894, 0.894, 0.906); }
inline QColor deepest() { return rgb(0.04, 0.043, 0.059); }       // main panel, fields, status bar
inline QColor panel() { return rgb(0.082, 0.086, 0.118); }        // cards, popovers
inline QColor bar() { return rgb(0.067, 0.075, 0.094); }          // top bar, sidebar, header
inline QColor hairline() { return rgb(0.118, 0.125, 0.188, 0.8); }  // borders, outlines
inline QColor dividerStrong() { return rgb(0.16, 0.17, 0.24); }
inline QColor systemGrey() { return rgb(0.557, 0.557, 0.576); }

// Platform text styles mapped to point sizes of the dark theme.
enum class TextStyle { title, headline, body, callout, subheadline, footnote, caption, caption2 };

QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);
QFont systemFont(double pixelSize, QFont::Weight weight = QFont::Normal, bool monospaced = false);

// "rgba(r,g,b,a)" for style sheets.
QString css(const QColor& color);

}  // namespace korvantis::theme
