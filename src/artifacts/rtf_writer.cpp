/*
 * Builds the RTF document front to back in one byte array: font table, optional colour table, one
 * paragraph setup, then the text unit by unit. Bytes above ASCII are not written, so the declared
 * code page does not affect the text.
 */
#include "rtf_writer.h"

namespace korvantis {

namespace {

// Drops the characters that would end or nest the font entry, such as ";" and braces, and those
// outside printable ASCII.
void appendEscapedName(QByteArray& out, const QString& name) {
  for (QChar c : name) {
    const char16_t u = c.unicode();
    if (u == '\\' || u == '{' || u == '}' || u == ';' || u < 0x20 || u > 0x7e) continue;
    out.append(char(u));
  }
}

}  // namespace

QByteArray writeRtf(const QString& text, const RtfStyle& style) {
  QByteArray out;
  out.reserve(text.size() + 256);
  out.append("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl{\\f0\\fnil\\fcharset0 ");
  appendEscapedName(out, style.fontFamily);
  out.append(";}}\n");
  const bool colored = style.color.isValid();
  if (colored) {
    // The empty entry before the first ";" is colour 0, the automatic one, so this colour is
    // number 1 for \cf1.
    out.append("{\\colortbl;\\red" + QByteArray::number(style.color.red()) + "\\green" +
               QByteArray::number(style.color.green()) + "\\blue" +
               QByteArray::number(style.color.blue()) + ";}\n");
  }
  // RTF sizes are in half points: 13 becomes \fs26.
  out.append("\\pard\\f0\\fs" + QByteArray::number(qRound(style.pointSize * 2)));
  out.append(colored ? "\\cf1 " : " ");
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t u = text.at(i).unicode();
    switch (u) {
      case '\\': out.append("\\\\"); continue;
      case '{': out.append("\\{"); continue;
      case '}': out.append("\\}"); continue;
      case '\t': out.append("\\tab "); continue;
      case '\n': out.append("\\par\n"); continue;
      case '\r':
        if (i + 1 < n && text.at(i + 1) == QLatin1Char('\n')) continue;  // CR LF is one break
        out.append("\\par\n");
        continue;
      default: break;
    }
    if (u >= 0x20 && u < 0x7f) {
      out.append(char(u));
    } else {
      // A signed 16-bit number per UTF-16 unit (surrogate pairs give two),
      // each followed by "?" for readers without Unicode.
      out.append("\\u" + QByteArray::number(int(qint16(u))) + '?');
    }
  }
  out.append("}\n");
  return out;
}

}  // namespace korvantis
