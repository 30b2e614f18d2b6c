#include "user_files.h"

#include "base/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace korvantis {

bool isSafeRelativePath(const QString& path) {
  if (path.isEmpty() || path.startsWith(QLatin1Char('/'))) return false;
  const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (parts.isEmpty()) return false;
  for (const QString& part : parts) {
    if (part == QLatin1String(".")) continue;
    if (part.startsWith(QLatin1Char('.'))) return false;  // "..", ".ssh", ".env"
  }
  return true;
}

bool isInsideFolder(const QString& path, const QString& folder) {
  if (folder.isEmpty()) return false;
  if (path == folder) return true;
  const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
  return path.startsWith(prefix);
}

bool isVisiblyInsideFolder(const QString& path, const QString& root) {
  if (path == root || !isInsideFolder(path, root)) return false;
  return isSafeRelativePath(path.mid(root.size() + (root.endsWith(QLatin1Char('/')) ? 0 : 1)));
}

QString resolveInside(const QString& folder, const QString& relative) {
  if (!isSafeRelativePath(relative)) return QString();
  const QString root = QFileInfo(folder).canonicalFilePath();
  if (root.isEmpty()) return QString();
  const QString canonical = QFileInfo(folder + QLatin1Char('/') + relative).canonicalFilePath();
  if (canonical.isEmpty() || !isVisiblyInsideFolder(canonical, root)) return QString();
  return canonical;
}

std::optional<QString> readUserTextFile(const QString& path, QString* error) {
  auto fail = [&](const QString& why) -> std::optional<QString> {
    if (error) *error = why;
    return std::nullopt;
  };
  const QFileInfo info(path);
  if (!info.exists()) return fail(QStringLiteral("No such file"));
  if (!info.isFile()) return fail(QStringLiteral("Not a regular file"));
  if (info.size() > kMaxUserTextFileBytes) return fail(QStringLiteral("File is larger than 5 MB"));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString());
  // Read at most one byte past the limit, in case the file grew meanwhile.
  const QByteArray bytes = file.read(kMaxUserTextFileBytes + 1);
  if (bytes.size() > kMaxUserTextFileBytes) return fail(QStringLiteral("File is larger than 5 MB"));
  // A byte order mark stays in the text, so that the text written back
  // keeps it.
  QStringDecoder decoder(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return fail(QStringLiteral("File is not UTF-8 text"));
  return text;
}

bool writeUserFile(const QString& path, const QByteArray& bytes, AppLanguage language,
                   QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  const QFileInfo info(path);
  if (info.isDir())
    return fail(
        bilingual(language, QStringLiteral("%1 is a folder"), QStringLiteral("%1 — это папка"))
            .arg(info.fileName()));
  if (info.exists()) {
    // The permission bits, not access(): a read-only file stays read-only
    // also for a user whom the system would let write.
    const auto writeBits = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    if (!(info.permissions() & writeBits) || !info.isWritable())
      return fail(bilingual(language, QStringLiteral("%1 is read-only"),
                            QStringLiteral("%1 доступен только для чтения"))
                      .arg(info.fileName()));
  }
  QString why;
  if (!writeFileAtomically(path, bytes, &why, AtomicFileWriter::Kind::userFile)) return fail(why);
  return true;
}

}  // namespace korvantis
