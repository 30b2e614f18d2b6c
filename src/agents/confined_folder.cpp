/*
 * Opens a folder by its physical path and then walks names below it one at a time, holding a
 * descriptor on each folder it enters. Symbolic links are read and spliced into the names still to
 * walk instead of being followed by the kernel, so a link or ".." that climbs above the folder is
 * noticed. open() comes first: it supplies the descriptor and the path names that resolve() and
 * namesBeneath() measure against. resolve() ends in a Place that says whether the path was
 * reached, is missing, leads outside or failed.
 */
#include "confined_folder.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace korvantis {

namespace {

// With O_PATH, O_NOFOLLOW opens a link itself instead of failing, so fstat() can then tell a link
// from a folder.
constexpr int kLookFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;

// Keeps "..", which open() refuses and resolve() walks: "/a//./b/" gives "a" and "b".
QStringList namesOf(const QString& path) {
  QStringList names = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  names.removeAll(QStringLiteral("."));
  return names;
}

FileDescriptor duplicate(int fd) { return FileDescriptor(::fcntl(fd, F_DUPFD_CLOEXEC, 0)); }

// The text of the link opened (not followed) as `link`.
std::optional<QByteArray> linkText(int link, qint64 size) {
  // readlinkat() cuts a long text without an error, so the spare byte tells a whole text from a
  // cut one: for a size of 10 the buffer is 256, and a length of 256 counts as too long.
  QByteArray text(qMax<qint64>(size, 255) + 1, Qt::Uninitialized);
  // The empty path reads the link already held open, not whatever bears its name by now.
  const ssize_t length = ::readlinkat(link, "", text.data(), size_t(text.size()));
  if (length < 0) return std::nullopt;
  if (length >= text.size()) {
    errno = ENAMETOOLONG;
    return std::nullopt;
  }
  text.truncate(length);
  return text;
}

}  // namespace

std::optional<ConfinedFolder> ConfinedFolder::open(const QString& physicalPath, int* error) {
  const auto failed = [error](int code) -> std::optional<ConfinedFolder> {
    if (error) *error = code;
    return std::nullopt;
  };
  // A system call would end the path at a NUL and open another folder than the one named.
  if (!physicalPath.startsWith(QLatin1Char('/')) || physicalPath.contains(QChar(0))) return failed(EINVAL);
  FileDescriptor folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.isValid()) return failed(errno);
  const QStringList names = namesOf(physicalPath);
  for (const QString& name : names) {
    if (name == QLatin1String("..")) return failed(EINVAL);
    FileDescriptor next(::openat(folder.get(), QFile::encodeName(name).constData(), kLookFlags));
    if (!next.isValid()) return failed(errno);
    struct stat info {};
    if (::fstat(next.get(), &info) != 0) return failed(errno);
    if (!S_ISDIR(info.st_mode)) return failed(S_ISLNK(info.st_mode) ? ELOOP : ENOTDIR);
    folder = std::move(next);
  }
  ConfinedFolder opened(QLatin1Char('/') + names.join(QLatin1Char('/')), std::move(folder));
  opened.pathNames_ = names;
  return opened;
}

// Compares whole names as text: for the folder "/a/b", "/a/b/c" gives "c" while "/a/bc" gives
// nothing.
std::optional<QStringList> ConfinedFolder::namesBeneath(const QString& absolute) const {
  if (!absolute.startsWith(QLatin1Char('/'))) return std::nullopt;
  const QStringList names = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (names.size() < pathNames_.size()) return std::nullopt;
  for (qsizetype i = 0; i < pathNames_.size(); ++i)
    if (names.at(i) != pathNames_.at(i)) return std::nullopt;
  return names.mid(pathNames_.size());
}

QString ConfinedFolder::pathOf(const QStringList& names) const {
  if (names.isEmpty()) return path_;
  return (path_.endsWith(QLatin1Char('/')) ? path_ : path_ + QLatin1Char('/')) + names.join(QLatin1Char('/'));
}

ConfinedFolder::Place ConfinedFolder::resolve(QStringList names, Folders folders) const {
  Place place;
  names.removeAll(QString());
  names.removeAll(QStringLiteral("."));
  // The folders entered below this one, each held open, and their names.
  std::vector<FileDescriptor> entered;
  // Kept in step with `entered`, one name for each descriptor; goUp() shortens both together.
  QStringList reached;
  // Both budgets cover the whole call, so links that point at each other, or a folder that
  // vanishes each time it is made, cannot keep the loop running.
  int linksLeft = kMaxLinks;
  int makesLeft = kMaxLinks;
  const auto current = [&] { return entered.empty() ? fd_.get() : entered.back().get(); };
  const auto leave = [&] {
    place.outcome = Outcome::outside;
    place.names = reached + names;
    return std::move(place);
  };
  const auto fail = [&](int error, const QString& name) {
    place.outcome = Outcome::failed;
    place.error = error;
    place.names = reached;
    if (!name.isEmpty()) place.names << name;
    place.names += names;
    return std::move(place);
  };
  const auto goUp = [&](qsizetype levels) {
    // Refuses before popping anything: more levels than folders entered means the path climbs out.
    if (qsizetype(entered.size()) < levels) return false;
    for (qsizetype i = 0; i < levels; ++i) {
      entered.pop_back();
      reached.removeLast();
    }
    return true;
  };

  while (!names.isEmpty()) {
    const QString name = names.takeFirst();
    if (name == QLatin1String("..")) {
      // Going up drops a held descriptor and never opens "..", so a folder moved meanwhile cannot
      // lead out.
      if (!goUp(1)) return leave();
      continue;
    }
    const QByteArray encoded = QFile::encodeName(name);
    FileDescriptor node(::openat(current(), encoded.constData(), kLookFlags));
    if (!node.isValid()) {
      int error = errno;
      if (error == ENOENT && names.contains(QStringLiteral(".."))) {
        // Past a name that is not there, the rest is taken as the text reads.
        QStringList rest;
        // With "a" entered and "x" missing in "x/../../b", the first ".." cancels "x", the second
        // counts one level up, and the walk goes on with "b" beside "a".
        qsizetype up = 0;
        for (const QString& next : QStringList{name} + names) {
          if (next != QLatin1String("..")) rest << next;
          else if (!rest.isEmpty()) rest.removeLast();
          else ++up;
        }
        names = rest;
        if (!goUp(up)) return leave();
        continue;
      }
      if (error == ENOENT && names.isEmpty()) {
        place.outcome = Outcome::missing;
        place.names = reached + QStringList{name};
        place.folder = duplicate(current());
        place.name = encoded;
        if (!place.folder.isValid()) return fail(errno, name);
        return place;
      }
      // A missing last name has returned above, so this makes intermediate folders, not the final
      // entry.
      if (error == ENOENT && folders == Folders::make && makesLeft-- > 0) {
        if (::mkdirat(current(), encoded.constData(), 0777) == 0 || errno == EEXIST) {
          names.prepend(name);  // entered as any other folder, whatever is there now
          continue;
        }
        error = errno;
      }
      return fail(error, name);
    }
    struct stat info {};
    if (::fstat(node.get(), &info) != 0) return fail(errno, name);
    if (S_ISLNK(info.st_mode)) {
      if (--linksLeft < 0) return fail(ELOOP, name);
      const std::optional<QByteArray> text = linkText(node.get(), info.st_size);
      if (!text) return fail(errno, name);
      const QString target = QFile::decodeName(*text);
      if (target.startsWith(QLatin1Char('/'))) {
        // An absolute target counts when it names this folder by its path.
        const std::optional<QStringList> beneath = namesBeneath(target);
        if (!beneath) return leave();
        // The target is counted from this folder, so the walk starts again there: in "/p", a link
        // to "/p/lib" followed by "x" leaves "lib" and "x" to walk.
        entered.clear();
        reached.clear();
        names = *beneath + names;
      } else {
        // The link was not entered, so the current folder is still the one that holds it, where a
        // relative target starts.
        names = namesOf(target) + names;
      }
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      entered.push_back(std::move(node));
      reached << name;
      continue;
    }
    if (!names.isEmpty()) return fail(ENOTDIR, name);
    place.outcome = Outcome::reached;
    place.names = reached + QStringList{name};
    place.folder = duplicate(current());
    place.name = encoded;
    place.node = std::move(node);
    if (!place.folder.isValid()) return fail(errno, name);
    return place;
  }

  // The path ends on a folder: this one, or one entered below it.
  place.outcome = Outcome::reached;
  place.names = reached;
  // For this folder itself, `folder` and `name` stay unset, since no parent is held.
  if (entered.empty()) {
    place.node = duplicate(fd_.get());
    if (!place.node.isValid()) return fail(errno, QString());
    return place;
  }
  // Taken off the stack first, so that current() below gives the parent.
  place.node = std::move(entered.back());
  entered.pop_back();
  place.folder = duplicate(current());
  place.name = QFile::encodeName(reached.last());
  if (!place.folder.isValid()) return fail(errno, QString());
  return place;
}

}  // namespace korvantis
