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

  // Invalid and cut sequences next to valid ones: every split into two
  // chunks, and byte by byte, gives the text of decoding all at once.
  void anyChunkingMatchesTheWhole_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("cut lead before a blank") << QByteArray("caf\xe9 au lait");
    QTest::newRow("cut lead before a whole character") << QByteArray("A\xc3\xc3\xa9!");
    QTest::newRow("three-byte lead cut after two") << QByteArray("x\xe2\x82y\xe2\x82\xac");
    QTest::newRow("four-byte lead cut after three") << QByteArray("\xf0\x9f\x98 \xf0\x9f\x98\x80");
    QTest::newRow("overlong and surrogate") << QByteArray("\xc0\xaf" "a\xe0\x80\xaf" "b\xed\xa0\x80" "c");
    QTest::newRow("stray continuations") << QByteArray("\x80\x80\xbf\xc3\xa9\x80");
    QTest::newRow("bytes no sequence begins with") << QByteArray("\xf5\x80\x80\x80\x80\xf8\xff\xfe!");
    QTest::newRow("lead at the very end") << QByteArray("ok \xf0\x9f");
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf" "a\xef\xbb\xbf");
  }
  void anyChunkingMatchesTheWhole() {
    QFETCH(QByteArray, bytes);
    // All at once (a leading byte-order mark kept, as the decoder does).
    const QString reference =
        QStringDecoder(QStringConverter::Utf8,
                       QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom)
            .decode(bytes);
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
      Utf8StreamDecoder decoder;
      QString text = decoder.decode(QByteArrayView(bytes).first(cut));
      decoder.appendTo(text, QByteArrayView(bytes).sliced(cut));
      text += decoder.finish();
      QVERIFY2(text == reference, qPrintable(QStringLiteral("cut at %1").arg(cut)));
    }
    Utf8StreamDecoder decoder;
    QString text;
    for (char c : bytes) text += decoder.decode(QByteArrayView(&c, 1));
    QCOMPARE(text + decoder.finish(), reference);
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
