#pragma once
// One JSON file holding one value. The owner supplies the encoding and
// decoding; nothing is cached: every load reads the file, every save writes
// it whole and atomically. Not locked: the owner serialises its calls.
#include "base/files.h"
#include "model/store_reports.h"

#include <functional>
#include <optional>

namespace korvantis {

template <typename T>
class JSONFileStore {
 public:
  using Encoder = std::function<QByteArray(const T&)>;
  using Decoder = std::function<std::optional<T>(const QByteArray&)>;
  // Decodes what can be read of a list or a map: the entries that do not
  // decode are left out and counted in *leftOut. Absent when nothing of the
  // file can be used.
  using EntryDecoder = std::function<std::optional<T>(const QByteArray&, int* leftOut)>;

  JSONFileStore(QString fileURL, Encoder encoder, Decoder decoder)
      : JSONFileStore(std::move(fileURL), std::move(encoder),
                      EntryDecoder([decoder = std::move(decoder)](const QByteArray& bytes, int*) {
                        return decoder(bytes);
                      })) {}
  JSONFileStore(QString fileURL, Encoder encoder, EntryDecoder decoder)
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
  // the owner's next save cannot destroy it. A file of which only some
  // entries decode gives those: the file as it was is kept aside whole, and
  // the entries read are written back in its place. Either is reported.
  std::optional<T> load() const {
    checked_ = true;
    QByteArray bytes;
    const StoredFileState state = readStoredFile(fileURL_, &bytes);
    if (state == StoredFileState::missing) return std::nullopt;
    std::optional<T> value;
    int leftOut = 0;
    if (state == StoredFileState::read) value = decoder_(bytes, &leftOut);
    if (!value) {
      StoreReports::shared().fileSetAside({fileURL_, moveAsideUnreadable(fileURL_), -1});
      return value;
    }
    if (leftOut > 0) keepAsideAndRewrite(bytes, *value);
    return value;
  }

 private:
  // The entries that decode replace the file, once the file as it was is
  // kept aside (when it cannot be kept, the file stays as it is).
  void keepAsideAndRewrite(const QByteArray& bytes, const T& value) const {
    const QString keptAs = keepCopyAside(fileURL_, bytes);
    const QByteArray entries = keptAs.isEmpty() ? QByteArray() : encoder_(value);
    if (!entries.isEmpty()) writeFileAtomically(fileURL_, entries);
    StoreReports::shared().fileSetAside({fileURL_, keptAs, int(entryCount(value))});
  }
  static qsizetype entryCount(const T& value) {
    if constexpr (requires { value.size(); })
      return value.size();
    else
      return 0;
  }

  QString fileURL_;
  Encoder encoder_;
  EntryDecoder decoder_;
  mutable bool checked_ = false;  // a load has looked at the file
};

}  // namespace korvantis
