#pragma once
// Finds the user's projects: folders under version control (holding ".git")
// a few levels below four well-known folders of the home folder, labelled by
// their build or package file, sorted by name, and cached in
// "detected_projects.json" so that the list is there at the next start.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace korvantis {

struct DetectedProject {
  QUuid id;      // new for every detection
  QString name;  // the folder's own name
  QString path;  // the project folder, absolute (stored as a file URL)
  QString kind;  // a kind of projectKindMarkers(), or "Git"

  bool operator==(const DetectedProject& other) const = default;

  QJsonObject toJson() const;
  // Absent when a key is missing or a value is not of its form.
  static std::optional<DetectedProject> fromJson(const QJsonObject& object);
};

size_t qHash(const DetectedProject& project, size_t seed = 0);

// Marker file and kind, in the order they are consulted.
const QList<QPair<QString, QString>>& projectKindMarkers();

// The search roots below the home folder, in scan order.
const QStringList& projectSearchRootNames();

// Folders treated as a single file ("Foo.app", "Bar.xcodeproj"): examined,
// never entered. Compared by extension, without regard to case.
const QStringList& packageFolderExtensions();
bool isPackageFolderName(const QString& name);

// Scans the search roots, saves the result (saveDetectedProjects) and
// returns it sorted by lower-case name. Never fails; blocks on the file
// system, so call it off the main thread.
QList<DetectedProject> detectProjects();

// Writes the list to "detected_projects.json" atomically; failures are
// swallowed (the previous file stays).
void saveDetectedProjects(const QList<DetectedProject>& projects);

// The cached list; empty when the file is missing or does not decode.
QList<DetectedProject> loadDetectedProjects();

// The file form: one compact JSON array, keys sorted, slashes escaped.
QByteArray encodeDetectedProjects(const QList<DetectedProject>& projects);
// Absent when the bytes are not an array of complete records.
std::optional<QList<DetectedProject>> decodeDetectedProjects(const QByteArray& bytes);

}  // namespace korvantis
