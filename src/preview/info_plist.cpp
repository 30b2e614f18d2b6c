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

// Reads the binary form: trailer, offset table, then the objects.
class BinaryPlist {
 public:
  explicit BinaryPlist(const QByteArray& data) : data_(data) {}

  std::optional<QString> text(const QString& key) {
    if (data_.size() < 8 + 32 || !data_.startsWith("bplist0")) return std::nullopt;
    const qsizetype trailer = data_.size() - 32;
    offsetSize_ = quint8(data_.at(trailer + 6));
    refSize_ = quint8(data_.at(trailer + 7));
    objectCount_ = readUInt(trailer + 8, 8);
    const quint64 top = readUInt(trailer + 16, 8);
    offsetTable_ = readUInt(trailer + 24, 8);
    if (!ok_ || offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8 || top >= objectCount_ ||
        offsetTable_ + objectCount_ * offsetSize_ > quint64(trailer))
      return std::nullopt;
    const std::optional<qsizetype> dict = objectOffset(top);
    if (!dict) return std::nullopt;
    const quint8 marker = byte(*dict);
    if ((marker >> 4) != 0xD) return std::nullopt;
    qsizetype position = *dict + 1;
    const std::optional<quint64> count = length(marker, position);
    if (!count || *count > objectCount_) return std::nullopt;
    for (quint64 i = 0; i < *count; ++i) {
      const quint64 keyRef = readUInt(position + qsizetype(i * refSize_), refSize_);
      const std::optional<QString> keyText = stringObject(keyRef);
      if (!ok_) return std::nullopt;
      if (keyText && *keyText == key) {
        const quint64 valueRef = readUInt(position + qsizetype((*count + i) * refSize_), refSize_);
        if (!ok_) return std::nullopt;
        return stringObject(valueRef);
      }
    }
    return std::nullopt;
  }

 private:
  quint8 byte(qsizetype at) {
    if (at < 0 || at >= data_.size()) {
      ok_ = false;
      return 0;
    }
    return quint8(data_.at(at));
  }

  quint64 readUInt(qsizetype at, int size) {
    quint64 value = 0;
    for (int i = 0; i < size; ++i) value = (value << 8) | byte(at + i);
    return value;
  }

  std::optional<qsizetype> objectOffset(quint64 ref) {
    if (ref >= objectCount_) return std::nullopt;
    const quint64 offset = readUInt(qsizetype(offsetTable_ + ref * offsetSize_), offsetSize_);
    if (!ok_ || offset >= offsetTable_) return std::nullopt;
    return qsizetype(offset);
  }

  // The element count of a marker: its low nibble, or an integer object
  // after it when the nibble is 0xF. Moves `position` past it.
  std::optional<quint64> length(quint8 marker, qsizetype& position) {
    const quint8 low = marker & 0x0F;
    if (low != 0x0F) return low;
    const quint8 intMarker = byte(position);
    if ((intMarker >> 4) != 0x1) return std::nullopt;
    const int size = 1 << (intMarker & 0x0F);
    if (size > 8) return std::nullopt;
    const quint64 value = readUInt(position + 1, size);
    position += 1 + size;
    if (!ok_) return std::nullopt;
    return value;
  }

  std::optional<QString> stringObject(quint64 ref) {
    const std::optional<qsizetype> at = objectOffset(ref);
    if (!at) return std::nullopt;
    const quint8 marker = byte(*at);
    const quint8 kind = marker >> 4;
    if (kind != 0x5 && kind != 0x6) return std::nullopt;
    qsizetype position = *at + 1;
    const std::optional<quint64> count = length(marker, position);
    if (!count) return std::nullopt;
    const quint64 bytes = kind == 0x5 ? *count : *count * 2;
    if (quint64(position) + bytes > offsetTable_) {
      ok_ = false;
      return std::nullopt;
    }
    if (kind == 0x5) return QString::fromLatin1(data_.constData() + position, qsizetype(bytes));
    QString text(qsizetype(*count), Qt::Uninitialized);
    for (quint64 i = 0; i < *count; ++i)
      text[qsizetype(i)] = QChar(char16_t(readUInt(position + qsizetype(2 * i), 2)));
    return text;
  }

  const QByteArray& data_;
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
