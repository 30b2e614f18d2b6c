// The git tab's diff parser on any text (git's output decoded as UTF-8 with
// replacement characters, as the tab does). Besides memory and undefined
// behaviour (a line counter that would pass the 64-bit range among it) it
// checks that:
// - there is one line per line of the text, with the text's content;
// - added lines carry only a new number, removed lines only an old one,
//   hunk and meta lines none, and no number is negative;
// - the diff of an output cut at a line break (as the tab shows an output
//   cut at its limit) is the start of the whole diff's lines.
// fuzz-sources: git/git_diff_parser.cpp git/git_diff_lines.cpp base/ids.cpp base/regex.cpp base/text.cpp
#include "git/git_diff_parser.h"

#include <QString>
#include <QStringList>

#include "fuzz_support.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace korvantis;

namespace {

[[noreturn]] void fault(const char* what) { korvantis::fuzz::fault("fuzz_git_diff", what); }

bool sameLine(const GitDiffLine& a, const GitDiffLine& b) {
  return a.kind == b.kind && a.content == b.content && a.oldLine == b.oldLine && a.newLine == b.newLine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // Hunk headers that the mutations would take long to find.
  static const char* const kStarts[4] = {"", "@@ -1,3 +1,3 @@\n", "@@ -9223372036854775806 +9223372036854775806,9 @@\n",
                                         "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -0,0 +1 @@\n"};
  const QString text = QString::fromUtf8(kStarts[data[0] & 3]) +
                       QString::fromUtf8(reinterpret_cast<const char*>(data) + 2, qsizetype(size - 2));
  const QList<GitDiffLine> lines = parseUnifiedDiff(text);
  const QStringList texts = text.split(QLatin1Char('\n'));
  if (lines.size() != texts.size()) fault("not one line per line of the text");
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const GitDiffLine& line = lines.at(i);
    if (!texts.at(i).endsWith(line.content)) fault("a line's content is not the end of its text");
    if ((line.oldLine && *line.oldLine < 0) || (line.newLine && *line.newLine < 0)) fault("a negative number");
    switch (line.kind) {
      case GitDiffLineKind::added:
        if (line.oldLine) fault("an added line with an old number");
        break;
      case GitDiffLineKind::removed:
        if (line.newLine) fault("a removed line with a new number");
        break;
      case GitDiffLineKind::hunk:
      case GitDiffLineKind::meta:
        if (line.oldLine || line.newLine) fault("a hunk or meta line with a number");
        break;
      case GitDiffLineKind::context: break;
    }
  }
  // Cut after the line break that byte 1 points at.
  const qsizetype cut = text.lastIndexOf(QLatin1Char('\n'), qsizetype(data[1]) * text.size() / 256);
  if (cut > 0) {
    const QList<GitDiffLine> start = parseUnifiedDiff(text.first(cut));
    for (qsizetype i = 0; i < start.size(); ++i)
      if (!sameLine(start.at(i), lines.at(i))) fault("a cut diff is not the start of the whole one");
  }
  return 0;
}
