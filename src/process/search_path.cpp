/*
 * Builds the ordered list of folders in which commands are looked up and finds an executable in
 * it. The caller's path comes first, then the fixed defaults, then the folders the nvm pattern
 * expands to, and resolveExecutable takes the first hit, so the position in the list decides which
 * of two equally named programs runs. "~" is expanded before anything touches the disk, because
 * neither the glob expansion nor the file checks understand it. No state outlives a call except
 * the constant lists.
 */
#include "search_path.h"

#include "base/regex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <sys/stat.h>
#include <unistd.h>

namespace korvantis {

namespace {

// The "~" entries stay unexpanded in this shared list, since the home folder is an argument of
// each call.
const QStringList& defaultDirectories() {
  static const QStringList list = {
      QStringLiteral("/usr/local/bin"),     QStringLiteral("/usr/bin"),
      QStringLiteral("/bin"),               QStringLiteral("/usr/sbin"),
      QStringLiteral("/sbin"),              QStringLiteral("/opt/homebrew/bin"),
      QStringLiteral("/opt/homebrew/sbin"), QStringLiteral("~/.local/bin"),
      QStringLiteral("~/.npm-global/bin"),  QStringLiteral("~/.cargo/bin"),
      QStringLiteral("~/go/bin"),           QStringLiteral("~/.bun/bin"),
      QStringLiteral("~/.asdf/shims"),
  };
  return list;
}

const QString kNvmEntry = QStringLiteral("~/.nvm/versions/node/*/bin");

// "~" alone and a leading "~/" become the home folder; "~user" stays.
QString expandHome(const QString& entry, const QString& home) {
  if (entry == QLatin1String("~")) return home;
  if (entry.startsWith(QLatin1String("~/"))) return home + QLatin1Char('/') + entry.mid(2);
  return entry;
}

// Keeps the first occurrence of each entry and its place in the order. Repeats are compared as
// text after trimming, so "/usr/bin" and "/usr/bin/" count as two entries.
class Admitter {
 public:
  void admit(const QString& entry) {
    const QString trimmed = entry.trimmed();
    if (trimmed.isEmpty() || seen_.contains(trimmed)) return;
    seen_.insert(trimmed);
    result_.append(trimmed);
  }
  // Moves the list out, so it is the last call on an admitter.
  QStringList take() { return std::move(result_); }

 private:
  QSet<QString> seen_;
  QStringList result_;
};

// Path-component helpers with the usual rules: trailing slashes do not make a
// component, and the root stays "/".
QString withoutTrailingSlashes(const QString& path) {
  QString p = path;
  while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
  return p;
}

QString lastComponent(const QString& path) {
  const QString p = withoutTrailingSlashes(path);
  if (p == QLatin1String("/")) return p;
  return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

QString withoutLastComponent(const QString& path) {
  const QString p = withoutTrailingSlashes(path);
  const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
  // A lone name such as "bin" and the root itself have no parent, which gives an empty string;
  // "/usr" gives "/".
  if (slash < 0 || p == QLatin1String("/")) return QString();
  if (slash == 0) return QStringLiteral("/");
  return p.left(slash);
}

QString joinComponent(const QString& base, const QString& name) {
  if (base.isEmpty()) return name;
  if (base.endsWith(QLatin1Char('/'))) return base + name;
  return base + QLatin1Char('/') + name;
}

bool nameMatches(const QString& pattern, const QString& name) {
  if (pattern == QLatin1String("*")) return true;
  if (pattern.contains(QLatin1Char('*')) || pattern.contains(QLatin1Char('?'))) {
    // Escaping first makes dots and other special characters literal; the escaped wildcards are
    // then turned back into regex ones. "v*.1" becomes "v\*\.1" and then "v.*\.1".
    QString expression = QRegularExpression::escape(pattern);
    expression.replace(QLatin1String("\\*"), QLatin1String(".*"));
    expression.replace(QLatin1String("\\?"), QLatin1String("."));
    return makeRegex(QLatin1Char('^') + expression + QLatin1Char('$')).match(name).hasMatch();
  }
  return pattern == name;
}

}  // namespace

QString currentProcessPATH() { return qEnvironmentVariable("PATH"); }

QStringList searchPathDirectories(const QString& searchPath, const QString& home) {
  Admitter admitter;
  for (const QString& piece : searchPath.split(QLatin1Char(':')))
    admitter.admit(expandHome(piece, home));
  for (const QString& entry : defaultDirectories()) admitter.admit(expandHome(entry, home));
  for (const QString& path : expandGlobPathEntry(expandHome(kNvmEntry, home))) admitter.admit(path);
  return admitter.take();
}

QStringList expandGlobPathEntry(const QString& entry) {
  if (!entry.contains(QLatin1Char('*'))) return {entry};
  const QString parent = withoutLastComponent(entry);
  const QString pattern = lastComponent(parent);
  const QString base = withoutLastComponent(parent);
  const QString suffix = lastComponent(entry);
  // QDir takes an empty path as the current directory, which must not be listed here.
  if (base.isEmpty()) return {};
  const QDir folder(base);
  if (!folder.exists() || !QFileInfo(base).isReadable()) return {};
  const QStringList names =
      folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::Unsorted);
  QStringList result;
  for (const QString& name : names) {
    if (!nameMatches(pattern, name)) continue;
    const QString path = joinComponent(joinComponent(base, name), suffix);
    if (QFileInfo::exists(path)) result.append(path);
  }
  return result;
}

bool isExecutableFile(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  struct stat st {};
  // The regular-file test is needed because folders usually carry the execute bit too and would
  // pass access().
  if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::access(native.constData(), X_OK) == 0;
}

std::optional<QString> resolveExecutable(const QString& command, const QString& searchPath,
                                         const QString& home) {
  const QString name = command.trimmed();
  if (name.isEmpty()) return std::nullopt;
  // As in a shell, a name with a slash bypasses the search; it is checked as given, without
  // expanding "~".
  if (name.contains(QLatin1Char('/'))) {
    if (isExecutableFile(name)) return name;
    return std::nullopt;
  }
  for (const QString& directory : searchPathDirectories(searchPath, home)) {
    const QString candidate = joinComponent(directory, name);
    if (isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace korvantis
