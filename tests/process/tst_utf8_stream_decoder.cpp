#include "process/utf8_stream_decoder.h"

#include <QTest>

using namespace korvantis;

class Utf8StreamDecoderTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void splitAnywhereGivesTheWholeText() {
    // Two-, three- and four-byte characters, split at every byte position.
    const QByteArray bytes = QStringLiteral("aЖ€😀z").toUtf8();
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
      Utf8StreamDecoder decoder;
      QString text = decoder.decode(QByteArrayView(bytes).first(cut));
      text += decoder.decode(QByteArrayView(bytes).sliced(cut));
      text += decoder.finish();
      QCOMPARE(text, QStringLiteral("aЖ€😀z"));
    }
  }

  void byteByByte() {
    const QByteArray bytes = QStringLiteral("Привет, 世界 🎉").toUtf8();
    Utf8StreamDecoder decoder;
    QString text;
    for (char c : bytes) text += decoder.decode(QByteArrayView(&c, 1));
    QCOMPARE(text + decoder.finish(), QStringLiteral("Привет, 世界 🎉"));
  }

  void invalidBytes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("lone FF") << QByteArray("a\xff" "b") << QStringLiteral("a\uFFFDb");
    QTest::newRow("stray continuation") << QByteArray("\x96x") << QStringLiteral("\uFFFDx");
    QTest::newRow("truncated at the end") << QByteArray("ok\xd0") << QStringLiteral("ok\uFFFD");
    QTest::newRow("byte-order mark kept") << QByteArray("\xef\xbb\xbfhi") << QStringLiteral("\uFEFFhi");
  }
  void invalidBytes() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    Utf8StreamDecoder decoder;
    QString text = decoder.decode(bytes);
    text += decoder.finish();
    QCOMPARE(text, expected);
  }
};

QTEST_GUILESS_MAIN(Utf8StreamDecoderTest)
#include "tst_utf8_stream_decoder.moc"
