#pragma once
// Diffs from the code blocks of a reply to the files they rewrite: the
// blocks, the file they name, the file found in the user's project folders,
// and a unified diff from the file's text to the block's.
#include "base/clock.h"
#include "model/task_artifact.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace korvantis {

namespace AutoDiffService {

struct CodeBlock {
  QString language;  // the tag after the opening fence, lower case
  QString content;   // between the newline after the tag and the closing fence
  qsizetype rangeStart = 0;  // the whole block, fences included (code units)
  qsizetype rangeLength = 0;
  QString precedingText;  // up to 400 characters just before the block
};

enum class DiffOp { equal, insert, del };

struct DiffItem {
  DiffOp op = DiffOp::equal;
  QString line;
  bool operator==(const DiffItem& other) const = default;
};

// File name → file found for it, for the whole process. Safe from any thread.
class FileCache {
 public:
  static FileCache& shared();
  std::optional<QString> url(const QString& name) const;
  void store(const QString& path, const QString& name);
  void clear();

 private:
  mutable QMutex mutex_;
  QHash<QString, QString> storage_;
};

const QStringList& knownExtensions();
// The folders searched for a file name, those of ~/Korvantis, ~/Documents,
// ~/Developer, ~/Projects and ~/Desktop that exist when first asked.
QStringList searchRoots();
// Forgets the cache and the search roots (the home folder changed: tests).
void resetForTesting();

QList<TaskArtifact> diffArtifacts(const QString& reply, const QString& context,
                                  Clock& clock = Clock::system());
// The same with the time the artifacts are stamped with: safe on any thread
// (the files are read and the folders searched where it runs).
QList<TaskArtifact> diffArtifacts(const QString& reply, const QString& context, const QDateTime& createdAt);
// The file a name stands for: a relative name without ".." or hidden parts,
// looked up by its last component in the search roots, at most 6 levels deep,
// skipping hidden entries and links that lead out of the root. Absolute names
// are refused. Empty when nothing is found.
QString resolveFileURL(const QString& name);
std::optional<QString> commentPathLine(const QString& content, const QString& language);

// The blocks of a reply; a block's preceding text starts after the block or
// the unified diff written before it.
QList<CodeBlock> extractCodeBlocks(const QString& reply);
// The file a block rewrites: named by its first line, else the last name
// before it, else the last name in the context; only a name that fits the
// block's language counts. The a/ and b/ of a diff's header are dropped.
std::optional<QString> resolveFileName(const CodeBlock& block, const QString& context);
// Whether code tagged `language` (lower case) may be the text of the file
// `name`: an untagged block fits any file; a tagged one only a file whose
// extension is one of its language's (unknown tags fit none).
bool languageFitsFile(const QString& language, const QString& name);
bool hasKnownExtension(const QString& name);

std::vector<DiffItem> lineDiff(const QStringList& oldLines, const QStringList& newLines);
// (n + 1) × (m + 1) lengths of common subsequences, row by row.
std::vector<int> lcsTable(const QStringList& oldLines, const QStringList& newLines);
std::vector<DiffItem> replaceAllDiff(const QStringList& oldLines, const QStringList& newLines);
QString unifiedDiff(const QString& oldText, const QString& newText, const QString& name);

}  // namespace AutoDiffService

}  // namespace korvantis
