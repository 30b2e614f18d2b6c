#include "utf8_stream_decoder.h"

namespace korvantis {

// A leading byte-order mark is kept as a character: the output is shown as
// the child wrote it.
Utf8StreamDecoder::Decoder::Decoder()
    : QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom) {}

Utf8StreamDecoder::Utf8StreamDecoder() = default;

QString Utf8StreamDecoder::decode(QByteArrayView bytes) {
  if (bytes.isEmpty()) return QString();
  return decoder_.decode(bytes);
}

qsizetype Utf8StreamDecoder::appendTo(QString& text, QByteArrayView bytes) {
  if (bytes.isEmpty()) return 0;
  const qsizetype before = text.size();
  const qsizetype needed = before + decoder_.requiredSpace(bytes.size());
  if (text.capacity() < needed) text.reserve(qMax(needed, text.capacity() * 2));
  text.resize(needed);
  QChar* end = decoder_.appendToBuffer(text.data() + before, bytes);
  text.truncate(end - text.constData());
  return text.size() - before;
}

QString Utf8StreamDecoder::finish() {
  const bool pending = decoder_.hasPendingBytes();
  decoder_.resetState();
  return pending ? QString(QChar::ReplacementCharacter) : QString();
}

}  // namespace korvantis
