#pragma once
// One JSON file holding one value. The owner supplies the encoding and
// decoding; nothing is cached: every load reads the file, every save writes
// it whole and atomically. Not locked: the owner serialises its calls.
#include "base/files.h"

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
  // The first save of a store that has not loaded checks the file there
  // first: one that does not read is moved aside rather than replaced.
  bool save(const T& value, QString* error = nullptr) const {
    if (!checked_) load();
    return writeFileAtomically(fileURL_, encoder_(value), error);
  }

  // The decoded value, or absent when the file is missing, unreadable or does
  // not decode. Only a regular file is read. Anything else found there (a
  // file that does not decode, a folder, a named pipe) is moved aside so that
  // the owner's next save cannot destroy it.
  std::optional<T> load() const {
    checked_ = true;
    QByteArray bytes;
    const StoredFileState state = readStoredFile(fileURL_, &bytes);
    if (state == StoredFileState::missing) return std::nullopt;
    std::optional<T> value;
    if (state == StoredFileState::read) value = decoder_(bytes);
    if (!value) moveAsideUnreadable(fileURL_);
    return value;
  }

 private:
  QString fileURL_;
  Encoder encoder_;
  Decoder decoder_;
  mutable bool checked_ = false;  // a load has looked at the file
};

}  // namespace korvantis
