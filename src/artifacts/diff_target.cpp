// Where on disk a parsed diff is meant to go; kept apart from the parsing,
// which touches no file.
#include "diff_parser.h"

#include "auto_diff_service.h"
#include "user_files.h"

#include "base/paths.h"

namespace korvantis {

namespace DiffParser {

QString resolveTargetURL(const ParsedDiff& diff) {
  const QString path = diff.targetPath();
  if (!isSafeRelativePath(path)) return QString();
  const QString home = homeFolder();
  const QStringList folders = {home, home + QStringLiteral("/Documents"),
                               home + QStringLiteral("/Developer")};
  for (const QString& folder : folders) {
    const QString found = resolveInside(folder, path);
    if (!found.isEmpty()) return found;
  }
  return AutoDiffService::resolveFileURL(diff.filename);
}

}  // namespace DiffParser

}  // namespace korvantis
