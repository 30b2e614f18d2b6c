#pragma once
// A file or image attached to a message or to the draft. Image bytes live
// only in memory; a saved image survives through the file named by imagePath.
#include "base/json.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace korvantis {

struct AttachedFile {
  QUuid id;
  QString name;
  qint64 size = 0;
  std::optional<QString> content;
  std::optional<QByteArray> imageData;  // never written
  std::optional<QString> imagePath;

  bool operator==(const AttachedFile& other) const = default;

  // "512 B", "1 KB", "1.0 MB".
  QString formattedSize() const;

  QJsonObject toJson() const;
  static std::optional<AttachedFile> fromJson(const QJsonObject& object, QString* error = nullptr);
  // The fields, written and read by the one description both of the above use.
  void write(JsonWriter& writer) const;
  static std::optional<AttachedFile> read(JsonReader& reader, QString* error = nullptr);
};

size_t qHash(const AttachedFile& file, size_t seed = 0);

}  // namespace korvantis
