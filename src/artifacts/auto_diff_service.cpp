/*
 * Turns the fenced code blocks of a reply into diffs against files in the user's project folders.
 * diffArtifacts drives the path: it cuts out the blocks, settles a file name for each, finds and
 * reads that file, and compares the two texts line by line into a unified diff. A block that fails
 * a step is passed over without an error, so the result may be empty. Two things outlive a call,
 * each behind its own mutex: the list of search roots and the paths already found by name.
 */
#include "auto_diff_service.h"

#include "diff_parser.h"
#include "syntax_highlighter.h"
#include "text_lines.h"
#include "user_files.h"

#include "base/ids.h"
#include "base/paths.h"
#include "base/regex.h"
#include "base/text.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

namespace korvantis::AutoDiffService {

namespace {

constexpr int kPrecedingCharacters = 400;
// Limit on old lines times new lines, which bounds the time and memory of the comparison table.
// 1000 old lines against 500 new ones are exactly 500000 and still compared; one more line on
// either side goes over.
constexpr qint64 kMaxComparedPairs = 500000;
// Counted in path components below the root: folders one to five levels down are entered, a folder
// at level six is not. A file can thus be found at most six components below its root.
constexpr int kMaxFolderDepth = 6;
// Largest distance between two changes that share a hunk. It is tied to kContextItems as 2 * 3 +
// 1: changes at items 10 and 17 have six equal items between them, just what the context of both
// covers. Change one constant and the other must follow, or neighbouring hunks may overlap.
constexpr qsizetype kGroupGap = 7;
constexpr qsizetype kContextItems = 3;
constexpr QChar kByteOrderMark(0xFEFF);

QMutex rootsMutex;
// The caller must hold rootsMutex for as long as it uses the reference. An unset value means the
// folders have not been looked up yet, which differs from a list that was looked up and came out
// empty.
std::optional<QStringList>& cachedRoots() {
  static std::optional<QStringList> roots;
  return roots;
}

const QRegularExpression& fileNamePattern() {
  static const QRegularExpression re = [] {
    // Longest extensions first, so that index.html is not cut to index.h.
    QStringList extensions = knownExtensions();
    std::stable_sort(extensions.begin(), extensions.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return makeRegex(QStringLiteral("[\\w./-]+\\.(?:") + extensions.join(QLatin1Char('|')) +
                         QStringLiteral(")"),
                     QRegularExpression::CaseInsensitiveOption);
  }();
  return re;
}

// A file name in a diff's header line ("diff --git a/x b/x", "--- a/x",
// "+++ b/x") loses the side prefix: a/ and b/ are no part of the name.
QString withoutSidePrefix(const QString& text, const QRegularExpressionMatch& match) {
  QString name = match.captured(0);
  if (!name.startsWith(QLatin1String("a/")) && !name.startsWith(QLatin1String("b/"))) return name;
  const qsizetype lineStart = text.lastIndexOf(QLatin1Char('\n'), match.capturedStart(0) - 1) + 1;
  if (isDiffHeaderLine(QStringView(text).mid(lineStart))) name.remove(0, 2);
  return name;
}

// The last file name in the text that the block's language may target.
std::optional<QString> lastFileName(const QString& text, const QString& language) {
  std::optional<QString> last;
  auto it = fileNamePattern().globalMatch(text);
  while (it.hasNext()) {
    const QString name = withoutSidePrefix(text, it.next());
    // Keeps overwriting, so the name nearest the end of the text wins. With an empty language
    // every name fits, and the last one mentioned is taken whatever its extension.
    if (languageFitsFile(language, name)) last = name;
  }
  return last;
}

// The lines of a git diff between its "diff " line and its "--- " line.
bool isGitHeaderLine(const QString& line) {
  static const QStringList starts = {
      QStringLiteral("index "),        QStringLiteral("old mode "),   QStringLiteral("new mode "),
      QStringLiteral("new file mode"), QStringLiteral("deleted file mode"),
      QStringLiteral("similarity index"), QStringLiteral("dissimilarity index"),
      QStringLiteral("rename from "),  QStringLiteral("rename to "),  QStringLiteral("copy from "),
      QStringLiteral("copy to ")};
  for (const QString& start : starts)
    if (line.startsWith(start)) return true;
  return false;
}

// A wholly empty line is not a body line here, so it ends a hunk measured by this test.
bool isHunkBodyLine(const QString& line) {
  return line.startsWith(QLatin1Char('+')) || line.startsWith(QLatin1Char('-')) ||
         line.startsWith(QLatin1Char(' ')) || line.startsWith(QLatin1Char('\\'));
}

// The unified diffs written in a text, each as the range of its lines (the
// first, and the one after the last): a "--- " line directly followed by a
// "+++ " line and at least one hunk, with the git lines before them. The
// hunks end where the diff reader ends them.
QList<std::pair<qsizetype, qsizetype>> unifiedDiffLines(const QStringList& lines) {
  QList<std::pair<qsizetype, qsizetype>> diffs;
  const qsizetype n = lines.size();
  qsizetype i = 0;
  while (i < n) {
    // j walks over the optional git lines while i stays on the first line, so that the recorded
    // range includes them.
    qsizetype j = i;
    if (lines.at(j).startsWith(QLatin1String("diff "))) {
      ++j;
      while (j < n && isGitHeaderLine(lines.at(j))) ++j;
    }
    if (j + 1 >= n || !lines.at(j).startsWith(QLatin1String("--- ")) ||
        !lines.at(j + 1).startsWith(QLatin1String("+++ "))) {
      // Moves on by one line only, because a diff may still start on the very next line, even
      // after a "diff " line that led nowhere.
      ++i;
      continue;
    }
    qsizetype k = j + 2;
    bool hunks = false;
    while (k < n && lines.at(k).startsWith(QLatin1String("@@"))) {
      hunks = true;
      // The reader's own end is preferred, so that both agree on where a diff stops. The outer
      // loop needs that end to lie past line k in order to move on.
      if (const std::optional<int> end = DiffParser::hunkBodyEndAt(lines, int(k))) {
        k = *end;
      } else {
        // Without an end from the reader, the hunk runs as long as the first character of each
        // line allows. The first step goes over the "@@" line itself, which is no body line.
        for (++k; k < n && isHunkBodyLine(lines.at(k)); ++k) {}
      }
    }
    if (!hunks) {
      ++i;
      continue;
    }
    diffs.append({i, k});
    i = k;
  }
  return diffs;
}

bool holdsUnifiedDiff(const QString& text) {
  return !unifiedDiffLines(text.split(QLatin1Char('\n'))).isEmpty();
}

// Where the text after the last unified diff in `text` begins (0 without
// one): a diff written in the reply names its own file, never the next block's.
qsizetype endOfLastUnifiedDiff(const QString& text) {
  const QStringList lines = text.split(QLatin1Char('\n'));
  const QList<std::pair<qsizetype, qsizetype>> diffs = unifiedDiffLines(lines);
  if (diffs.isEmpty()) return 0;
  const qsizetype endLine = diffs.constLast().second;
  qsizetype offset = 0;
  // The added one stands for the line feed that the split took away. The last line has none, so
  // for "a\nb" with both lines counted the sum is 4 for a text of 3 characters; the minimum below
  // corrects that.
  for (qsizetype i = 0; i < endLine; ++i) offset += lines.at(i).size() + 1;
  return std::min(offset, text.size());
}

QString lastComponent(const QString& name) { return name.mid(name.lastIndexOf(QLatin1Char('/')) + 1); }

int componentCount(const QString& path) { return int(path.split(QLatin1Char('/'), Qt::SkipEmptyParts).size()); }

// Depth-first, in name order, the first file named `sought` below `folder`.
QString searchFolder(const QString& folder, const QString& root, int rootDepth, const QString& sought) {
  // Files come before folders in this order, so a match directly in a folder wins over one deeper
  // down. Hidden entries are not listed, since the filter does not ask for them.
  const QFileInfoList entries = QDir(folder).entryInfoList(
      QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::DirsLast);
  for (const QFileInfo& entry : entries) {
    if (entry.isDir()) {
      if (entry.isSymLink()) continue;  // a link may lead out of the root or round in a circle
      if (componentCount(entry.absoluteFilePath()) - rootDepth >= kMaxFolderDepth) continue;
      const QString found = searchFolder(entry.absoluteFilePath(), root, rootDepth, sought);
      if (!found.isEmpty()) return found;
      continue;
    }
    if (entry.fileName() != sought) continue;
    // The entry may be a link to a file elsewhere, so its resolved path is what must lie inside
    // the root. For the same reason the root has to be passed in canonical form. A match that
    // fails this does not end the search.
    const QString canonical = entry.canonicalFilePath();
    if (!canonical.isEmpty() && isVisiblyInsideFolder(canonical, root)) return canonical;
  }
  return QString();
}

// The test is for languages whose comments start with "#", which is why python and ruby count here
// too. commentPathLine uses it to choose the comment sign to strip.
bool isShellLanguage(const QString& language) {
  static const QStringList hashLanguages = {QStringLiteral("python"), QStringLiteral("bash"),
                                            QStringLiteral("shell"), QStringLiteral("sh"),
                                            QStringLiteral("ruby")};
  return hashLanguages.contains(language);
}

}  // namespace

FileCache& FileCache::shared() {
  static FileCache cache;
  return cache;
}

std::optional<QString> FileCache::url(const QString& name) const {
  QMutexLocker lock(&mutex_);
  const auto it = storage_.constFind(name);
  if (it == storage_.constEnd()) return std::nullopt;
  return it.value();
}

// The path comes first and the name, which is the key, second; both are strings, so the compiler
// will not notice a swap. Storing a name again replaces its path.
void FileCache::store(const QString& path, const QString& name) {
  QMutexLocker lock(&mutex_);
  storage_.insert(name, path);
}

void FileCache::clear() {
  QMutexLocker lock(&mutex_);
  storage_.clear();
}

const QStringList& knownExtensions() {
  // Entries must be lower case, because hasKnownExtension lowers the name before comparing. They
  // also go into the file name pattern unescaped, so an entry with a special regex character would
  // change the pattern.
  static const QStringList extensions = {
      QStringLiteral("swift"), QStringLiteral("py"),   QStringLiteral("js"),   QStringLiteral("ts"),
      QStringLiteral("jsx"),   QStringLiteral("tsx"),  QStringLiteral("kt"),   QStringLiteral("java"),
      QStringLiteral("go"),    QStringLiteral("rs"),   QStringLiteral("c"),    QStringLiteral("cpp"),
      QStringLiteral("h"),     QStringLiteral("m"),    QStringLiteral("rb"),   QStringLiteral("php"),
      QStringLiteral("sh"),    QStringLiteral("bash"), QStringLiteral("yaml"), QStringLiteral("yml"),
      QStringLiteral("json"),  QStringLiteral("toml"), QStringLiteral("md"),   QStringLiteral("html"),
      QStringLiteral("css"),   QStringLiteral("sql")};
  return extensions;
}

// The folders are looked up on the first call and then remembered, so one created later is not
// seen until the list is reset. Their order is the order of the search. The result is a copy,
// which callers can walk without holding the lock.
QStringList searchRoots() {
  QMutexLocker lock(&rootsMutex);
  if (!cachedRoots()) {
    const QString home = homeFolder();
    QStringList roots;
    for (const char* name : {"Korvantis", "Documents", "Developer", "Projects", "Desktop"}) {
      const QString folder = home + QLatin1Char('/') + QLatin1String(name);
      if (QFileInfo(folder).isDir()) roots.append(folder);
    }
    cachedRoots() = roots;
  }
  return *cachedRoots();
}

void resetForTesting() {
  FileCache::shared().clear();
  QMutexLocker lock(&rootsMutex);
  cachedRoots().reset();
}

bool languageFitsFile(const QString& language, const QString& name) {
  // A block without a language tag says nothing about its file, so every name fits. With a tag, a
  // name without a dot never fits.
  if (language.isEmpty()) return true;
  const QString component = lastComponent(name);
  const qsizetype dot = component.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return false;
  return SyntaxHighlighter::fileExtensions(language).contains(component.mid(dot + 1).toLower());
}

bool hasKnownExtension(const QString& name) {
  const QString lower = name.toLower();
  for (const QString& extension : knownExtensions()) {
    if (lower.endsWith(QLatin1Char('.') + extension)) return true;
  }
  return false;
}

std::optional<QString> commentPathLine(const QString& content, const QString& language) {
  // Only the first line that is not blank is considered. It stays empty for blank content, which
  // then fails the extension test below and gives no name.
  QString candidate;
  for (const QString& line : content.split(QLatin1Char('\n'))) {
    if (!trimmedSpacesAndTabs(line).isEmpty()) {
      candidate = line;
      break;
    }
  }
  if (isShellLanguage(language)) {
    static const QRegularExpression hash = makeRegex(QStringLiteral("^#\\s*"));
    candidate.remove(hash);
  } else {
    static const QRegularExpression slashes = makeRegex(QStringLiteral("^//\\s*"));
    static const QRegularExpression dashes = makeRegex(QStringLiteral("^--\\s*"));
    // Both comment signs are tried in turn, since the language is not consulted any further: "//
    // src/a.cpp" and "-- src/a.sql" each lose their sign and the blanks after it.
    candidate.remove(slashes);
    candidate.remove(dashes);
  }
  if (!hasKnownExtension(candidate)) return std::nullopt;
  return trimmedSpacesAndTabs(candidate);
}

QList<CodeBlock> extractCodeBlocks(const QString& reply) {
  // The content is matched lazily and so ends at the next three backticks, wherever they stand. An
  // opening fence that is never closed gives no block. The content keeps its last line feed, which
  // diffArtifacts trims away.
  static const QRegularExpression fence =
      makeRegex(QStringLiteral("```([a-zA-Z0-9_+-]*)[ \\t]*\\n([\\s\\S]*?)```"));
  QList<CodeBlock> blocks;
  qsizetype previousEnd = 0;
  auto it = fence.globalMatch(reply);
  while (it.hasNext()) {
    const QRegularExpressionMatch match = it.next();
    CodeBlock block;
    block.language = match.captured(1).toLower();
    block.content = match.captured(2);
    block.rangeStart = match.capturedStart(0);
    block.rangeLength = match.capturedLength(0);
    // The text that names the block's file ends at the block or the diff
    // before it: a name inside or before another block or a diff is that
    // block's or diff's business.
    QString between = reply.mid(previousEnd, block.rangeStart - previousEnd);
    between.remove(0, endOfLastUnifiedDiff(between));
    block.precedingText = lastGraphemes(between, kPrecedingCharacters);
    previousEnd = match.capturedEnd(0);
    blocks.append(block);
  }
  return blocks;
}

// Sources are tried from the closest to the farthest: a path in the block's own first line, then
// the text just before the block, then the wider context. A path in the block that does not suit
// its language is passed over, not taken as final.
std::optional<QString> resolveFileName(const CodeBlock& block, const QString& context) {
  if (auto name = commentPathLine(block.content, block.language);
      name && languageFitsFile(block.language, *name))
    return name;
  if (auto name = lastFileName(block.precedingText, block.language)) return name;
  return lastFileName(context, block.language);
}

QString resolveFileURL(const QString& name) {
  // Outside text names the file: only a relative name inside the user's
  // project folders is looked up.
  if (!isSafeRelativePath(name)) return QString();
  if (auto cached = FileCache::shared().url(name)) return *cached;
  const QString sought = lastComponent(name);
  if (sought.isEmpty()) return QString();
  for (const QString& folder : searchRoots()) {
    // Made canonical because searchFolder compares resolved file paths with it; with a root that
    // is itself a link, no file would appear to lie inside. The component count for the depth
    // limit is taken from the same form.
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty()) continue;
    const QString found = searchFolder(root, root, componentCount(root), sought);
    if (!found.isEmpty()) {
      // Only hits are stored. A name that was not found is searched for again on the next call, so
      // a file created meanwhile can turn up.
      FileCache::shared().store(found, name);
      return found;
    }
  }
  return QString();
}

// Cell (i, j), stored at i * (m + 1) + j, is the length of the longest common subsequence of the
// first i old and the first j new lines. Row 0 and column 0 stay zero, so the loops need no border
// cases. For A, B, C against A, C the last cell is 2. The table is not limited here: lineDiff
// checks the size before it calls.
std::vector<int> lcsTable(const QStringList& oldLines, const QStringList& newLines) {
  const qsizetype n = oldLines.size();
  const qsizetype m = newLines.size();
  // Lines become numbers first, so that each cell compares two integers.
  QHash<QString, int> ids;
  auto idOf = [&ids](const QString& line) {
    auto it = ids.constFind(line);
    if (it == ids.constEnd()) it = ids.insert(line, int(ids.size()));
    return it.value();
  };
  std::vector<int> a(static_cast<size_t>(n)), b(static_cast<size_t>(m));
  for (qsizetype i = 0; i < n; ++i) a[size_t(i)] = idOf(oldLines.at(i));
  for (qsizetype j = 0; j < m; ++j) b[size_t(j)] = idOf(newLines.at(j));
  std::vector<int> table(size_t((n + 1) * (m + 1)), 0);
  const qsizetype width = m + 1;
  for (qsizetype i = 1; i <= n; ++i) {
    int* row = table.data() + i * width;
    const int* above = row - width;
    const int oldId = a[i - 1];
    for (qsizetype j = 1; j <= m; ++j) {
      row[j] = oldId == b[j - 1] ? above[j - 1] + 1 : std::max(above[j], row[j - 1]);
    }
  }
  return table;
}

// Marks even lines that both sides share as removed and added again, so equal texts would come out
// as changes too. The result is still a correct diff, only not a short one.
std::vector<DiffItem> replaceAllDiff(const QStringList& oldLines, const QStringList& newLines) {
  std::vector<DiffItem> items;
  items.reserve(size_t(oldLines.size() + newLines.size()));
  for (const QString& line : oldLines) items.push_back({DiffOp::del, line});
  for (const QString& line : newLines) items.push_back({DiffOp::insert, line});
  return items;
}

std::vector<DiffItem> lineDiff(const QStringList& oldLines, const QStringList& newLines) {
  const qsizetype n = oldLines.size();
  const qsizetype m = newLines.size();
  // Multiplied in 64 bits, and checked before the table is allocated.
  if (qint64(n) * qint64(m) > kMaxComparedPairs) return replaceAllDiff(oldLines, newLines);
  const std::vector<int> table = lcsTable(oldLines, newLines);
  const qsizetype width = m + 1;
  auto cell = [&](qsizetype i, qsizetype j) { return table[size_t(i * width + j)]; };
  std::vector<DiffItem> items;
  items.reserve(size_t(n + m));
  qsizetype i = n;
  qsizetype j = m;
  // Walks from the last cell back to the first, so the items are gathered in reverse. For A, B, C
  // against A, C it takes C as equal, drops B because cell (1, 1) = 1 beats cell (2, 0) = 0, then
  // takes A as equal.
  while (i > 0 || j > 0) {
    if (i > 0 && j > 0 && oldLines.at(i - 1) == newLines.at(j - 1)) {
      items.push_back({DiffOp::equal, oldLines.at(i - 1)});
      --i;
      --j;
    } else if (j > 0 && (i == 0 || cell(i, j - 1) >= cell(i - 1, j))) {
      // On a tie the insertion is taken first; after the reversal the removed line therefore
      // stands before the added one, as in "-b", "+c". The test for i == 0 comes before the cells
      // are compared and keeps the index from going below the table.
      items.push_back({DiffOp::insert, newLines.at(j - 1)});
      --j;
    } else {
      items.push_back({DiffOp::del, oldLines.at(i - 1)});
      --i;
    }
  }
  std::reverse(items.begin(), items.end());
  return items;
}

QString unifiedDiff(const QString& oldText, const QString& newText, const QString& name) {
  // A final line feed yields an empty last line, and an empty text yields one empty line. Two
  // texts that differ only in the final line feed therefore still differ by one item.
  const std::vector<DiffItem> items =
      lineDiff(oldText.split(QLatin1Char('\n')), newText.split(QLatin1Char('\n')));
  const qsizetype count = qsizetype(items.size());
  std::vector<int> oldNumber(static_cast<size_t>(count)), newNumber(static_cast<size_t>(count));
  std::vector<qsizetype> changes;
  int oldSeen = 0;
  int newSeen = 0;
  for (qsizetype k = 0; k < count; ++k) {
    // The number is taken before the counters move, so for an item missing on one side it is the
    // number of that side's next line.
    oldNumber[size_t(k)] = oldSeen + 1;
    newNumber[size_t(k)] = newSeen + 1;
    const DiffOp op = items[size_t(k)].op;
    if (op != DiffOp::insert) ++oldSeen;
    if (op != DiffOp::del) ++newSeen;
    if (op != DiffOp::equal) changes.push_back(k);
  }
  if (changes.empty()) return QString();

  QString out = QStringLiteral("--- a/") + name + QStringLiteral("\n+++ b/") + name + QLatin1Char('\n');
  size_t c = 0;
  while (c < changes.size()) {
    size_t last = c;
    while (last + 1 < changes.size() && changes[last + 1] - changes[last] <= kGroupGap) ++last;
    const qsizetype from = std::max<qsizetype>(0, changes[c] - kContextItems);
    const qsizetype to = std::min<qsizetype>(count - 1, changes[last] + kContextItems);
    int oldStart = 0, newStart = 0, oldCount = 0, newCount = 0;
    for (qsizetype k = from; k <= to; ++k) {
      const DiffOp op = items[size_t(k)].op;
      if (op != DiffOp::insert) {
        // A hunk starts at its first item present on that side, so the number is noted only while
        // the count is still zero. Old A, B, C and new A, C give "@@ -1,3 +1,2 @@".
        if (oldCount++ == 0) oldStart = oldNumber[size_t(k)];
      }
      if (op != DiffOp::del) {
        if (newCount++ == 0) newStart = newNumber[size_t(k)];
      }
    }
    if (oldCount == 0) oldStart = 1;
    if (newCount == 0) newStart = 1;
    out += QStringLiteral("@@ -%1,%2 +%3,%4 @@\n").arg(oldStart).arg(oldCount).arg(newStart).arg(newCount);
    for (qsizetype k = from; k <= to; ++k) {
      const DiffItem& item = items[size_t(k)];
      out += item.op == DiffOp::equal ? QLatin1Char(' ') : item.op == DiffOp::insert ? QLatin1Char('+') : QLatin1Char('-');
      out += item.line;
      out += QLatin1Char('\n');
    }
    c = last + 1;
  }
  return out;
}

QList<TaskArtifact> diffArtifacts(const QString& reply, const QString& context, Clock& clock) {
  return diffArtifacts(reply, context, clock.now());
}

QList<TaskArtifact> diffArtifacts(const QString& reply, const QString& context, const QDateTime& createdAt) {
  QList<TaskArtifact> result;
  QSet<QString> used;
  for (const CodeBlock& block : extractCodeBlocks(reply)) {
    // A diff block is a diff already, never a file's new text; so is a
    // block of another tag that holds one.
    if (block.language == QLatin1String("diff") || block.language == QLatin1String("patch"))
      continue;
    const QString trimmed = trimmedWhitespace(block.content);
    if (trimmed.isEmpty() || holdsUnifiedDiff(trimmed)) continue;
    const std::optional<QString> name = resolveFileName(block, context);
    if (!name) continue;
    if (used.contains(*name)) continue;
    // Noted before the file is looked up, so the first block that names a file settles it: a later
    // block with the same name is skipped even when the first one led to no diff.
    used.insert(*name);
    const QString path = resolveFileURL(*name);
    if (path.isEmpty()) continue;
    const std::optional<QString> fileText = readUserTextFile(path);
    if (!fileText) continue;
    // The file's byte order mark is no part of what the block shows: compare
    // without it, and keep it in the new text.
    const QString mark = fileText->startsWith(kByteOrderMark) && !trimmed.startsWith(kByteOrderMark)
                             ? QString(kByteOrderMark)
                             : QString();
    // Blank space around either text does not count as a change, so a block that merely repeats
    // the file gives no artifact.
    if (trimmedWhitespace(fileText->mid(mark.size())) == trimmed) continue;
    // The block loses its final line feed to the trimming; give it back when
    // the file has one, so that applying the diff keeps the file's last newline.
    const QString newText =
        mark + (fileText->endsWith(QLatin1Char('\n')) ? trimmed + QLatin1Char('\n') : trimmed);
    const QString diff = unifiedDiff(*fileText, newText, *name);
    if (diff.isEmpty()) continue;
    TaskArtifact artifact;
    artifact.id = newUuid();
    artifact.kind = ArtifactKind::diff;
    // The title is the bare file name, while the headers inside the diff keep the name as the
    // reply gave it, folders included.
    artifact.title = lastComponent(*name);
    artifact.content = diff;
    artifact.createdAt = createdAt;
    result.append(artifact);
  }
  return result;
}

}  // namespace korvantis::AutoDiffService
