/*
 * Walks the search roots for folders that hold ".git", labels each by the first marker file it
 * contains, sorts the list by name and writes it to the cache. One scan state is passed through
 * all roots, so a path is recorded only once. Loading reads the cache alone and never touches the
 * project folders, so its entries may be out of date until the next detection. Encoding and
 * decoding are the two halves of the cache format and have to change together.
 */
#include "project_detection.h"

#include "base/ids.h"
#include "base/json.h"
#include "base/paths.h"
#include "model/app_support.h"
#include "model/json_file_store.h"
#include "process/directory_reader.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <numeric>

namespace korvantis {

namespace {

const QString kCacheFileName = QStringLiteral("detected_projects.json");

// Entries this many levels below a root are neither examined nor entered.
constexpr int kMaxDepth = 4;

// `paths` holds the path of each project in `found` for a quick duplicate test, so the two are
// always extended together. `markers` is filled before the first folder is scanned.
struct Scan {
  QList<DetectedProject> found;
  QSet<QString> paths;
  QList<QPair<QByteArray, QString>> markers;  // native file name, kind
};

// The first marker present wins, so the order of the list decides: a folder with both
// "package.json" and "Cargo.toml" is "Node.js". A project without a marker is "Git".
QString kindOf(const QByteArray& folder, const Scan& scan) {
  for (const auto& [marker, kind] : scan.markers) {
    if (nativePathExists(folder + '/' + marker)) return kind;
  }
  return QStringLiteral("Git");
}

// Walks one folder whose entries lie at `folderDepth + 1` below the root.
void scanFolder(const QByteArray& folder, int folderDepth, Scan& scan) {
  const int depth = folderDepth + 1;
  // The roots are scanned with folderDepth 0, so entries on levels 1 to 3 are examined:
  // "Documents/a/b/c" can be found, "Documents/a/b/c/d" cannot.
  if (depth >= kMaxDepth) return;
  DirectoryReader reader(folder);
  DirectoryReader::Entry entry;
  while (reader.next(entry)) {
    if (!entry.isFolder) continue;
    const QByteArray path = folder + '/' + entry.name;
    if (nativePathExists(path + "/.git")) {
      const QString text = QFile::decodeName(path);
      if (!scan.paths.contains(text)) {
        scan.paths.insert(text);
        scan.found.append(
            DetectedProject{newUuid(), QFile::decodeName(entry.name), text, kindOf(path, scan)});
      }
      continue;  // nothing inside a project is examined
    }
    // Comes after the ".git" test, so a package folder that is itself a repository is still
    // listed; otherwise its contents are not searched.
    if (isPackageFolderName(QFile::decodeName(entry.name))) continue;
    scanFolder(path, depth, scan);
  }
}

// Compares by code point. QString's own order goes by UTF-16 units, which would put characters
// above U+FFFF, stored as surrogates from D800 on, before those from U+E000 to U+FFFF.
QList<uint> sortKey(const DetectedProject& project) { return project.name.toLower().toUcs4(); }

JSONFileStore<QList<DetectedProject>> cacheStore() {
  return JSONFileStore<QList<DetectedProject>>(appSupportFileURL(kCacheFileName),
                                               encodeDetectedProjects, decodeDetectedProjects);
}

}  // namespace

QJsonObject DetectedProject::toJson() const {
  return QJsonObject{
      {QStringLiteral("id"), uuidText(id)},
      {QStringLiteral("name"), name},
      {QStringLiteral("path"), QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)},
      {QStringLiteral("kind"), kind},
  };
}

std::optional<DetectedProject> DetectedProject::fromJson(const QJsonObject& object) {
  JsonReader reader(object);
  DetectedProject project;
  project.id = reader.uuid(QStringLiteral("id"));
  project.name = reader.string(QStringLiteral("name"));
  const QString url = reader.string(QStringLiteral("path"));
  project.kind = reader.string(QStringLiteral("kind"));
  if (!reader.ok()) return std::nullopt;
  const QUrl parsed(url, QUrl::StrictMode);
  // A bare path such as "/home/u/app" parses as a valid URL but has no "file" scheme, so the
  // record is refused.
  if (!parsed.isValid() || !parsed.isLocalFile()) return std::nullopt;
  project.path = parsed.toLocalFile();
  return project;
}

// Covers the same four fields as the comparison, so equal projects hash alike. As the id is new
// for every detection, the same folder found by two scans counts as two different values.
size_t qHash(const DetectedProject& project, size_t seed) {
  return qHashMulti(seed, project.id, project.name, project.path, project.kind);
}

const QList<QPair<QString, QString>>& projectKindMarkers() {
  static const QList<QPair<QString, QString>> markers{
      {QStringLiteral("Package.swift"), QStringLiteral("Swift")},
      {QStringLiteral("project.yml"), QStringLiteral("XcodeGen")},
      {QStringLiteral("package.json"), QStringLiteral("Node.js")},
      {QStringLiteral("Cargo.toml"), QStringLiteral("Rust")},
      {QStringLiteral("go.mod"), QStringLiteral("Go")},
      {QStringLiteral("requirements.txt"), QStringLiteral("Python")},
      {QStringLiteral("pyproject.toml"), QStringLiteral("Python")},
      {QStringLiteral("Gemfile"), QStringLiteral("Ruby")},
      {QStringLiteral("pom.xml"), QStringLiteral("Java/Maven")},
      {QStringLiteral("build.gradle"), QStringLiteral("Kotlin/Gradle")},
  };
  return markers;
}

const QStringList& projectSearchRootNames() {
  static const QStringList roots{QStringLiteral("Documents"), QStringLiteral("Developer"),
                                 QStringLiteral("Projects"), QStringLiteral("Desktop")};
  return roots;
}

const QStringList& packageFolderExtensions() {
  static const QStringList extensions{
      QStringLiteral("app"),        QStringLiteral("bundle"),    QStringLiteral("framework"),
      QStringLiteral("plugin"),     QStringLiteral("xcodeproj"), QStringLiteral("xcworkspace"),
      QStringLiteral("playground"),
  };
  return extensions;
}

bool isPackageFolderName(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // A name that starts with its only dot (".app") or ends with a dot ("Foo.") has no extension.
  // Only the last one counts: "a.tar.app" is a package, "a.app.old" is not.
  if (dot <= 0 || dot == name.size() - 1) return false;
  const QStringView extension = QStringView(name).mid(dot + 1);
  return std::any_of(
      packageFolderExtensions().cbegin(), packageFolderExtensions().cend(),
      [&](const QString& known) { return extension.compare(known, Qt::CaseInsensitive) == 0; });
}

QList<DetectedProject> detectProjects() {
  Scan scan;
  for (const auto& [marker, kind] : projectKindMarkers())
    scan.markers.append({QFile::encodeName(marker), kind});
  const QByteArray home = QFile::encodeName(homeFolder());
  for (const QString& rootName : projectSearchRootNames()) {
    const QByteArray root = home + '/' + QFile::encodeName(rootName);
    if (!nativePathExists(root)) continue;
    scanFolder(root, 0, scan);
  }
  // The keys are computed once per project instead of in every comparison, and indices are sorted
  // in place of the records. For "web", "Api", "tools" the order becomes 1, 2, 0.
  QList<QList<uint>> keys;
  keys.reserve(scan.found.size());
  for (const DetectedProject& project : scan.found) keys.append(sortKey(project));
  QList<qsizetype> order(scan.found.size());
  std::iota(order.begin(), order.end(), 0);
  // Stable, so projects whose lower-case names are equal stay in the order in which the scan met
  // them.
  std::stable_sort(order.begin(), order.end(),
                   [&](qsizetype a, qsizetype b) { return keys[a] < keys[b]; });
  QList<DetectedProject> sorted;
  sorted.reserve(order.size());
  for (qsizetype index : order) sorted.append(scan.found[index]);
  saveDetectedProjects(sorted);
  return sorted;
}

void saveDetectedProjects(const QList<DetectedProject>& projects) { cacheStore().save(projects); }

QList<DetectedProject> loadDetectedProjects() {
  return cacheStore().load().value_or(QList<DetectedProject>{});
}

QByteArray encodeDetectedProjects(const QList<DetectedProject>& projects) {
  QJsonArray array;
  for (const DetectedProject& project : projects) array.append(project.toJson());
  // QJsonObject keeps its keys sorted. A "/" can only occur inside strings,
  // so escaping every one keeps the text valid.
  return QJsonDocument(array).toJson(QJsonDocument::Compact).replace("/", "\\/");
}

// All or nothing: a single bad record rejects the whole list, which loadDetectedProjects() then
// turns into an empty one. An empty array is valid and gives an empty list.
std::optional<QList<DetectedProject>> decodeDetectedProjects(const QByteArray& bytes) {
  const std::optional<QJsonArray> array = parseJsonArray(bytes);
  if (!array) return std::nullopt;
  QList<DetectedProject> projects;
  projects.reserve(array->size());
  for (const QJsonValue& value : *array) {
    if (!value.isObject()) return std::nullopt;
    std::optional<DetectedProject> project = DetectedProject::fromJson(value.toObject());
    if (!project) return std::nullopt;
    projects.append(std::move(*project));
  }
  return projects;
}

}  // namespace korvantis
