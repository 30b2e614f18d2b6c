/*
 * Reads a folder through one directory stream that the constructor opens, next() advances and the
 * destructor closes. A failed open leaves the stream null, so next() ends at once.
 */
#include "directory_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvantis {

DirectoryReader::DirectoryReader(const QByteArray& nativePath)
    : dir_(::opendir(nativePath.constData())) {}

DirectoryReader::~DirectoryReader() {
  if (dir_) ::closedir(dir_);
}

bool DirectoryReader::next(Entry& entry) {
  if (!dir_) return false;
  while (const dirent* item = ::readdir(dir_)) {
    if (item->d_name[0] == '.') continue;
    entry.name = QByteArray(item->d_name);
    // Some file systems do not report the kind with the name; then the entry itself is looked at,
    // and a failed look counts as no folder.
    if (item->d_type == DT_UNKNOWN) {
      struct stat st {};
      entry.isFolder = ::fstatat(::dirfd(dir_), item->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISDIR(st.st_mode);
    } else {
      entry.isFolder = item->d_type == DT_DIR;
    }
    return true;
  }
  return false;
}

bool nativePathExists(const QByteArray& nativePath) {
  struct stat st {};
  return ::stat(nativePath.constData(), &st) == 0;
}

}  // namespace korvantis
