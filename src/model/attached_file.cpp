#include "attached_file.h"

#include "base/ids.h"
#include "base/json.h"
#include "model/json_records.h"

#include <QHashFunctions>

namespace korvantis {

QString AttachedFile::formattedSize() const {
  if (size <= 1023) return QString::number(size) + QStringLiteral(" B");
  if ((size >> 20) == 0) return QString::number(size / 1024) + QStringLiteral(" KB");
  return QString::asprintf("%.1f MB", double(size) / 1048576.0);
}

QJsonObject AttachedFile::toJson() const {
  QJsonObject o{{QStringLiteral("id"), uuidText(id)},
                {QStringLiteral("name"), name},
                {QStringLiteral("size"), double(size)}};
  if (content) o.insert(QStringLiteral("content"), *content);
  if (imagePath) o.insert(QStringLiteral("imagePath"), *imagePath);
  return o;
}

std::optional<AttachedFile> AttachedFile::fromJson(const QJsonObject& object, QString* error) {
  JsonReader r(object);
  AttachedFile f;
  f.id = r.uuid(QStringLiteral("id"));
  f.name = r.string(QStringLiteral("name"));
  f.size = r.integer(QStringLiteral("size"));
  f.content = r.optString(QStringLiteral("content"));
  f.imagePath = r.optString(QStringLiteral("imagePath"));
  return readerResult(r, std::move(f), error);
}

size_t qHash(const AttachedFile& f, size_t seed) {
  return qHashMulti(seed, f.id, f.name, f.size, f.content.value_or(QString()),
                    f.imageData.value_or(QByteArray()), f.imagePath.value_or(QString()));
}

}  // namespace korvantis
