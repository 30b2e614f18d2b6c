#include "builtin_file_system_server.h"

#include "agents/builtin_shell_server.h"
#include "agents/confined_folder.h"
#include "base/file_descriptor.h"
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
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>
#include <vector>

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

constexpr int kMaxLinks = ConfinedFolder::kMaxLinks;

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


struct FolderEntry {
  QString name;
  QByteArray encoded;
  bool isFolder = false;  // a folder, not a link to one
};

// The visible entries of the folder open for reading as `folder` (no names
// beginning with "."), sorted by name as plain Unicode text (upper case
// before lower case).
QList<FolderEntry> visibleEntries(FileDescriptor folder) {
  QList<FolderEntry> entries;
  DIR* const dir = folder.isValid() ? ::fdopendir(folder.get()) : nullptr;
  if (!dir) return entries;
  folder.release();
  while (const dirent* found = ::readdir(dir)) {
    if (found->d_name[0] == '.') continue;
    FolderEntry entry;
    entry.encoded = QByteArray(found->d_name);
    entry.name = QFile::decodeName(entry.encoded);
    if (found->d_type != DT_UNKNOWN) {
      entry.isFolder = found->d_type == DT_DIR;
    } else {
      struct stat info {};
      entry.isFolder = ::fstatat(::dirfd(dir), found->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
    }
    entries << entry;
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

// The folder that `node` is (a descriptor of any kind), open for reading
// its entries; invalid when it is no folder or cannot be read.
FileDescriptor openToList(int node) {
  if (node < 0) return FileDescriptor();
  return FileDescriptor(::openat(node, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Where a path given to a confined server leads, beneath the allowed folder.
struct Beneath {
  ConfinedFolder::Place place;
  QString shown;  // the path as reached, for the tools' texts
};

bool leadsOut(const ConfinedFolder::Place& place) {
  return place.outcome == ConfinedFolder::Outcome::outside ||
         (place.outcome == ConfinedFolder::Outcome::failed && place.error == ELOOP);
}

// Follows `path` (absolute, as the tools resolve it) beneath the allowed
// folder on descriptors, or gives the refusal (and logs it) when it leads
// out. A path whose text starts with the allowed folder's own path is
// followed from there; any other, and one whose links lead out and back in,
// is first resolved by name to learn where it leads, and that is then
// followed beneath the folder in the same way: names only say which path to
// take, the descriptors decide where it goes.
std::variant<Beneath, QString> followBeneath(const QString& tool, const QString& path, const QString& allowedDirectory,
                                             ConfinedFolder::Folders folders) {
  const QString allowed = physicalPath(allowedDirectory);
  std::optional<QString> reached;
  const auto refuse = [&]() -> std::variant<Beneath, QString> {
    if (!reached) reached = physicalPath(path);
    const QString shown = reached->isEmpty() ? path : *reached;
    logLine(QStringLiteral("[Security] Blocked ") + tool + QStringLiteral(": ") + path +
            QStringLiteral(" (reason: outside allowed directory ") + allowed + QStringLiteral(")"));
    return QStringLiteral("Access blocked: path '") + shown + QStringLiteral("' is outside allowed project directory");
  };
  if (allowed.isEmpty()) return refuse();
  int error = 0;
  std::optional<ConfinedFolder> root = ConfinedFolder::open(allowed, &error);
  if (!root && error == ENOENT && folders == ConfinedFolder::Folders::make && QDir().mkpath(allowed))
    root = ConfinedFolder::open(allowed, &error);
  if (!root) {
    // The allowed folder itself cannot be entered: a path inside it fails
    // as a missing file would.
    reached = physicalPath(path);
    if (reached->isEmpty() || !isPathInside(*reached, allowed)) return refuse();
    Beneath failed;
    failed.place.error = error;
    failed.shown = *reached;
    return failed;
  }
  std::optional<QStringList> names = root->namesBeneath(path);
  ConfinedFolder::Place place;
  if (names) place = root->resolve(*names, folders);
  if (!names || leadsOut(place)) {
    reached = physicalPath(path);
    names = reached->isEmpty() ? std::nullopt : root->namesBeneath(*reached);
    if (!names) return refuse();
    place = root->resolve(*names, folders);
    if (leadsOut(place)) return refuse();
  }
  Beneath beneath;
  beneath.shown = root->pathOf(place.names);
  beneath.place = std::move(place);
  return beneath;
}

// The folder that a tool works on (O_PATH; invalid when there is none) and
// its path for the tool's texts, or the refusal.
std::optional<QString> openFolder(const QString& tool, const QString& path,
                                  const std::optional<QString>& allowedDirectory, FileDescriptor& node,
                                  QString& shown) {
  if (!allowedDirectory) {
    node.reset(::open(QFile::encodeName(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    shown = path;
    return std::nullopt;
  }
  auto followed = followBeneath(tool, path, *allowedDirectory, ConfinedFolder::Folders::existing);
  if (auto* refusal = std::get_if<QString>(&followed)) return *refusal;
  Beneath& beneath = std::get<Beneath>(followed);
  shown = beneath.shown;
  if (beneath.place.outcome == ConfinedFolder::Outcome::reached) node = std::move(beneath.place.node);
  return std::nullopt;
}

// The regular file that `place` reached, open for reading; invalid when it
// is something else or has been replaced since it was reached.
FileDescriptor openToRead(const ConfinedFolder::Place& place) {
  struct stat reached {};
  if (place.outcome != ConfinedFolder::Outcome::reached || !place.folder.isValid() ||
      ::fstat(place.node.get(), &reached) != 0 || !S_ISREG(reached.st_mode))
    return FileDescriptor();
  // Non-blocking, so that a pipe put in its place cannot hold the open.
  FileDescriptor file(
      ::openat(place.folder.get(), place.name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat opened {};
  if (!file.isValid() || ::fstat(file.get(), &opened) != 0 || opened.st_dev != reached.st_dev ||
      opened.st_ino != reached.st_ino)
    return FileDescriptor();
  ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
  return file;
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
    const QString file = resolve(arguments.value(path));
    if (nulInPath) return result(tool, false, QStringLiteral("Cannot read: ") + file);
    return readFile(file, cancel);
  }
  if (tool == QLatin1String("write_file")) {
    if (nulInPath) return result(tool, false, QStringLiteral("Error: The path contains a NUL character."));
    return writeFile(resolve(arguments.value(path)), arguments.value(QStringLiteral("content")));
  }
  if (tool == QLatin1String("list_directory")) {
    const QString folder = arguments.contains(path) ? resolve(arguments.value(path)) : workingDirectory_;
    if (nulInPath) return result(tool, false, QStringLiteral("Cannot list: ") + folder);
    return listDirectory(folder);
  }
  if (tool == QLatin1String("search_files")) {
    const QString root = arguments.contains(path) ? resolve(arguments.value(path)) : workingDirectory_;
    if (nulInPath) return result(tool, false, QStringLiteral("Cannot search: ") + root);
    return searchFiles(arguments.value(QStringLiteral("pattern"), QStringLiteral("*")), root, cancel);
  }
  return result(tool, false, QStringLiteral("Unknown tool"));
}

QString BuiltinFileSystemServer::resolve(const QString& path) const {
  if (path.startsWith(QLatin1Char('/'))) return path;
  if (path.isEmpty()) return workingDirectory_;
  return workingDirectory_.endsWith(QLatin1Char('/')) ? workingDirectory_ + path
                                                      : workingDirectory_ + QLatin1Char('/') + path;
}

MCPToolResult BuiltinFileSystemServer::readFile(const QString& path, const CancelToken& cancel) const {
  const QString tool = QStringLiteral("read_file");
  QFile file;
  QString shown = path;
  if (!allowedDirectory_) {
    // Only a regular file: a device such as /dev/zero never ends, and a named
    // pipe would wait for a writer.
    file.setFileName(path);
    if (!openRegularFile(file)) return result(tool, false, QStringLiteral("Cannot read: ") + path);
  } else {
    auto followed = followBeneath(tool, path, *allowedDirectory_, ConfinedFolder::Folders::existing);
    if (auto* refusal = std::get_if<QString>(&followed)) return result(tool, false, *refusal);
    const Beneath& beneath = std::get<Beneath>(followed);
    shown = beneath.shown;
    FileDescriptor opened = openToRead(beneath.place);
    if (!opened.isValid() || !file.open(opened.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
      return result(tool, false, QStringLiteral("Cannot read: ") + shown);
    opened.release();
  }
  const QString failure = QStringLiteral("Cannot read: ") + shown;
  // The file must be UTF-8, but only its start can be shown: it is read in
  // pieces, and reading stops once the text is known to be cut, so a large
  // file costs no more time or memory than the part shown.
  QStringDecoder first(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QStringDecoder later(QStringDecoder::Utf8,
                       QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  QByteArray pending;  // the start of a character that the last piece cut
  QString text;
  std::optional<QString> cut;  // set once the text is known to be longer than the limit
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
    if (!cut) {
      text += decoded;
      // Clusters never outnumber code units; count again only when the text has doubled.
      if (text.size() > kReadLimit && (atEnd || text.size() >= 2 * countedAt)) {
        countedAt = text.size();
        if (graphemeCount(text) > kReadLimit)
          cut = truncateGraphemes(text, kReadLimit, QStringLiteral("\n... (truncated)"));
      }
    }
    if (atEnd || cut) break;
  }
  return result(tool, true, cut ? *cut : text);
}

MCPToolResult BuiltinFileSystemServer::writeFile(const QString& path, const QString& content) const {
  const QString tool = QStringLiteral("write_file");
  const QByteArray bytes = content.toUtf8();
  const auto written = [&](const QString& shown) {
    return result(tool, true,
                  QStringLiteral("Written: ") + shown + QStringLiteral(" (") + QString::number(bytes.size()) +
                      QStringLiteral(" bytes)"));
  };
  QString why;
  if (!allowedDirectory_) {
    const QString parent = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(parent))
      return result(tool, false, QStringLiteral("Error: Cannot create folder ") + parent);
    if (!writeFileAtomically(path, bytes, &why, AtomicFileWriter::Kind::userFile))
      return result(tool, false, QStringLiteral("Error: ") + why);
    return written(path);
  }
  // Confined, the folders on the way are made and entered beneath the
  // allowed folder, and the file is replaced inside the folder reached.
  auto followed = followBeneath(tool, path, *allowedDirectory_, ConfinedFolder::Folders::make);
  if (auto* refusal = std::get_if<QString>(&followed)) return result(tool, false, *refusal);
  const Beneath& beneath = std::get<Beneath>(followed);
  const ConfinedFolder::Place& place = beneath.place;
  switch (place.outcome) {
    case ConfinedFolder::Outcome::reached: {
      struct stat info {};
      if (::fstat(place.node.get(), &info) != 0 || S_ISDIR(info.st_mode) || !place.folder.isValid())
        return result(tool, false, QStringLiteral("Error: Filename refers to a directory"));
      if (::faccessat(place.folder.get(), place.name.constData(), W_OK, AT_SYMLINK_NOFOLLOW) != 0 && errno == EACCES)
        return result(tool, false,
                      QStringLiteral("Error: Existing file ") + beneath.shown + QStringLiteral(" is not writable"));
      break;
    }
    case ConfinedFolder::Outcome::missing:
      break;
    default:
      return result(tool, false, QStringLiteral("Error: Cannot create folder ") + parentFolder(beneath.shown));
  }
  if (!writeFileAtomicallyIn(place.folder.get(), place.name, bytes, &why))
    return result(tool, false, QStringLiteral("Error: ") + why);
  return written(beneath.shown);
}

MCPToolResult BuiltinFileSystemServer::listDirectory(const QString& folder) const {
  const QString tool = QStringLiteral("list_directory");
  FileDescriptor node;
  QString shown;
  if (std::optional<QString> refusal = openFolder(tool, folder, allowedDirectory_, node, shown)) return result(tool, false, *refusal);
  FileDescriptor readable = openToList(node.get());
  if (!readable.isValid()) return result(tool, false, QStringLiteral("Cannot list: ") + shown);
  const QList<FolderEntry> entries = visibleEntries(std::move(readable));
  QStringList lines;
  for (const FolderEntry& entry : entries) {
    if (listHiddenNames().contains(entry.name)) continue;
    if (lines.size() >= kListLimit) break;
    lines << entry.name + (entry.isFolder ? QStringLiteral("/") : QString());
  }
  return result(tool, true, lines.join(QLatin1Char('\n')));
}

MCPToolResult BuiltinFileSystemServer::searchFiles(const QString& pattern, const QString& root,
                                                   const CancelToken& cancel) const {
  const QString tool = QStringLiteral("search_files");
  FileDescriptor node;
  QString shown;
  if (std::optional<QString> refusal = openFolder(tool, root, allowedDirectory_, node, shown)) return result(tool, false, *refusal);
  FileDescriptor readable = openToList(node.get());
  if (!readable.isValid()) return result(tool, false, QStringLiteral("Cannot search: ") + shown);
  const QString wanted = pattern.toLower();
  const bool suffixMatch = wanted.startsWith(QLatin1Char('*'));
  const QString suffix = wanted.mid(1);

  QStringList found;
  // Depth first, each folder's contents right after its own entry; links to
  // folders are not followed. Each folder is opened in the one that holds
  // it, so that a folder swapped for a link meanwhile is not entered, and
  // paths are built from the names met on the way, relative to the root.
  struct Level {
    QString prefix;         // "" for the root, else "sub/dir/"
    FileDescriptor folder;  // held while its entries are walked
    QList<FolderEntry> entries;
    qsizetype next = 0;
  };
  std::vector<Level> stack;
  stack.push_back(Level{QString(), std::move(node), visibleEntries(std::move(readable))});
  while (!stack.empty() && found.size() < kSearchLimit) {
    if (cancel.isCancelled()) return result(tool, false, QStringLiteral("Cannot search: ") + shown);
    Level& level = stack.back();
    if (level.next >= level.entries.size()) {
      stack.pop_back();
      continue;
    }
    const FolderEntry entry = level.entries.at(level.next++);
    if (searchSkippedNames().contains(entry.name)) continue;
    const QString relative = level.prefix + entry.name;
    const QString lowered = entry.name.toLower();
    if (suffixMatch ? lowered.endsWith(suffix) : lowered == wanted) found << relative;
    if (!entry.isFolder) continue;
    FileDescriptor inner(
        ::openat(level.folder.get(), entry.encoded.constData(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};
    if (!inner.isValid() || ::fstat(inner.get(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    QList<FolderEntry> innerEntries = visibleEntries(openToList(inner.get()));
    stack.push_back(Level{relative + QLatin1Char('/'), std::move(inner), std::move(innerEntries)});
  }
  if (found.isEmpty()) return result(tool, true, QStringLiteral("No matches"));
  return result(tool, true, found.join(QLatin1Char('\n')));
}

}  // namespace korvantis
