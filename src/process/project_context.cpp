/*
 * Builds the text in three steps that share one trimmed root path: the folder tree, the search for
 * key files, and an excerpt of each one that can be read. The tree and the search walk the disk
 * separately, each with its own skip list and bounds. A folder or file that cannot be read is left
 * out, and the rest of the text is still built. The total character limit is applied last, to the
 * joined text, so the excerpts at the end are the first to go.
 */
#include "project_context.h"

#include "base/text.h"
#include "process/directory_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <memory>
#include <vector>

namespace korvantis {

namespace {

constexpr int kTreeDepth = 3;
constexpr int kEntriesPerFolder = 25;
constexpr int kExcerptCharacters = 600;
constexpr int kMaxScannedEntries = 5000;

// A lone "/" is kept, since trimming it would leave an empty path: "/work/app//" becomes
// "/work/app", "/" stays "/".
QString withoutTrailingSlashes(QString path) {
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  return path;
}

bool containsName(const QStringList& names, const QByteArray& nativeName) {
  return names.contains(QFile::decodeName(nativeName));
}

// A key file is read when it is a regular file inside the project. A link
// that leads out of the project is left out: a checked-out repository could
// otherwise put any file of the user's (a key, a token) into a prompt.
bool isReadableKeyFile(const QString& path, const QString& canonicalRoot) {
  const QFileInfo info(path);
  if (!info.isFile()) return false;
  if (!info.isSymLink()) return true;
  const QString target = info.canonicalFilePath();
  // The slash added to the root keeps out siblings that share its beginning: with the root
  // "/work/app", a target in "/work/app-old" does not match. An empty canonical root has to be
  // refused first, because the prefix would then be just "/" and match every absolute target.
  return !target.isEmpty() && !canonicalRoot.isEmpty() &&
         target.startsWith(canonicalRoot + QLatin1Char('/'));
}

// Gives no text when the file cannot be read or its bytes are not valid UTF-8, which keeps binary
// data out of the prompt. An empty file is no failure and gives an empty string.
std::optional<QString> readUtf8File(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  QStringDecoder decoder(QStringDecoder::Utf8);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

}  // namespace

const QStringList& treeSkippedFolders() {
  static const QStringList names{QStringLiteral("node_modules"), QStringLiteral("build"),
                                 QStringLiteral("DerivedData"),  QStringLiteral("Pods"),
                                 QStringLiteral("vendor"),       QStringLiteral("__pycache__")};
  return names;
}

// Unlike the tree's list this one lacks "__pycache__", so the search does enter such folders.
const QStringList& fileScanSkippedFolders() {
  static const QStringList names{QStringLiteral("node_modules"), QStringLiteral("build"),
                                 QStringLiteral("DerivedData"), QStringLiteral("Pods"),
                                 QStringLiteral("vendor")};
  return names;
}

const QSet<QString>& projectKeyFiles() {
  static const QSet<QString> names{
      QStringLiteral("README.md"),      QStringLiteral("readme.md"),
      QStringLiteral("Package.swift"),  QStringLiteral("project.yml"),
      QStringLiteral("package.json"),   QStringLiteral("Cargo.toml"),
      QStringLiteral("go.mod"),         QStringLiteral("requirements.txt"),
      QStringLiteral("pyproject.toml"), QStringLiteral("Makefile"),
      QStringLiteral("Dockerfile"),     QStringLiteral("docker-compose.yml"),
  };
  return names;
}

QString projectTreeText(const QString& folderPath, int depth, const QString& indent) {
  // Ends the recursion: a start depth of 3 lists entries on three levels, and the call for a
  // fourth returns here.
  if (depth <= 0) return QString();
  const QByteArray folder = QFile::encodeName(withoutTrailingSlashes(folderPath));
  DirectoryReader reader(folder);
  if (!reader.isOpen()) return QString();
  std::vector<DirectoryReader::Entry> entries;
  DirectoryReader::Entry entry;
  while (reader.next(entry)) entries.push_back(entry);
  // Byte order of UTF-8 names is code-point order.
  const auto taken = std::min<size_t>(entries.size(), kEntriesPerFolder);
  // Only the first `taken` entries are put in order: of 1000 entries the 25 smallest names come
  // first, sorted, and the rest is never looked at. Skipped folders are dropped after this cut, so
  // they still use up places among the 25.
  std::partial_sort(entries.begin(), entries.begin() + taken, entries.end(),
                    [](const auto& a, const auto& b) { return a.name < b.name; });
  QStringList lines;
  const QString deeperIndent = indent + QStringLiteral("  ");
  for (size_t i = 0; i < taken; ++i) {
    const DirectoryReader::Entry& item = entries[i];
    const QString name = QFile::decodeName(item.name);
    if (!item.isFolder) {
      lines.append(indent + name);
      continue;
    }
    if (containsName(treeSkippedFolders(), item.name)) continue;
    lines.append(indent + name + QLatin1Char('/'));
    const QString below =
        projectTreeText(QFile::decodeName(folder + '/' + item.name), depth - 1, deeperIndent);
    if (!below.isEmpty()) lines.append(below);
  }
  return lines.join(QLatin1Char('\n'));
}

// Depth-first without recursion: each level on the stack keeps its reader open, so when a
// subfolder is exhausted and popped, its parent goes on at the entry after it.
QStringList collectProjectFiles(const QString& projectPath, int fileLimit) {
  QStringList found;
  if (fileLimit <= 0) return found;
  struct Level {
    std::unique_ptr<DirectoryReader> reader;
    QByteArray path;
  };
  const QByteArray root = QFile::encodeName(withoutTrailingSlashes(projectPath));
  std::vector<Level> stack;
  stack.push_back({std::make_unique<DirectoryReader>(root), root});
  if (!stack.back().reader->isOpen()) return found;
  const QSet<QString>& keyFiles = projectKeyFiles();
  int examined = 0;
  DirectoryReader::Entry entry;
  while (!stack.empty()) {
    if (!stack.back().reader->next(entry)) {
      stack.pop_back();
      continue;
    }
    // Every entry counts, folders and skipped names included, and the count runs over the whole
    // walk. The 5000th is still handled; the 5001st ends the search with what was found so far.
    if (++examined > kMaxScannedEntries) break;
    const QByteArray path = stack.back().path + '/' + entry.name;
    if (entry.isFolder) {
      if (containsName(fileScanSkippedFolders(), entry.name)) continue;
      auto reader = std::make_unique<DirectoryReader>(path);
      if (reader->isOpen()) stack.push_back({std::move(reader), path});
      continue;
    }
    if (keyFiles.contains(QFile::decodeName(entry.name))) {
      found.append(QFile::decodeName(path));
      if (found.size() >= fileLimit) break;
    }
  }
  return found;
}

QString buildProjectContext(const QString& projectPath, int fileLimit, int characterLimit) {
  const QString root = withoutTrailingSlashes(projectPath);
  if (root.isEmpty() || !QFileInfo::exists(root)) return QString();
  QStringList sections;
  sections.append(QStringLiteral("Project: ") + QFileInfo(root).fileName());
  sections.append(QStringLiteral("Path: ") + root);
  const QString tree = projectTreeText(root, kTreeDepth, QString());
  if (!tree.isEmpty()) sections.append(QStringLiteral("Structure:\n") + tree);
  const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
  const QString prefix = root + QLatin1Char('/');
  for (const QString& file : collectProjectFiles(root, fileLimit)) {
    // Files dropped here or below have already counted towards `fileLimit`, so fewer excerpts than
    // that may appear.
    if (!isReadableKeyFile(file, canonicalRoot)) continue;
    const std::optional<QString> text = readUtf8File(file);
    if (!text) continue;
    const QString relative = file.startsWith(prefix) ? file.mid(prefix.size()) : file;
    sections.append(QStringLiteral("--- ") + relative + QStringLiteral(" ---\n") +
                    truncateGraphemes(*text, kExcerptCharacters, QStringLiteral("...")));
  }
  const QString joined = sections.join(QStringLiteral("\n\n"));
  // A negative limit is treated as 0.
  const int limit = std::max(characterLimit, 0);
  return graphemeCount(joined) > limit ? firstGraphemes(joined, limit) : joined;
}

}  // namespace korvantis
