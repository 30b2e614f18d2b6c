// The readers of the git tab's refresh on any output: the status in its
// NUL-separated form, the branch list and the one-line log, whole and cut
// anywhere (as an output past the runner's limit is). Besides memory and
// undefined behaviour it checks that:
// - every status entry has a status character and a path, its identity is
//   its paths, and a rename or copy lists both paths;
// - what the tab reads of a cut output (its whole records) is the start of
//   what it reads of the whole: no cut path, no cut branch name or line.
// fuzz-sources: git/git_file_entry.cpp base/text.cpp
#include "git/git_file_entry.h"

#include <QByteArray>
#include <QString>

#include "fuzz_support.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace korvantis;

namespace {

[[noreturn]] void fault(const char* what) { korvantis::fuzz::fault("fuzz_git_status", what); }

template <typename List>
bool startsWith(const List& list, const List& start) {
  return start.size() <= list.size() && std::equal(start.cbegin(), start.cend(), list.cbegin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const QByteArray output(reinterpret_cast<const char*>(data) + 2, qsizetype(size - 2));
  const QList<GitFileEntry> entries = parseGitStatusOutput(output);
  for (const GitFileEntry& entry : entries) {
    if (entry.status.size() != 1 || entry.rawPath.isEmpty()) fault("an entry without status or path");
    const QList<QByteArray> paths = entry.gitPaths();
    if (paths.last() != entry.rawPath) fault("an entry's paths do not end with its path");
    if (entry.id() != (paths.size() == 1 ? paths.first() : paths.first() + '\0' + paths.last()))
      fault("an entry's identity is not its paths");
  }
  // Cut where the first two bytes point.
  const qsizetype length = qsizetype((data[0] << 8) | data[1]) % (output.size() + 1);
  const QByteArray cut = output.first(length);
  if (!startsWith(entries, parseGitStatusOutput(wholeRecords(cut, '\0'))))
    fault("a cut status is not the start of the whole one");
  const QString text = QString::fromUtf8(output);
  const QString cutText = QString::fromUtf8(wholeRecords(cut, '\n'));
  if (!startsWith(parseGitBranchList(text), parseGitBranchList(cutText)))
    fault("a cut branch list is not the start of the whole one");
  if (!startsWith(parseGitLogLines(text), parseGitLogLines(cutText)))
    fault("a cut log is not the start of the whole one");
  return 0;
}
