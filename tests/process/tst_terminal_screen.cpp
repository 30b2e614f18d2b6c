// The terminal's screen model and its worker, without a window: rows of a
// line, the edits output makes, pictures that stay as they were taken while
// the model changes, and output applied off the window's thread that comes
// out the same however it is cut into pieces and batches.
#include "process/ansi_renderer.h"
#include "process/terminal_row_index.h"
#include "process/terminal_screen_model.h"
#include "process/terminal_screen_rows.h"
#include "process/terminal_screen_worker.h"
#include "process/utf8_stream_decoder.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace korvantis;

namespace {

QTextCharFormat coloured(const QColor& color) { return terminalTextFormat(color); }

// The text with the colour of each character, as one string to compare.
QString describe(const TerminalScreen& screen) {
  QString out;
  QColor last;
  for (qsizetype i = 0; i < screen.lineCount(); ++i) {
    const TerminalLine& line = screen.line(i);
    if (i > 0) out += QLatin1Char('\n');
    for (qsizetype c = 0; c < line.text.size(); ++c) {
      const QColor colour = line.formatAt(c).foreground().color();
      if (colour != last) out += QStringLiteral("{%1}").arg(colour.name());
      last = colour;
      out += line.text[c];
    }
  }
  return out;
}

// Checks what every picture must hold, whatever the model did.
void checkConsistent(const TerminalScreen& screen) {
  QVERIFY(screen.lineCount() >= 1);
  qsizetype length = screen.lineCount() - 1;
  for (qsizetype i = 0; i < screen.lineCount(); ++i) {
    const TerminalLine& line = screen.line(i);
    length += line.text.size();
    QVERIFY(!line.text.contains(QLatin1Char('\n')));
    for (qsizetype r = 0; r < line.runs.size(); ++r) {
      QVERIFY(line.runs[r].start >= 0 && line.runs[r].start < qMax<qsizetype>(1, line.text.size()));
      if (r > 0) QVERIFY(line.runs[r].start > line.runs[r - 1].start);
    }
  }
  QCOMPARE(screen.length(), length);
  QCOMPARE(screen.plainText().size(), length);
}

// Checks that an index brought up to a picture holds the rows of its lines
// counted one by one.
void checkRows(const TerminalRowIndex& index, const TerminalScreen& screen, int columns) {
  qsizetype row = 0;
  for (qsizetype line = 0; line < screen.lineCount(); ++line) {
    const qsizetype rows = terminalRowCount(screen.line(line).text, columns);
    QCOMPARE(index.rowsOf(line), rows);
    QCOMPARE(index.firstRowOf(line), row);
    for (qsizetype r = 0; r < rows; ++r) QCOMPARE(index.lineAt(row + r), std::make_pair(line, r));
    row += rows;
  }
  QCOMPARE(index.totalRows(), row);
}

// Decodes and renders bytes piece by piece as the session does, and hands
// each piece to a worker; `settle` waits for the worker after every piece,
// so that each piece is a batch of its own.
QString throughWorker(const QList<QByteArray>& pieces, bool settle) {
  TerminalScreenWorker worker([] {});
  Utf8StreamDecoder decoder;
  ANSIRenderer renderer;
  for (const QByteArray& piece : pieces) {
    const ANSIRendered rendered = renderer.render(decoder.decode(piece));
    if (rendered.clearRequested) worker.clear();
    worker.append(rendered.text);
    if (settle) worker.waitUntilApplied();
  }
  ANSIRendered last = renderer.render(decoder.finish());
  last.text.append(renderer.finish().text);
  worker.append(last.text);
  worker.waitUntilApplied();
  const TerminalScreen screen = worker.takeScreen();
  checkConsistent(screen);
  return describe(screen);
}

// Output with everything that may be cut badly: colours, a two-byte and a
// four-byte character, CR LF, progress lines with a lone CR, backspaces, a
// window title and a clear (first: a clear erases what was shown before the
// read that holds it, so where the reads part decides what it erases).
QByteArray mixedOutput() {
  return QByteArray("\x1b[2Jstart \x1b[1;31mred\x1b[0m caf\xc3\xa9 \xf0\x9f\x98\x80\r\n"
                    "\x1b]0;title\x07progress 10%\rprogress 50%\rprogress 99%\rdone\r\n"
                    "abc\b\bX\x1b[38;5;208morange\x1b[39m\r\x1b[0m\nlast \xd0\xb6\xd0\xb8\xd1\x82\x1b[4mline\x1b[m\n");
}

}  // namespace

class TestTerminalScreen : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void rows_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QList<qsizetype>>("starts");
    using L = QList<qsizetype>;
    QTest::newRow("empty") << "" << 4 << L{0};
    QTest::newRow("fits") << "abcd" << 4 << L{0};
    QTest::newRow("wraps") << "abcdefghij" << 4 << L{0, 4, 8};
    QTest::newRow("wide characters") << "日本語" << 4 << L{0, 2};
    QTest::newRow("a wide character never parted") << "a日本" << 4 << L{0, 2};
    QTest::newRow("combining marks stay with their letter") << "e\u0301e\u0301e\u0301" << 2 << L{0, 4};
    QTest::newRow("emoji outside the basic plane") << "\U0001F600\U0001F600x" << 3 << L{0, 2};
    QTest::newRow("tab to the next stop") << "ab\tc" << 10 << L{0};
    QTest::newRow("tab then wrap") << "ab\tcdef" << 10 << L{0, 5};
    QTest::newRow("control characters take no cell") << "a\x07" "b" << 2 << L{0};
    QTest::newRow("one column") << "ab" << 1 << L{0, 1};
  }
  void rows() {
    QFETCH(QString, text);
    QFETCH(int, columns);
    QFETCH(QList<qsizetype>, starts);
    QCOMPARE(terminalRowStarts(text, columns), starts);
    QCOMPARE(terminalRowCount(text, columns), starts.size());
  }

  // Edits: "+text" appends, "E" erases the last line, "B<n>" removes n code
  // points, "C" clears, "cap <cap> <kept>" caps.
  void edits_data() {
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<QString>("text");
    QTest::newRow("lines") << QStringList{"+abc\nde", "+f\n"} << "abc\ndef\n";
    QTest::newRow("erase the last line") << QStringList{"+abc\ndef", "E"} << "abc\n";
    QTest::newRow("erase after a line feed") << QStringList{"+abc\n", "E", "+x"} << "abc\nx";
    QTest::newRow("backspace") << QStringList{"+abc", "B2"} << "a";
    QTest::newRow("backspace stops at the line start") << QStringList{"+ab\ncd", "B5"} << "ab\n";
    QTest::newRow("backspace takes a whole code point") << QStringList{"+x\U0001F600", "B1"} << "x";
    QTest::newRow("clear") << QStringList{"+abc\ndef", "C", "+g"} << "g";
    QTest::newRow("cap within a line") << QStringList{"+aaaa\nbbbb\ncccc", "cap 14 6"} << "b\ncccc";
    QTest::newRow("cap on a line start") << QStringList{"+aaaa\nbbbb\ncccc", "cap 14 9"} << "bbbb\ncccc";
    QTest::newRow("cap under its length does nothing") << QStringList{"+aaaa\nbbbb", "cap 10 2"} << "aaaa\nbbbb";
    QTest::newRow("cap never leaves half a character")
        << QStringList{"+a\U0001F600b", "cap 4 2"} << "b";
    QTest::newRow("cap of one long line") << QStringList{"+0123456789", "cap 10 3"} << "789";
  }
  void edits() {
    QFETCH(QStringList, edits);
    QFETCH(QString, text);
    TerminalScreenModel model;
    for (const QString& edit : edits) {
      if (edit.startsWith(QLatin1Char('+'))) {
        model.append(edit.mid(1), QTextCharFormat());
      } else if (edit == QStringLiteral("E")) {
        model.eraseLastLine();
      } else if (edit.startsWith(QLatin1Char('B'))) {
        model.backspace(edit.mid(1).toInt());
      } else if (edit == QStringLiteral("C")) {
        model.clear();
      } else {
        const QStringList parts = edit.split(QLatin1Char(' '));
        model.cap(parts[1].toInt(), parts[2].toInt());
      }
    }
    const TerminalScreen screen = model.screen();
    QCOMPARE(screen.plainText(), text);
    checkConsistent(screen);
    QCOMPARE(model.length(), text.size());
  }

  // Formats follow their text through backspaces and the cap.
  void formatsFollowTheirText() {
    TerminalScreenModel model;
    const QTextCharFormat red = coloured(Qt::red), blue = coloured(Qt::blue);
    model.append(QStringLiteral("xx\nred"), red);
    model.append(QStringLiteral("blue"), blue);
    model.backspace(3);
    QCOMPARE(describe(model.screen()), QStringLiteral("{#ff0000}xx\nred{#0000ff}b"));
    model.append(QStringLiteral("lue"), blue);
    model.cap(8, 5);
    QCOMPARE(describe(model.screen()), QStringLiteral("{#ff0000}d{#0000ff}blue"));
    model.eraseLastLine();
    model.append(QStringLiteral("new"), red);
    QCOMPARE(describe(model.screen()), QStringLiteral("{#ff0000}new"));
  }

  // A picture stays as it was taken, whatever the model does afterwards:
  // the view paints it while the worker goes on.
  void picturesStayAsTaken() {
    TerminalScreenModel model;
    const QTextCharFormat red = coloured(Qt::red);
    for (int i = 0; i < 600; ++i) model.append(QStringLiteral("line %1\n").arg(i), red);
    model.append(QStringLiteral("partial"), red);
    const TerminalScreen picture = model.screen();
    const QString text = picture.plainText(), described = describe(picture);
    const auto unchanged = [&] {
      QCOMPARE(picture.plainText(), text);
      QCOMPARE(describe(picture), described);
      checkConsistent(picture);
    };
    model.append(QStringLiteral(" more"), coloured(Qt::blue));
    unchanged();
    model.backspace(3);
    unchanged();
    model.eraseLastLine();
    unchanged();
    for (int i = 0; i < 1000; ++i) model.append(QStringLiteral("next %1\n").arg(i), red);
    unchanged();
    model.cap(model.length(), model.length() - 3);  // cuts into the first line
    unchanged();
    const TerminalScreen second = model.screen();
    QVERIFY(second.plainText().startsWith(QStringLiteral("e 0\n")));
    model.clear();
    unchanged();
    QCOMPARE(second.plainText().left(4), QStringLiteral("e 0\n"));
    QCOMPARE(model.screen().plainText(), QString());
  }

  // Lines keep their serial number while older ones are cut away.
  void serialNumbersOutliveTheCap() {
    TerminalScreenModel model;
    for (int i = 0; i < 100; ++i) model.append(QStringLiteral("%1\n").arg(i, 4, 10, QLatin1Char('0')), QTextCharFormat());
    const TerminalScreen before = model.screen();
    const quint64 serial = before.firstSerial() + 60;
    QCOMPARE(before.line(before.indexOf(serial)).text, QStringLiteral("0060"));
    model.cap(400, 200);
    const TerminalScreen after = model.screen();
    QVERIFY(after.firstSerial() > before.firstSerial());
    QCOMPARE(after.line(after.indexOf(serial)).text, QStringLiteral("0060"));
    QCOMPARE(after.text(TerminalPosition{serial, 1}, TerminalPosition{serial + 1, 2}), QStringLiteral("060\n00"));
    QCOMPARE(after.offsetOf(after.positionAt(37)), qsizetype(37));
  }

  // The rows of a picture, block by block and kept from picture to picture,
  // are those of its lines one by one: through appends, the cap and a
  // change of width.
  void rowIndexMatchesItsLines() {
    TerminalScreenModel model;
    TerminalRowIndex index;
    QRandomGenerator random(88);
    const auto check = [&](const TerminalScreen& screen, int columns) {
      index.update(screen, columns);
      checkRows(index, screen, columns);
    };
    check(model.screen(), 10);
    for (int round = 0; round < 12; ++round) {
      for (int i = 0; i < 150; ++i)
        model.append(QString(int(random.bounded(35)), QLatin1Char('x')) + QLatin1Char('\n'), QTextCharFormat());
      model.append(QString(int(random.bounded(30)), QChar(0x65E5)), QTextCharFormat());
      model.cap(4000, 3000);
      check(model.screen(), 10);
      if (round == 6) check(model.screen(), 7);
    }
  }

  // The worker counts the rows of each picture at the view's columns, so the
  // window's thread only takes them; rows counted at other columns than the
  // view's, or not at all, are counted again there. Either way the view's
  // rows are those of its lines, picture after picture through the cap.
  void rowsCountedByTheWorker_data() {
    QTest::addColumn<int>("workerColumns");
    QTest::addColumn<int>("viewColumns");
    QTest::newRow("at the view's columns") << 12 << 12;
    QTest::newRow("at other columns") << 12 << 17;
    QTest::newRow("before the view told its columns") << 0 << 12;
  }
  void rowsCountedByTheWorker() {
    QFETCH(int, workerColumns);
    QFETCH(int, viewColumns);
    TerminalScreenWorker worker([] {});
    worker.setColumns(workerColumns);
    TerminalRowIndex index;
    QRandomGenerator random(88);
    for (int round = 0; round < 40; ++round) {
      QString chunk;
      for (int i = 0; i < 300; ++i)
        chunk += QString(int(random.bounded(40)), i % 3 ? QLatin1Char('y') : QChar(0x65E5)) + QLatin1Char('\n');
      StyledText styled;
      styled.append(chunk, QTextCharFormat());
      worker.append(styled);
      worker.waitUntilApplied();
      TerminalBlockRows rows;
      const TerminalScreen screen = worker.takeScreen(&rows);
      QCOMPARE(rows.columns, workerColumns);
      QCOMPARE(rows.blocks.size(), workerColumns > 0 ? screen.blocks().size() : size_t(0));
      index.update(screen, viewColumns, &rows);
      checkRows(index, screen, viewColumns);
      if (QTest::currentTestFailed()) return;
    }
    QVERIFY(worker.takeScreen().firstSerial() > 0);  // the cap cut lines away meanwhile
  }

  // However the output is cut into reads, and however the reads fall into
  // the worker's batches, the text and its colours come out the same.
  void outputCutAnywhereComesOutTheSame() {
    const QByteArray bytes = mixedOutput();
    const QString whole = throughWorker({bytes}, true);
    QVERIFY2(whole.contains(QStringLiteral("caf\u00e9 \U0001F600")), qPrintable(whole));
    QVERIFY2(whole.startsWith(QStringLiteral("{#e0e0e6}start {#db4040}red{#e0e0e6} caf")), qPrintable(whole));
    QVERIFY2(whole.contains(QStringLiteral("\ndone\naX{#")), qPrintable(whole));
    QVERIFY(!whole.contains(QStringLiteral("progress")));
    QVERIFY(!whole.contains(QStringLiteral("title")));
    for (qsizetype cut = 1; cut < bytes.size(); ++cut) {
      const QList<QByteArray> pieces{bytes.left(cut), bytes.mid(cut)};
      QCOMPARE(throughWorker(pieces, true), whole);
    }
    QRandomGenerator random(88);
    for (int round = 0; round < 300; ++round) {
      QList<QByteArray> pieces;
      for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype size = 1 + random.bounded(12);
        pieces << bytes.mid(at, size);
        at += size;
      }
      QCOMPARE(throughWorker(pieces, round % 2 == 0), whole);
    }
  }

  // While the worker applies a flood of output (lines, progress lines and
  // the cap), every picture the window's thread takes is whole: its lines
  // are the flood's lines in order, none torn or doubled.
  void picturesTakenDuringAFloodAreWhole() {
    TerminalScreenWorker worker([] {});
    const QRegularExpression lineShape(QStringLiteral("^(\\d+) word$"));
    std::atomic<bool> writing{true};
    std::thread writer([&] {
      ANSIRenderer renderer;
      for (int n = 0; n < 60000; n += 100) {
        QString chunk;
        for (int i = n; i < n + 100; ++i)
          chunk += QStringLiteral("%1 \x1b[3%2mword\x1b[0m\n50%\r").arg(i).arg(i % 8);
        worker.append(renderer.render(chunk).text);
      }
      writing = false;
    });
    const auto check = [&](const TerminalScreen& screen) {
      checkConsistent(screen);
      // The first line may have been cut by the cap, and the last is the
      // progress line being written.
      qint64 previous = -1;
      for (qsizetype i = 1; i + 1 < screen.lineCount(); ++i) {
        const QRegularExpressionMatch match = lineShape.match(screen.line(i).text);
        QVERIFY2(match.hasMatch(), qPrintable(screen.line(i).text));
        const qint64 number = match.captured(1).toLongLong();
        if (previous >= 0) QCOMPARE(number, previous + 1);
        previous = number;
      }
    };
    int pictures = 0;
    while (writing) {
      check(worker.takeScreen());
      if (QTest::currentTestFailed()) break;
      ++pictures;
    }
    writer.join();
    worker.waitUntilApplied();
    const TerminalScreen last = worker.takeScreen();
    check(last);
    QVERIFY(pictures > 0);
    QVERIFY(last.length() <= TerminalScreenWorker::kCapLength);
    QCOMPARE(last.line(last.lineCount() - 2).text, QStringLiteral("59999 word"));
    QCOMPARE(last.line(last.lineCount() - 1).text, QStringLiteral("50%"));
  }
};

QTEST_GUILESS_MAIN(TestTerminalScreen)
#include "tst_terminal_screen.moc"
