#pragma once
// A folder held open by its descriptor, beneath which paths are resolved on
// descriptors rather than names: every folder on the way is opened in the
// one before without following a link, links are read from what was opened
// and followed only while they stay beneath the folder, and ".." goes back
// to a folder already held. A folder on the way that is swapped for a link
// after it was looked at cannot lead a path out: what was opened is what
// the caller then works on.
#include "base/file_descriptor.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace korvantis {

class ConfinedFolder {
 public:
  // As many links as one path may pass through, as the system allows.
  static constexpr int kMaxLinks = 40;

  // Opens the folder at `physicalPath` (absolute, its links resolved): each
  // of its folders is opened in the one before without following a link,
  // so that the descriptor is the folder that the text names. Empty, with
  // the reason in *error, when that fails.
  static std::optional<ConfinedFolder> open(const QString& physicalPath, int* error = nullptr);

  const QString& path() const { return path_; }
  int descriptor() const { return fd_.get(); }

  // The names that lead from this folder to `absolute` when its text starts
  // with this folder's path, name for name; empty otherwise.
  std::optional<QStringList> namesBeneath(const QString& absolute) const;
  // This folder's path followed by the names.
  QString pathOf(const QStringList& names) const;

  enum class Outcome {
    reached,  // `node` is what the path names
    missing,  // the last name is not there; `folder` would hold it
    outside,  // a link or ".." leads out of this folder
    failed,   // a name on the way cannot be looked up (`error`)
  };
  struct Place {
    Outcome outcome = Outcome::failed;
    int error = 0;
    // The path beneath this folder as it was reached: links replaced by
    // where they lead, ".." taken back, the part past a missing name as
    // the text reads.
    QStringList names;
    // Opened without access (O_PATH): what the path names, never a link.
    FileDescriptor node;
    // The folder that holds the last name, and that name; none for this
    // folder itself.
    FileDescriptor folder;
    QByteArray name;
  };
  enum class Folders { existing, make };

  // Follows `names` from this folder. With Folders::make, folders missing on
  // the way to the last name are made (mkdirat), each beneath this folder.
  Place resolve(QStringList names, Folders folders = Folders::existing) const;

 private:
  ConfinedFolder(QString path, FileDescriptor fd) : path_(std::move(path)), fd_(std::move(fd)) {}

  QString path_;
  QStringList pathNames_;
  FileDescriptor fd_;
};

}  // namespace korvantis
