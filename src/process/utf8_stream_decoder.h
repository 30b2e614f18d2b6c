#pragma once
// Decodes one byte stream as UTF-8, chunk by chunk. A character split between
// two chunks comes out whole with the later chunk; bytes that are not valid
// UTF-8 become U+FFFD, so no text is ever dropped. However the stream is cut
// into chunks, the text is the same as decoding all its bytes at once.
#include <QByteArray>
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
  // Decodes complete bytes (no sequence of them continues past the end).
  void appendWhole(QString& text, QByteArrayView bytes);

  // The decoder keeps no state of its own between calls: the start of a
  // character cut by the end of a chunk waits in pending_ instead, so that
  // an invalid sequence is judged with the bytes that follow it.
  QStringDecoder decoder_;
  QByteArray pending_;
};

}  // namespace korvantis
