#include "utf8_stream_decoder.h"

namespace korvantis {

namespace {

bool isContinuation(quint8 c) { return (c & 0xC0) == 0x80; }

// The length of the sequence that a lead byte announces (1 for ASCII, a
// continuation byte and the bytes no sequence begins with).
qsizetype announcedLength(quint8 c) {
  if (c >= 0xF0 && c <= 0xF7) return 4;
  if (c >= 0xE0) return c <= 0xEF ? 3 : 1;
  if (c >= 0xC0) return 2;
  return 1;
}

// Where the unfinished sequence at the end of `bytes` begins: the last byte
// that is not a continuation byte, when it announces more bytes than follow
// it; else the size (nothing unfinished). A sequence always ends at a byte
// that is not a continuation byte, so the text before that point decodes
// the same whatever comes after it.
qsizetype unfinishedStart(QByteArrayView bytes) {
  const qsizetype n = bytes.size();
  for (qsizetype back = 1; back <= 3 && back <= n; ++back) {
    const auto c = quint8(bytes[n - back]);
    if (isContinuation(c)) continue;
    return announcedLength(c) > back ? n - back : n;
  }
  return n;
}

}  // namespace

// A leading byte-order mark is kept as a character: the output is shown as
// the child wrote it.
Utf8StreamDecoder::Utf8StreamDecoder()
    : decoder_(QStringConverter::Utf8,
               QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom) {}

void Utf8StreamDecoder::appendWhole(QString& text, QByteArrayView bytes) {
  if (bytes.isEmpty()) return;
  const qsizetype before = text.size();
  const qsizetype needed = before + decoder_.requiredSpace(bytes.size());
  if (text.capacity() < needed) text.reserve(qMax(needed, text.capacity() * 2));
  text.resize(needed);
  QChar* end = decoder_.appendToBuffer(text.data() + before, bytes);
  text.truncate(end - text.constData());
}

QString Utf8StreamDecoder::decode(QByteArrayView bytes) {
  QString text;
  appendTo(text, bytes);
  return text;
}

qsizetype Utf8StreamDecoder::appendTo(QString& text, QByteArrayView bytes) {
  if (bytes.isEmpty()) return 0;
  const qsizetype before = text.size();
  if (!pending_.isEmpty()) {
    // The waiting sequence takes the continuation bytes it still lacks; it is
    // then finished (or broken) and decodes on its own.
    qsizetype taken = 0;
    const qsizetype wanted = announcedLength(quint8(pending_[0])) - pending_.size();
    while (taken < wanted && taken < bytes.size() && isContinuation(quint8(bytes[taken]))) ++taken;
    pending_.append(bytes.first(taken));
    bytes = bytes.sliced(taken);
    if (taken < wanted && bytes.isEmpty()) return 0;  // still unfinished
    appendWhole(text, pending_);
    pending_.clear();
  }
  const qsizetype whole = unfinishedStart(bytes);
  appendWhole(text, bytes.first(whole));
  pending_ = bytes.sliced(whole).toByteArray();
  return text.size() - before;
}

QString Utf8StreamDecoder::finish() {
  QString text;
  appendWhole(text, pending_);
  pending_.clear();
  return text;
}

}  // namespace korvantis
