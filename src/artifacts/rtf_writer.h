#pragma once
// A small RTF writer: plain text in one font, size and colour, with the
// characters RTF reserves escaped and everything outside ASCII written as
// Unicode escapes, so that any reader shows the text unchanged.
#include <QByteArray>
#include <QColor>
#include <QString>

namespace korvantis {

struct RtfStyle {
  QString fontFamily = QStringLiteral("DejaVu Sans");
  double pointSize = 13;
  QColor color;  // invalid: the reader's automatic text colour
};

QByteArray writeRtf(const QString& text, const RtfStyle& style = RtfStyle());

}  // namespace korvantis
