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

QString Utf8StreamDecoder::finish() {
  const bool pending = decoder_.hasPendingBytes();
  decoder_.resetState();
  return pending ? QString(QChar::ReplacementCharacter) : QString();
}

}  // namespace korvantis
