// The property-list reader on arbitrary bytes, in its XML and binary forms.
// The first input byte gives the length of the key looked up, the key's
// bytes follow, and the rest is the file.
// fuzz-sources: preview/info_plist.cpp
#include "preview/info_plist.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t keyLength = data[0] < size - 1 ? data[0] : size - 1;
  const QString key = QString::fromLatin1(reinterpret_cast<const char*>(data + 1), qsizetype(keyLength));
  const size_t start = 1 + keyLength;
  const QByteArray file =
      QByteArray::fromRawData(reinterpret_cast<const char*>(data + start), qsizetype(size - start));
  const std::optional<QString> text = korvantis::propertyListText(file, key);
  // Touch the text, so that a bad one shows.
  volatile qsizetype length = text ? text->size() : 0;
  (void)length;
  return 0;
}
