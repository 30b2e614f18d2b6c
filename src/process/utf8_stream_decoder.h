#pragma once
// Decodes one byte stream as UTF-8, chunk by chunk. A character split between
// two chunks comes out whole with the later chunk; bytes that are not valid
// UTF-8 become U+FFFD, so no text is ever dropped.
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

namespace korvantis {

class Utf8StreamDecoder {
 public:
  Utf8StreamDecoder();
  // The text of every character completed by these bytes.
  QString decode(QByteArrayView bytes);
  // Decodes straight onto the end of `text`, which grows geometrically, so
  // long streams are neither copied again nor reallocated per chunk.
  // Returns the number of characters (UTF-16 code units) appended.
  qsizetype appendTo(QString& text, QByteArrayView bytes);
  // At the end of the stream: U+FFFD when a character was left unfinished,
  // else empty. The decoder starts afresh afterwards.
  QString finish();

 private:
  class Decoder : public QStringDecoder {
   public:
    Decoder();
    bool hasPendingBytes() const { return state.remainingChars > 0; }
  };
  Decoder decoder_;
};

}  // namespace korvantis
