// The cleaning of command-line output on any text, arriving in chunks cut
// anywhere, between the two halves of a character too. The text is what
// the output decoder makes of any bytes (UTF-8 with replacement
// characters), so it is always whole characters. Besides memory and
// undefined behaviour it checks that:
// - what the stream hands on does not depend on where the chunks were cut;
// - a text that comes whole gives the same as the whole cleaning, save a
//   line feed left before a noise line at the very end;
// - nothing is held back after the end.
// fuzz-sources: artifacts/cli_output_cleaning.cpp artifacts/text_lines.cpp base/regex.cpp base/text.cpp
#include "artifacts/cli_output_cleaning.h"

#include <QString>
#include <QStringList>

#include "fuzz_support.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace korvantis;

namespace {

[[noreturn]] void fault(const char* what) { korvantis::fuzz::fault("fuzz_cli_output_stream", what); }

using Sizes = korvantis::fuzz::PieceSizes;

QString fed(const QString& text, bool split, Sizes sizes) {
  CliOutputStream stream;
  QString out;
  for (qsizetype at = 0; at < text.size();) {
    const qsizetype piece = split ? std::min(sizes.next(12), text.size() - at) : text.size();
    out += stream.feed(text.sliced(at, piece));
    at += piece;
  }
  out += stream.finish();
  if (stream.holdsText()) fault("text held back after the end");
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // Pieces that the mutations would take long to put together.
  static const char* const kPieces[8] = {"", "\x1b[", "\x1b[1;32m", "😀", "\r", "**", "thinking", "𝟏𝟐"};
  QString text;
  // Byte 0 picks a piece put before each line feed of the input.
  const QString piece = QString::fromUtf8(kPieces[data[0] & 7]);
  for (const QString& line : QString::fromUtf8(reinterpret_cast<const char*>(data) + 2, qsizetype(size - 2)).split('\n'))
    text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + piece + line;
  const QString whole = fed(text, false, Sizes{1});
  const QString pieces = fed(text, true, Sizes{data[1] + 1u});
  if (pieces != whole) fault("the output depends on where the chunks were cut");
  const QString cleaned = cleanCliOutput(text);
  if (whole != cleaned && !(whole.startsWith(cleaned) && whole.mid(cleaned.size()) == QStringLiteral("\n")))
    fault("the stream differs from the whole cleaning");
  return 0;
}
