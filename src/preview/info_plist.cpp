#include "info_plist.h"

#include <QFile>
#include <QXmlStreamReader>

namespace korvantis {

namespace {

// Reads the top-level dictionary of an XML property list.
std::optional<QString> xmlText(const QByteArray& data, const QString& key) {
  QXmlStreamReader xml(data);
  int depth = 0;          // element depth; <plist> is 1, its <dict> 2
  bool inTopDict = false;
  bool keyMatched = false;
  while (!xml.atEnd()) {
    const QXmlStreamReader::TokenType token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      ++depth;
      const QStringView name = xml.name();
      if (depth == 1 && name != u"plist") return std::nullopt;
      if (depth == 2) {
        if (name != u"dict") return std::nullopt;
        inTopDict = true;
        continue;
      }
      if (!inTopDict || depth != 3) continue;
      if (name == u"key") {
        const QString text = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        --depth;  // readElementText consumed the end element
        keyMatched = text == key;
        continue;
      }
      if (keyMatched) {
        if (name != u"string") return std::nullopt;
        return xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
      }
    } else if (token == QXmlStreamReader::EndElement) {
      --depth;
      if (depth == 1 && inTopDict) return std::nullopt;
    }
  }
  return std::nullopt;
}

// Whether [start, start + length) lies inside [0, end), without overflow.
bool inside(quint64 start, quint64 length, quint64 end) { return start <= end && length <= end - start; }

// Reads the binary form: trailer, offset table, then the objects. Every
// position and length comes from the file, so each is checked against the
// data before it is used, in arithmetic that cannot wrap.
class BinaryPlist {
 public:
  explicit BinaryPlist(const QByteArray& data) : data_(data), size_(quint64(data.size())) {}

  std::optional<QString> text(const QString& key) {
    constexpr quint64 kHeader = 8;
    constexpr quint64 kTrailer = 32;
    if (size_ < kHeader + kTrailer || !data_.startsWith("bplist0")) return std::nullopt;
    const quint64 trailer = size_ - kTrailer;
    offsetSize_ = byte(trailer + 6);
    refSize_ = byte(trailer + 7);
    objectCount_ = readUInt(trailer + 8, 8);
    const quint64 top = readUInt(trailer + 16, 8);
    offsetTable_ = readUInt(trailer + 24, 8);
    quint64 tableBytes = 0;
    if (!ok_ || offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8 || top >= objectCount_ ||
        offsetTable_ < kHeader || __builtin_mul_overflow(objectCount_, quint64(offsetSize_), &tableBytes) ||
        !inside(offsetTable_, tableBytes, trailer))
      return std::nullopt;
    const std::optional<quint64> dict = objectOffset(top);
    if (!dict) return std::nullopt;
    const quint8 marker = byte(*dict);
    if (!ok_ || (marker >> 4) != 0xD) return std::nullopt;
    quint64 position = *dict + 1;
    const std::optional<quint64> count = length(marker, position);
    // Keys, then values: two references per entry.
    if (!count || *count > objectCount_ || !inside(position, *count * 2 * quint64(refSize_), offsetTable_))
      return std::nullopt;
    for (quint64 i = 0; i < *count; ++i) {
      const quint64 keyRef = readUInt(position + i * refSize_, refSize_);
      const std::optional<QString> keyText = stringObject(keyRef);
      if (!ok_) return std::nullopt;
      if (keyText && *keyText == key) {
        const quint64 valueRef = readUInt(position + (*count + i) * refSize_, refSize_);
        if (!ok_) return std::nullopt;
        return stringObject(valueRef);
      }
    }
    return std::nullopt;
  }

 private:
  quint8 byte(quint64 at) {
    if (at >= size_) {
      ok_ = false;
      return 0;
    }
    return quint8(data_.at(qsizetype(at)));
  }

  // A big-endian unsigned integer of `size` bytes (at most 8) at `at`.
  quint64 readUInt(quint64 at, int size) {
    if (!inside(at, quint64(size), size_)) {
      ok_ = false;
      return 0;
    }
    quint64 value = 0;
    for (int i = 0; i < size; ++i) value = (value << 8) | quint8(data_.at(qsizetype(at) + i));
    return value;
  }

  // Where object `ref` starts: after the header, before the offset table.
  std::optional<quint64> objectOffset(quint64 ref) {
    if (ref >= objectCount_) return std::nullopt;
    // Inside the table, which was checked to fit before the trailer.
    const quint64 offset = readUInt(offsetTable_ + ref * offsetSize_, offsetSize_);
    if (!ok_ || offset < 8 || offset >= offsetTable_) return std::nullopt;
    return offset;
  }

  // The element count of a marker: its low nibble, or an integer object
  // after it when the nibble is 0xF. Moves `position` past it.
  std::optional<quint64> length(quint8 marker, quint64& position) {
    const quint8 low = marker & 0x0F;
    if (low != 0x0F) return low;
    const quint8 intMarker = byte(position);
    if (!ok_ || (intMarker >> 4) != 0x1 || (intMarker & 0x0F) > 3) return std::nullopt;
    const int size = 1 << (intMarker & 0x0F);
    const quint64 value = readUInt(position + 1, size);
    if (!ok_) return std::nullopt;
    position += 1 + quint64(size);
    return value;
  }

  std::optional<QString> stringObject(quint64 ref) {
    const std::optional<quint64> at = objectOffset(ref);
    if (!at) return std::nullopt;
    const quint8 marker = byte(*at);
    const quint8 kind = marker >> 4;
    if (!ok_ || (kind != 0x5 && kind != 0x6)) return std::nullopt;
    quint64 position = *at + 1;
    const std::optional<quint64> count = length(marker, position);
    if (!count) return std::nullopt;
    // ASCII: one byte a character; UTF-16: two.
    const quint64 unit = kind == 0x5 ? 1 : 2;
    if (position > offsetTable_ || *count > (offsetTable_ - position) / unit) {
      ok_ = false;
      return std::nullopt;
    }
    const qsizetype start = qsizetype(position);
    const qsizetype characters = qsizetype(*count);
    if (kind == 0x5) return QString::fromLatin1(data_.constData() + start, characters);
    QString text(characters, Qt::Uninitialized);
    for (qsizetype i = 0; i < characters; ++i)
      text[i] = QChar(char16_t((quint8(data_.at(start + 2 * i)) << 8) | quint8(data_.at(start + 2 * i + 1))));
    return text;
  }

  const QByteArray& data_;
  const quint64 size_;
  bool ok_ = true;
  int offsetSize_ = 0;
  int refSize_ = 0;
  quint64 objectCount_ = 0;
  quint64 offsetTable_ = 0;
};

}  // namespace

std::optional<QString> propertyListText(const QByteArray& data, const QString& key) {
  if (data.startsWith("bplist")) return BinaryPlist(data).text(key);
  return xmlText(data, key);
}

std::optional<QString> readPropertyListText(const QString& path, const QString& key) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // An Info.plist is small; a huge file is not one.
  if (file.size() > 16 * 1024 * 1024) return std::nullopt;
  return propertyListText(file.readAll(), key);
}

}  // namespace korvantis
