#pragma once
// A thin reader over one folder's entries, as the file system yields them.
// Hidden entries (names beginning with a dot, which includes "." and "..")
// are left out. Symbolic links are never folders here. Paths are in the
// file system's own encoding (QFile::encodeName).
#include <QByteArray>

#include <dirent.h>

namespace korvantis {

class DirectoryReader {
 public:
  struct Entry {
    QByteArray name;
    // False for files, links, and entries whose kind cannot be read.
    bool isFolder = false;
  };

  explicit DirectoryReader(const QByteArray& nativePath);
  ~DirectoryReader();
  DirectoryReader(const DirectoryReader&) = delete;
  DirectoryReader& operator=(const DirectoryReader&) = delete;

  // False when the folder cannot be listed.
  bool isOpen() const { return dir_ != nullptr; }
  // The next visible entry; false at the end (or when not open).
  bool next(Entry& entry);

 private:
  DIR* dir_ = nullptr;
};

// Something exists at the path (links followed, as a plain existence test).
bool nativePathExists(const QByteArray& nativePath);

}  // namespace korvantis
