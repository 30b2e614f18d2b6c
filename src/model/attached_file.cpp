/*
 * Turns an attachment into JSON and back, words its size for display and hashes it. toJson and
 * fromJson are thin entries over write and read, so a field added to the record has to go into
 * both of those.
 */
#include "attached_file.h"

#include "base/ids.h"
#include "base/json.h"
#include "model/json_records.h"

#include <QHashFunctions>

namespace korvantis {

using namespace Qt::StringLiterals;

// Whole KB are cut, not rounded: 1536 gives "1 KB" and 1048575 gives "1023 KB". From 1048576 on
// one decimal is kept, so 1572864 gives "1.5 MB".
QString AttachedFile::formattedSize() const {
  if (size <= 1023) return QString::number(size) + QStringLiteral(" B");
  if ((size >> 20) == 0) return QString::number(size / 1024) + QStringLiteral(" KB");
  return QString::asprintf("%.1f MB", double(size) / 1048576.0);
}

QJsonObject AttachedFile::toJson() const { return JsonWriter::recordJson(*this); }

std::optional<AttachedFile> AttachedFile::fromJson(const QJsonObject& object, QString* error) {
  JsonReader r(object);
  return read(r, error);
}

// Written in the order of the keys, as the compact text has them.
void AttachedFile::write(JsonWriter& w) const {
  if (content) w.string("content"_L1, *content);
  w.uuid("id"_L1, id);
  if (imagePath) w.string("imagePath"_L1, *imagePath);
  w.string("name"_L1, name);
  w.number("size"_L1, double(size));
}

std::optional<AttachedFile> AttachedFile::read(JsonReader& r, QString* error) {
  AttachedFile f;
  f.id = r.uuid(QStringLiteral("id"));
  f.name = r.string(QStringLiteral("name"));
  f.size = r.integer(QStringLiteral("size"));
  f.content = r.optString(QStringLiteral("content"));
  f.imagePath = r.optString(QStringLiteral("imagePath"));
  return readerResult(r, std::move(f), error);
}

// Absent content hashes like empty content though the two compare unequal; that costs a collision
// at most, and equal files still hash alike.
size_t qHash(const AttachedFile& f, size_t seed) {
  return qHashMulti(seed, f.id, f.name, f.size, f.content.value_or(QString()),
                    f.imageData.value_or(QByteArray()), f.imagePath.value_or(QString()));
}

}  // namespace korvantis
