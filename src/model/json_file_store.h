#pragma once
// One JSON file holding one value. The owner supplies the encoding and
// decoding; nothing is cached: every load reads the file, every save writes
// it whole and atomically. Not locked: the owner serialises its calls.
#include "base/files.h"

#include <QFile>
#include <QFileInfo>
#include <functional>
#include <optional>

namespace korvantis {

template <typename T>
class JSONFileStore {
 public:
  using Encoder = std::function<QByteArray(const T&)>;
  using Decoder = std::function<std::optional<T>(const QByteArray&)>;

  JSONFileStore(QString fileURL, Encoder encoder, Decoder decoder)
      : fileURL_(std::move(fileURL)), encoder_(std::move(encoder)), decoder_(std::move(decoder)) {}

  const QString& fileURL() const { return fileURL_; }

  // Creates the missing folders, encodes and writes atomically. On failure
  // returns false with the reason in *error; the old file stays as it was.
  bool save(const T& value, QString* error = nullptr) const {
    return writeFileAtomically(fileURL_, encoder_(value), error);
  }

  // The decoded value, or absent when the file is missing, unreadable or does
  // not decode. A file that exists but does not decode is moved aside so
  // that the owner's next save cannot destroy it.
  std::optional<T> load() const {
    QFile file(fileURL_);
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
      file.close();
      moveAsideUnreadable(fileURL_);
      return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    std::optional<T> value = decoder_(bytes);
    if (!value) moveAsideUnreadable(fileURL_);
    return value;
  }

 private:
  QString fileURL_;
  Encoder encoder_;
  Decoder decoder_;
};

}  // namespace korvantis
