#include "builtin_file_system_server.h"

#include "agents/builtin_shell_server.h"
#include "base/files.h"
#include "base/log.h"
#include "base/text.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QStringDecoder>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace korvantis {

namespace {

const QSet<QString>& listHiddenNames() {
  static const QSet<QString> names = {
      QStringLiteral("node_modules"), QStringLiteral("build"),       QStringLiteral("DerivedData"),
      QStringLiteral(".build"),       QStringLiteral("Pods"),        QStringLiteral("__pycache__"),
      QStringLiteral(".git")};
  return names;
}

const QSet<QString>& searchSkippedNames() {
  static const QSet<QString> names = {QStringLiteral("node_modules"), QStringLiteral("build"),
                                      QStringLiteral("DerivedData"),  QStringLiteral(".build"),
                                      QStringLiteral("Pods"),         QStringLiteral("__pycache__")};
  return names;
}

MCPToolResult result(const QString& tool, bool success, const QString& output) {
  return MCPToolResult{tool, success, output};
}

// The visible entries of a folder (no names beginning with "."), sorted by
// name as plain Unicode text (upper case before lower case).
QFileInfoList visibleEntries(const QString& folder) {
  QFileInfoList entries = QDir(folder).entryInfoList(
      QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Unsorted);
  std::sort(entries.begin(), entries.end(),
            [](const QFileInfo& a, const QFileInfo& b) { return a.fileName() < b.fileName(); });
  return entries;
}

// The bytes of a read piece that end with a whole character: the start of a
// UTF-8 sequence that the piece cut short is left for the next piece.
qsizetype completeUtf8Length(const QByteArray& bytes) {
  qsizetype lead = bytes.size();
  for (int back = 0; back < 4 && lead > 0; ++back) {
    const auto c = static_cast<unsigned char>(bytes.at(--lead));
    if ((c & 0xC0) != 0x80) {
      const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      return lead + length > bytes.size() ? lead : bytes.size();
    }
  }
  return bytes.size();
}

// The file tools' own threads: a read that never ends (a pipe, a device)
// holds up neither other background work nor, since the pool is never torn
// down, the program's exit.
QThreadPool* fileWorkPool() {
  static QThreadPool* const pool = [] {
    auto* p = new QThreadPool;
    p->setMaxThreadCount(4);
    return p;
  }();
  return pool;
}

QMutex workGateMutex;
std::function<void()>& workGate() {
  static std::function<void()> gate;
  return gate;
}

bool isFolderEntry(const QFileInfo& info) { return info.isDir() && !info.isSymLink(); }

bool isReadableFolder(const QString& path) {
  const QFileInfo info(path);
  return info.isDir() && info.isReadable() && info.isExecutable();
}

// As many links as the system follows in one path before it gives up.
constexpr int kMaxLinks = 40;

QString parentFolder(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString joinPath(const QString& folder, const QString& name) {
  return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// The absolute path as the file system resolves it, name by name: a link is
// replaced by where it leads, ".." goes up from the folder actually reached,
// and from the first name that does not exist (or cannot be looked at) on,
// the rest is kept as cleaned text. Empty when links loop.
QString physicalPath(const QString& absolute, int& linksLeft) {
  const QStringList names = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  QString current = QStringLiteral("/");
  for (qsizetype i = 0; i < names.size(); ++i) {
    const QString& name = names.at(i);
    if (name == QLatin1String(".")) continue;
    if (name == QLatin1String("..")) {
      current = parentFolder(current);
      continue;
    }
    const QString next = joinPath(current, name);
    const QByteArray encoded = QFile::encodeName(next);
    struct stat info {};
    if (::lstat(encoded.constData(), &info) != 0) {
      const QStringList rest = names.mid(i + 1);
      return QDir::cleanPath(rest.isEmpty() ? next : next + QLatin1Char('/') + rest.join(QLatin1Char('/')));
    }
    if (!S_ISLNK(info.st_mode)) {
      current = next;
      continue;
    }
    if (--linksLeft < 0) return QString();
    QByteArray target(qMax<qsizetype>(info.st_size, 255) + 1, Qt::Uninitialized);
    const ssize_t length = ::readlink(encoded.constData(), target.data(), size_t(target.size()));
    if (length < 0 || length >= target.size()) return QString();
    target.truncate(length);
    const QString to = QFile::decodeName(target);
    current = physicalPath(to.startsWith(QLatin1Char('/')) ? to : joinPath(current, to), linksLeft);
    if (current.isEmpty()) return QString();
  }
  return current;
}

QString physicalPath(const QString& path) {
  int linksLeft = kMaxLinks;
  return physicalPath(QDir::isAbsolutePath(path) ? path : joinPath(QDir::currentPath(), path), linksLeft);
}

}  // namespace

BuiltinFileSystemServer::BuiltinFileSystemServer(QString workingDirectory,
                                                 std::optional<QString> allowedDirectory)
    : workingDirectory_(std::move(workingDirectory)), allowedDirectory_(std::move(allowedDirectory)) {}

QList<MCPTool> BuiltinFileSystemServer::tools() const {
  const QString str = QStringLiteral("string");
  return {
      MCPTool{QStringLiteral("read_file"), QStringLiteral("Read file contents"),
              {MCPToolParam{QStringLiteral("path"), str, QStringLiteral("File path (relative or absolute)"), true}}},
      MCPTool{QStringLiteral("write_file"), QStringLiteral("Write content to a file (creates if needed)"),
              {MCPToolParam{QStringLiteral("path"), str, QStringLiteral("File path"), true},
               MCPToolParam{QStringLiteral("content"), str, QStringLiteral("Content to write"), true}}},
      MCPTool{QStringLiteral("list_directory"), QStringLiteral("List files and folders in a directory"),
              {MCPToolParam{QStringLiteral("path"), str, QStringLiteral("Directory path (default: working dir)"),
                            false}}},
      MCPTool{QStringLiteral("search_files"), QStringLiteral("Search for files matching a pattern"),
              {MCPToolParam{QStringLiteral("pattern"), str, QStringLiteral("Filename pattern (e.g. *.swift)"), true},
               MCPToolParam{QStringLiteral("path"), str, QStringLiteral("Search root (default: working dir)"),
                            false}}},
  };
}

QCoro::Task<MCPToolResult> BuiltinFileSystemServer::call(QString tool, MCPArguments arguments,
                                                         CancelToken cancel) const {
  // Files and folder walks can take long (a large file or tree, a slow
  // disk): the work runs on a pool thread, on a copy of this server.
  QFuture<MCPToolResult> work = QtConcurrent::run(
      fileWorkPool(), [server = *this, tool = std::move(tool),
                       arguments = std::move(arguments), cancel = std::move(cancel)] {
        std::function<void()> gate;
        {
          QMutexLocker lock(&workGateMutex);
          gate = workGate();
        }
        if (gate) gate();
        return server.run(tool, arguments, cancel);
      });
  co_return co_await work;
}

void BuiltinFileSystemServer::setWorkGate(std::function<void()> gate) {
  QMutexLocker lock(&workGateMutex);
  workGate() = std::move(gate);
}

MCPToolResult BuiltinFileSystemServer::run(const QString& tool, const MCPArguments& arguments,
                                           const CancelToken& cancel) const {
  const QString path = QStringLiteral("path");
  // The system's calls end a path at a NUL character: a path holding one
  // would name another file than the one written, so it names none.
  const bool nulInPath = arguments.value(path).contains(QChar(0));
  if (tool == QLatin1String("read_file")) {
    QString file = resolve(arguments.value(path));
    if (nulInPath) return result(tool, false, QStringLiteral("Cannot read: ") + file);
    if (std::optional<QString> refusal = confine(tool, file)) return result(tool, false, *refusal);
    return readFile(file, cancel);
  }
  if (tool == QLatin1String("write_file")) {
    if (nulInPath) return result(tool, false, QStringLiteral("Error: The path contains a NUL character."));
    QString file = resolve(arguments.value(path));
    if (std::optional<QString> refusal = confine(tool, file)) return result(tool, false, *refusal);
    return writeFile(file, arguments.value(QStringLiteral("content")));
  }
  if (tool == QLatin1String("list_directory")) {
    QString folder = arguments.contains(path) ? resolve(arguments.value(path)) : workingDirectory_;
    if (nulInPath) return result(tool, false, QStringLiteral("Cannot list: ") + folder);
    if (std::optional<QString> refusal = confine(tool, folder)) return result(tool, false, *refusal);
    return listDirectory(folder);
  }
  if (tool == QLatin1String("search_files")) {
    QString root = arguments.contains(path) ? resolve(arguments.value(path)) : workingDirectory_;
    if (nulInPath) return result(tool, false, QStringLiteral("Cannot search: ") + root);
    if (std::optional<QString> refusal = confine(tool, root)) return result(tool, false, *refusal);
    return searchFiles(arguments.value(QStringLiteral("pattern"), QStringLiteral("*")), root, cancel);
  }
  return result(tool, false, QStringLiteral("Unknown tool"));
}

std::optional<QString> BuiltinFileSystemServer::confine(const QString& tool, QString& path) const {
  if (!allowedDirectory_) return std::nullopt;
  const QString allowed = physicalPath(*allowedDirectory_);
  const QString reached = physicalPath(path);
  if (!allowed.isEmpty() && !reached.isEmpty() && isPathInside(reached, allowed)) {
    path = reached;
    return std::nullopt;
  }
  const QString shown = reached.isEmpty() ? path : reached;
  logLine(QStringLiteral("[Security] Blocked ") + tool + QStringLiteral(": ") + path +
          QStringLiteral(" (reason: outside allowed directory ") + allowed + QStringLiteral(")"));
  return QStringLiteral("Access blocked: path '") + shown + QStringLiteral("' is outside allowed project directory");
}

QString BuiltinFileSystemServer::resolve(const QString& path) const {
  if (path.startsWith(QLatin1Char('/'))) return path;
  if (path.isEmpty()) return workingDirectory_;
  return workingDirectory_.endsWith(QLatin1Char('/')) ? workingDirectory_ + path
                                                      : workingDirectory_ + QLatin1Char('/') + path;
}

MCPToolResult BuiltinFileSystemServer::readFile(const QString& path, const CancelToken& cancel) const {
  const QString tool = QStringLiteral("read_file");
  const QString failure = QStringLiteral("Cannot read: ") + path;
  // Only a regular file: a device such as /dev/zero never ends, and a named
  // pipe would wait for a writer.
  QFile file(path);
  if (!openRegularFile(file)) return result(tool, false, failure);
  // The file must be UTF-8, but only its start can be shown: it is read in
  // pieces, and reading stops once the text is known to be cut, so a large
  // file costs no more time or memory than the part shown.
  QStringDecoder first(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QStringDecoder later(QStringDecoder::Utf8,
                       QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  QByteArray pending;  // the start of a character that the last piece cut
  QString text;
  std::optional<QString> shown;  // set once the text is known to be longer than the limit
  qsizetype countedAt = 0;
  bool atStart = true;
  for (;;) {
    if (cancel.isCancelled()) return result(tool, false, failure);
    const QByteArray piece = file.read(kReadPiece);
    if (file.error() != QFileDevice::NoError) return result(tool, false, failure);
    const bool atEnd = piece.isEmpty();
    pending += piece;
    const qsizetype whole = atEnd ? pending.size() : completeUtf8Length(pending);
    QStringDecoder& decoder = atStart ? first : later;
    const QString decoded = decoder.decode(QByteArrayView(pending).first(whole));
    if (decoder.hasError()) return result(tool, false, failure);
    pending.remove(0, whole);
    atStart = atStart && whole == 0;
    if (!shown) {
      text += decoded;
      // Clusters never outnumber code units; count again only when the text has doubled.
      if (text.size() > kReadLimit && (atEnd || text.size() >= 2 * countedAt)) {
        countedAt = text.size();
        if (graphemeCount(text) > kReadLimit)
          shown = truncateGraphemes(text, kReadLimit, QStringLiteral("\n... (truncated)"));
      }
    }
    if (atEnd || shown) break;
  }
  return result(tool, true, shown ? *shown : text);
}

MCPToolResult BuiltinFileSystemServer::writeFile(const QString& path, const QString& content) const {
  const QString tool = QStringLiteral("write_file");
  const QString parent = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(parent))
    return result(tool, false, QStringLiteral("Error: Cannot create folder ") + parent);
  const QByteArray bytes = content.toUtf8();
  QString why;
  if (!writeFileAtomically(path, bytes, &why, AtomicFileWriter::Kind::userFile))
    return result(tool, false, QStringLiteral("Error: ") + why);
  return result(tool, true,
                QStringLiteral("Written: ") + path + QStringLiteral(" (") + QString::number(bytes.size()) +
                    QStringLiteral(" bytes)"));
}

MCPToolResult BuiltinFileSystemServer::listDirectory(const QString& folder) const {
  const QString tool = QStringLiteral("list_directory");
  if (!isReadableFolder(folder)) return result(tool, false, QStringLiteral("Cannot list: ") + folder);
  const QFileInfoList entries = visibleEntries(folder);
  QStringList lines;
  for (const QFileInfo& entry : entries) {
    if (listHiddenNames().contains(entry.fileName())) continue;
    if (lines.size() >= kListLimit) break;
    lines << entry.fileName() + (isFolderEntry(entry) ? QStringLiteral("/") : QString());
  }
  return result(tool, true, lines.join(QLatin1Char('\n')));
}

MCPToolResult BuiltinFileSystemServer::searchFiles(const QString& pattern, const QString& root,
                                                   const CancelToken& cancel) const {
  const QString tool = QStringLiteral("search_files");
  if (!isReadableFolder(root)) return result(tool, false, QStringLiteral("Cannot search: ") + root);
  const QString wanted = pattern.toLower();
  const bool suffixMatch = wanted.startsWith(QLatin1Char('*'));
  const QString suffix = wanted.mid(1);
  const QString rootPrefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');

  QStringList found;
  // Depth first, each folder's contents right after its own entry; links to
  // folders are not followed. Paths are built from the root's text, so the
  // root's prefix is removed once, at the start.
  struct Level {
    QString prefix;  // "" for the root, else "sub/dir/"
    QFileInfoList entries;
    qsizetype next = 0;
  };
  QList<Level> stack{Level{QString(), visibleEntries(root)}};
  while (!stack.isEmpty() && found.size() < kSearchLimit) {
    if (cancel.isCancelled()) return result(tool, false, QStringLiteral("Cannot search: ") + root);
    Level& level = stack.last();
    if (level.next >= level.entries.size()) {
      stack.removeLast();
      continue;
    }
    const QFileInfo entry = level.entries.at(level.next++);
    const QString name = entry.fileName();
    if (searchSkippedNames().contains(name)) continue;
    const QString relative = level.prefix + name;
    const QString lowered = name.toLower();
    if (suffixMatch ? lowered.endsWith(suffix) : lowered == wanted) found << relative;
    if (isFolderEntry(entry))
      stack.append(Level{relative + QLatin1Char('/'), visibleEntries(rootPrefix + relative)});
  }
  if (found.isEmpty()) return result(tool, true, QStringLiteral("No matches"));
  return result(tool, true, found.join(QLatin1Char('\n')));
}

}  // namespace korvantis
