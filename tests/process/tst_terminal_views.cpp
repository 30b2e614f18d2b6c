// The terminal's text views offscreen: keys into bytes, clipboard, and the
// output applied to the text with carriage returns, backspaces and the cap.
#include "process/terminal_input_view.h"
#include "process/terminal_screen_model.h"
#include "process/terminal_session.h"
#include "process/terminal_text_view.h"
#include "support/temp_home.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>
#include <QtTest>

using namespace korvantis;

namespace {

// Makes a chunk in a single format, its control characters left in the text for the coordinator to
// apply.
StyledText styled(const QString& text) {
  StyledText t;
  t.append(text, terminalTextFormat(Qt::white));
  return t;
}

// How many character cells fit across the view's text, within its insets.
int columnsAcross(const TerminalInputView& text) {
  // The width of one "M" stands for every cell, which holds for a fixed-width font. A part of a
  // cell at the right edge does not count: 484 pixels between the insets at 7.8 a cell give 62
  // columns.
  const qreal cell = QFontMetricsF(text.font()).horizontalAdvance(QLatin1Char('M'));
  return int((text.viewport()->width() - 2 * TerminalInputView::kInset) / cell);
}

// A text view whose writer records what it is given.
struct Keyboard {
  TerminalInputView view;
  QStringList written;
  Keyboard() {
    // The lambda refers to this object, so it has to stay where it was built for as long as the
    // view can write.
    view.ptyWriter = [this](const QString& s) { written << s; };
    view.resize(400, 300);
    view.show();
  }
};

}  // namespace

// Output is mostly fed in by emitting the session's signals by hand, so only the last test needs a
// shell. flush() applies what has been gathered at once; tests that leave it out depend on the
// event loop.
class TestTerminalViews : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void keys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("bytes");  // "" for nothing written
    const int none = Qt::NoModifier, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier,
              alt = Qt::AltModifier, keypad = Qt::KeypadModifier;
    QTest::newRow("return") << int(Qt::Key_Return) << none << "\r";
    QTest::newRow("keypad enter") << int(Qt::Key_Enter) << keypad << "\r";
    QTest::newRow("tab") << int(Qt::Key_Tab) << none << "\t";
    // Shift changes nothing here: the same tab byte is written as without it.
    QTest::newRow("shift tab") << int(Qt::Key_Backtab) << shift << "\t";
    QTest::newRow("backspace") << int(Qt::Key_Backspace) << none << "\x7f";
    QTest::newRow("escape") << int(Qt::Key_Escape) << none << "\x1b";
    QTest::newRow("home") << int(Qt::Key_Home) << none << "\x1b[H";
    QTest::newRow("end") << int(Qt::Key_End) << none << "\x1b[F";
    QTest::newRow("page up") << int(Qt::Key_PageUp) << none << "\x1b[5~";
    QTest::newRow("page down") << int(Qt::Key_PageDown) << none << "\x1b[6~";
    QTest::newRow("forward delete") << int(Qt::Key_Delete) << none << "\x1b[3~";
    QTest::newRow("keypad clear") << int(Qt::Key_Clear) << keypad << "\x1b[2~";
    QTest::newRow("up") << int(Qt::Key_Up) << none << "\x1b[A";
    QTest::newRow("down") << int(Qt::Key_Down) << none << "\x1b[B";
    QTest::newRow("right") << int(Qt::Key_Right) << none << "\x1b[C";
    // The modifier is dropped, so the sequence is that of the plain arrow key.
    QTest::newRow("alt left") << int(Qt::Key_Left) << alt << "\x1b[D";
    QTest::newRow("letter") << int(Qt::Key_X) << none << "x";
    QTest::newRow("ctrl c") << int(Qt::Key_C) << ctrl << "\x03";
    QTest::newRow("ctrl a") << int(Qt::Key_A) << ctrl << "\x01";
    QTest::newRow("ctrl z") << int(Qt::Key_Z) << ctrl << "\x1a";
    QTest::newRow("ctrl g writes nothing") << int(Qt::Key_G) << ctrl << "";
    QTest::newRow("ctrl 1 writes nothing") << int(Qt::Key_1) << ctrl << "";
    QTest::newRow("ctrl [") << int(Qt::Key_BracketLeft) << ctrl << "\x1b";
    QTest::newRow("ctrl backslash") << int(Qt::Key_Backslash) << ctrl << "\x1c";
    QTest::newRow("ctrl ]") << int(Qt::Key_BracketRight) << ctrl << "\x1d";
    // On common layouts the underscore itself needs Shift, so Shift must not keep the control byte
    // from being written.
    QTest::newRow("ctrl shift underscore") << int(Qt::Key_Underscore) << (ctrl | shift) << "\x1f";
    QTest::newRow("ctrl shift d is still ctrl d") << int(Qt::Key_D) << (ctrl | shift) << "\x04";
    QTest::newRow("ctrl alone") << int(Qt::Key_Control) << ctrl << "";
    // Every letter: the twenty-entry table writes its byte, the rest nothing.
    const QString withByte = QStringLiteral("abcdefklnprtuwyz");
    for (char letter = 'a'; letter <= 'z'; ++letter) {
      const bool listed = withByte.contains(QLatin1Char(letter));
      // A listed letter's byte is its place in the alphabet: for "c" it is 2 + 1 = 3, for "z" 25 +
      // 1 = 26, the \x1a of the row above.
      QTest::addRow("ctrl letter %c", letter)
          << int(Qt::Key_A + (letter - 'a')) << ctrl
          << (listed ? QString(QChar(letter - 'a' + 1)) : QString());
    }
  }
  void keys() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, bytes);
    Keyboard k;
    QTest::keyClick(&k.view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Joining the writes makes an empty list equal to "", the mark for keys that write nothing.
    QCOMPARE(k.written.join(QString()), bytes);
  }

  void withoutWriterKeysAreIgnored() {
    TerminalInputView view;
    view.show();
    QTest::keyClick(&view, Qt::Key_X);
    // The view never inserts keys by itself: what is typed shows up only when it comes back as
    // output.
    QCOMPARE(view.toPlainText(), QString());
  }

  void commandShortcutsUseTheClipboard() {
    Keyboard k;
    QApplication::clipboard()->setText(QStringLiteral("echo one\necho two\n"));
    QTest::keyClick(&k.view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    // The whole text goes out in one write with its line feeds kept; they are not turned into the
    // carriage return that the Return key sends.
    QCOMPARE(k.written, QStringList{QStringLiteral("echo one\necho two\n")});

    // Nothing to copy: the clipboard stays as it was.
    QTest::keyClick(&k.view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("echo one\necho two\n"));

    TerminalScreenModel model;
    // Built without a session, to give the view some text. With nothing selected, copying takes
    // all of it.
    model.append(QStringLiteral("first line\nsecond"), QTextCharFormat());
    k.view.setScreen(model.screen());
    QTest::keyClick(&k.view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("first line\nsecond"));

    // The second position is exclusive: in "first line" the letters at 6 to 9 are "line".
    k.view.setSelection(6, 10);
    k.view.copyToClipboard();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("line"));

    QTest::keyClick(&k.view, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(k.view.selectedText(), k.view.toPlainText());
    QCOMPARE(k.written.size(), 1);  // the shortcuts themselves wrote nothing
  }

  void contextMenuOffersCopyAndPaste() {
    Keyboard k;
    QMenu* menu = k.view.createTerminalMenu();
    QStringList titles;
    for (QAction* a : menu->actions()) titles << a->text();
    QCOMPARE(titles, (QStringList{QStringLiteral("Copy"), QStringLiteral("Paste")}));
    QApplication::clipboard()->setText(QStringLiteral("ls -la"));
    // Index 1 is Paste, as the comparison of the titles has just shown. It goes through the same
    // writer as the shortcut.
    menu->actions().at(1)->trigger();
    QCOMPARE(k.written, QStringList{QStringLiteral("ls -la")});
    // The menu belongs to the caller, who has to delete it.
    delete menu;
  }

  void tabStaysInTheTerminal() {
    QWidget window;
    auto* view = new TerminalInputView(&window);
    // Gives the Tab key somewhere to move the focus to. With a single view, a view that let Tab
    // through could look right.
    auto* other = new TerminalInputView(&window);
    other->move(0, 200);
    QStringList written;
    view->ptyWriter = [&](const QString& s) { written << s; };
    window.show();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Tab);
    QCOMPARE(written, QStringList{QStringLiteral("\t")});
  }

  void output_data() {
    // Each chunk is a separate emission of the session's signal, and "shown" is the text left
    // after the last one.
    QTest::addColumn<QStringList>("chunks");  // "<clear>" asks to clear
    QTest::addColumn<QString>("shown");
    QTest::newRow("progress lines")
        << QStringList{"start\n", "50%\r", "60%\r", "done\n"} << "start\ndone\n";
    // A backspace removes the character before it instead of only moving the cursor: "abc" shrinks
    // to "a" and then takes the "d".
    QTest::newRow("backspaces") << QStringList{"abc\b\bd"} << "ad";
    // The line feed is a wall: the backspace finds an empty line and leaves "ab" alone.
    QTest::newRow("backspace after line feed") << QStringList{"ab\n\bc"} << "ab\nc";
    QTest::newRow("backspaces across chunks") << QStringList{"abc", "\b\bd"} << "ad";
    QTest::newRow("more backspaces than the line") << QStringList{"x\nab", "\b\b\b\b"} << "x\n";
    // The carriage return drops the line as a whole. Overwriting cell by cell would have left
    // "xyc".
    QTest::newRow("CR erases a line without line feed") << QStringList{"abc", "\rxy"} << "xy";
    QTest::newRow("CR keeps earlier lines") << QStringList{"one\ntwo", "\rthree"} << "one\nthree";
    // The pair at the start must not hide the lone CR further on: "AAAA" is dropped while the
    // empty first line stays.
    QTest::newRow("lone CR after a leading CR LF returns to the line start")
        << QStringList{"\r\nAAAA\rBB\n"} << "\nBB\n";
    QTest::newRow("CR LF only is appended whole") << QStringList{"a\r\nb\r\n"} << "a\nb\n";
    QTest::newRow("clear") << QStringList{"abc\n", "<clear>", "d"} << "d";
    QTest::newRow("CR then backspace") << QStringList{"abc\r", "\bq"} << "q";
    // Four backspaces remove the emoji, the space, the combining accent and the "e", in that
    // order. The emoji is two UTF-16 units but goes in one step, while the accented letter takes
    // two.
    QTest::newRow("backspaces remove code points, not letters")
        << QStringList{"cafe\u0301 \U0001F600", "\b\b", "\b\bX"} << "cafX";
    // A change of colour between CR and LF does not part them.
    QTest::newRow("CR LF split by a colour")
        << QStringList{"\x1b[31mabc\r\x1b[0m\nxyz\b"} << "abc\nxy";
    QTest::newRow("CR LF split by a colour, after a line")
        << QStringList{"\r\nab\x1b[31m\r\x1b[0m\ncd"} << "\nab\ncd";
    QTest::newRow("CR LF split by a colour, appended whole")
        << QStringList{"\r\x1b[0m\nab\x1b[31m\r\x1b[0m\ncd"} << "\nab\ncd";
  }
  // Applied chunk by chunk or gathered into one frame, the result is the same.
  void output() {
    QFETCH(QStringList, chunks);
    QFETCH(QString, shown);
    // The first pass applies every chunk by itself, the second gathers them all for the last
    // flush. Session and view are new in each pass, so nothing carries over.
    for (bool flushEach : {true, false}) {
      TerminalSession session;
      TerminalOutputNSView view(&session);
      for (const QString& chunk : chunks) {
        if (chunk == QStringLiteral("<clear>")) {
          Q_EMIT session.clearScreen();
        } else {
          // Chunks with escape sequences are rendered first, since the view expects formats and
          // not raw sequences. Each is rendered by itself; state kept between reads is the subject
          // of the next test.
          Q_EMIT session.outputChunks(chunk.contains(QLatin1Char('\x1b'))
                                          ? ansiAttributedString(chunk).text
                                          : styled(chunk));
        }
        if (flushEach) view.coordinator()->flush();
      }
      view.coordinator()->flush();
      QCOMPARE(view.textView()->toPlainText(), shown);
    }
  }

  // Reads rendered one after another by the stream's renderer, as the
  // session does: a CR LF pair parted between reads, even with an empty read
  // or a change of colour between them, is one line break.
  void readsThroughOneRenderer_data() {
    QTest::addColumn<QStringList>("reads");
    QTest::addColumn<QString>("shown");
    QTest::newRow("CR LF parted") << QStringList{"abc\r", "\ndef"} << "abc\ndef";
    QTest::newRow("empty read between CR and LF")
        << QStringList{"abc\r", "", "\ndef"} << "abc\ndef";
    QTest::newRow("colour after CR at a read's end")
        << QStringList{"abc\r\x1b[0m", "\ndef"} << "abc\ndef";
    // Two things must survive the gap between these reads: the unfinished colour sequence and the
    // CR in front of it, whose LF comes only after the sequence is complete.
    QTest::newRow("half a sequence after CR")
        << QStringList{"abc\r\x1b[3", "1m\ndef"} << "abc\ndef";
    QTest::newRow("lone CR parted from its text") << QStringList{"abc\r\x1b[0m", "xy"} << "xy";
    // No LF can follow any more, so the CR counts as a lone one and the progress text goes.
    QTest::newRow("lone CR at the end of the stream") << QStringList{"one\n50%\r"} << "one\n";
  }
  void readsThroughOneRenderer() {
    QFETCH(QStringList, reads);
    QFETCH(QString, shown);
    TerminalSession session;
    TerminalOutputNSView view(&session);
    // One renderer for all reads: a new one for each would lose a sequence or CR that the read
    // before left open.
    ANSIRenderer renderer;
    for (const QString& read : reads) {
      Q_EMIT session.outputChunks(renderer.render(read).text);
      view.coordinator()->flush();
    }
    // Emits whatever the renderer still holds now that no read follows.
    Q_EMIT session.outputChunks(renderer.finish().text);
    view.coordinator()->flush();
    QCOMPARE(view.textView()->toPlainText(), shown);
  }

  void outputArrivesWithinAFrame() {
    TerminalSession session;
    TerminalOutputNSView view(&session);
    Q_EMIT session.outputChunks(styled(QStringLiteral("hello")));
    // No flush() here: the coordinator has to apply the chunk by itself while this macro runs the
    // event loop.
    QTRY_COMPARE(view.textView()->toPlainText(), QStringLiteral("hello"));
  }

  void formatsReachTheText() {
    TerminalSession session;
    TerminalOutputNSView view(&session);
    Q_EMIT session.outputChunks(
        ansiAttributedString(QStringLiteral("\x1b[31mred\x1b[0m <b>")).text);
    view.coordinator()->flush();
    QCOMPARE(view.textView()->toPlainText(), QStringLiteral("red <b>"));  // never read as markup
    // Position 0 is the "r" of the red word; position 4 is the "<", after the reset, and so must
    // have the default colour again.
    QCOMPARE(view.textView()->formatAt(0).foreground().color().name(),
             QColor::fromRgbF(0.86f, 0.25f, 0.25f).name());
    QCOMPARE(view.textView()->formatAt(4).foreground().color().name(),
             ansiDefaultTextColor().name());
  }

  void textIsCappedToItsLastPart() {
    TerminalSession session;
    TerminalOutputNSView view(&session);
    const QString line = QString(99, QLatin1Char('x')) + QLatin1Char('\n');
    // 2000 lines of 100 characters, line feed included, make exactly 200000, which is still kept
    // whole.
    for (int i = 0; i < 2000; ++i) Q_EMIT session.outputChunks(styled(line));
    view.coordinator()->flush();
    QCOMPARE(view.textView()->toPlainText().size(), 200000);  // not yet over the cap
    Q_EMIT session.outputChunks(styled(QStringLiteral("!")));
    view.coordinator()->flush();
    const QString text = view.textView()->toPlainText();
    // One character too many cuts the text to 150000 and not back to 200000, so about 50000 more
    // fit before the next cut. The cut follows the count and not the lines: 50001 characters go,
    // and the text now begins one character into a line.
    QCOMPARE(text.size(), 150000);
    QVERIFY(text.endsWith(QStringLiteral("x\n!")));
  }

  void followsTheEndUnlessScrolledOrSelected() {
    TerminalSession session;
    TerminalOutputNSView view(&session);
    view.resize(500, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QScrollBar* bar = view.textView()->verticalScrollBar();
    auto add = [&](int lines) {
      for (int i = 0; i < lines; ++i) Q_EMIT session.outputChunks(styled(QStringLiteral("line\n")));
      view.coordinator()->flush();
    };
    add(200);
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    // The bar counts rows, so this is 20 rows above the end. The value is read back and must not
    // move as output arrives.
    bar->setValue(bar->maximum() - 20);
    const int scrolled = bar->value();
    add(10);
    QCOMPARE(bar->value(), scrolled);

    bar->setValue(bar->maximum());
    view.textView()->setSelection(0, 4);
    // Set to the end again in case selecting moved the view. The selection is then the only reason
    // left for not following the output.
    bar->setValue(bar->maximum());
    const int selectedAt = bar->value();
    add(50);
    QCOMPARE(bar->value(), selectedAt);
  }

  // Dragging selects from the press to the release, across lines and across
  // the rows of a wrapped line; a double click takes a word and a third
  // click the line. What is selected stays selected as output arrives.
  void selectionWithTheMouse() {
    TerminalSession session;
    TerminalOutputNSView view(&session);
    view.resize(600, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    TerminalInputView* text = view.textView();
    QWidget* viewport = text->viewport();
    const QFontMetricsF metrics(text->font());
    const qreal cell = metrics.horizontalAdvance(QLatin1Char('M'));
    const int row = int(std::ceil(metrics.lineSpacing()));
    // Aims 0.3 of a cell into the column and at half the row's height, so the nearest gap between
    // characters is the one before that column. Column 6 of "hello world" thus means the position
    // before the "w".
    const auto at = [&](int column, int line) {
      return QPoint(TerminalInputView::kInset + int((column + 0.3) * cell),
                    TerminalInputView::kInset + line * row + row / 2);
    };
    QString wrapped;
    for (int i = 0; i < 200; ++i) wrapped += QChar(u'a' + i % 26);
    Q_EMIT session.outputChunks(styled(QStringLiteral("hello world\nsecond line\n") + wrapped + QLatin1Char('\n')));
    view.coordinator()->flush();

    // The press is before "world" and the release after the six letters of "second", so the line
    // feed between them is selected too.
    QTest::mousePress(viewport, Qt::LeftButton, {}, at(6, 0));
    QTest::mouseMove(viewport, at(6, 1));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at(6, 1));
    QCOMPARE(text->selectedText(), QStringLiteral("world\nsecond"));

    const int columns = columnsAcross(*text);
    // The 200 letters have to wrap, otherwise rows 2 and 3 would not belong to the same line.
    QVERIFY(columns < 200);
    QTest::mousePress(viewport, Qt::LeftButton, {}, at(2, 2));
    QTest::mouseMove(viewport, at(3, 3));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at(3, 3));
    // The selection starts at letter 2 and ends in the next row at letter columns + 3, which makes
    // columns + 1 letters. The wrap itself adds no line feed.
    QCOMPARE(text->selectedText(), wrapped.mid(2, columns + 1));

    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at(2, 1));
    QCOMPARE(text->selectedText(), QStringLiteral("second"));
    // Follows the double click at the same spot without a pause, so it counts as the third click.
    // The line is taken with its line feed.
    QTest::mousePress(viewport, Qt::LeftButton, {}, at(2, 1));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at(2, 1));
    QCOMPARE(text->selectedText(), QStringLiteral("second line\n"));

    // Enough output to push the selected line out of view; the selection has to stay on its text
    // all the same.
    for (int i = 0; i < 100; ++i) Q_EMIT session.outputChunks(styled(QStringLiteral("more %1\n").arg(i)));
    view.coordinator()->flush();
    QCOMPARE(text->selectedText(), QStringLiteral("second line\n"));
    text->copyToClipboard();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("second line\n"));
  }

  // Lines as wide as the view: once the scroll bar takes its place, each
  // wraps into two rows, and the view still ends at the end of the text.
  void scrollBarThatNarrowsTheViewKeepsTheEnd() {
    TerminalSession session;
    TerminalOutputNSView view(&session);
    view.resize(500, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    TerminalInputView* text = view.textView();
    QScrollBar* bar = text->verticalScrollBar();
    // Measured while the scroll bar is still hidden: lines of this length fill a row exactly and
    // no longer fit once the bar takes some of the width.
    const int wide = columnsAcross(*text);
    QVERIFY(!bar->isVisible());
    for (int i = 0; i < 40; ++i) Q_EMIT session.outputChunks(styled(QString(wide, QLatin1Char('a' + i % 26)) + QLatin1Char('\n')));
    view.coordinator()->flush();
    QTRY_VERIFY(bar->isVisible());
    const int narrow = columnsAcross(*text);
    QVERIFY(narrow < wide);
    const int rows = (text->viewport()->height() - 2 * TerminalInputView::kInset) /
                     int(std::ceil(QFontMetricsF(text->font()).lineSpacing()));
    // 40 lines of two rows, plus the empty line after the last line feed, less the rows in view:
    // with 15 rows visible the maximum is 81 - 15 = 66. A range worked out from the wider view
    // would give only 41 - 15 = 26.
    QCOMPARE(bar->maximum(), 40 * 2 + 1 - rows);
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(text->isAtEnd());
  }

  // Scrolled up, the view stays on the lines it shows while the cap cuts
  // older ones away under a flood of output.
  void scrolledUpViewKeepsItsLinesThroughTheCap() {
    TerminalSession session;
    TerminalOutputNSView view(&session);
    view.resize(500, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    TerminalInputView* text = view.textView();
    QScrollBar* bar = text->verticalScrollBar();
    const auto add = [&](int from, int count) {
      // Each line is padded to 99 characters and a line feed, so 1800 lines make 180000 characters
      // and stay under the cap. The five-digit number makes every line different.
      for (int i = from; i < from + count; ++i)
        Q_EMIT session.outputChunks(styled(QStringLiteral("line %1 ").arg(i, 5, 10, QLatin1Char('0')).leftJustified(99, QLatin1Char('.')) + QLatin1Char('\n')));
      view.coordinator()->flush();
    };
    add(0, 1800);
    bar->setValue(bar->maximum() - 100);
    // The text of the top line is kept and not the bar's value, because cutting lines away at the
    // top shifts the row numbers.
    const QString top = text->screen().line(text->firstLineInView()).text;
    QVERIFY(top.startsWith(QStringLiteral("line 01")));
    // 2200 lines are 220000 characters, cut to 150000: 700 lines leave, all of them above the one
    // at the top of the view.
    add(1800, 400);  // past the cap: the oldest 700 lines or so go
    QVERIFY(!text->screen().plainText().startsWith(QStringLiteral("line 00000")));
    QCOMPARE(text->screen().line(text->firstLineInView()).text, top);
    QVERIFY(!text->isAtEnd());
    // Back at the end, it follows the output again.
    bar->setValue(bar->maximum());
    add(2200, 50);
    QVERIFY(text->isAtEnd());
    QCOMPARE(bar->value(), bar->maximum());
  }

  // Typing while the session is not running writes nothing; Return starts
  // a new shell.
  void returnRestartsTheSession() {
    test::TempHome home;
    home.writeFile(QStringLiteral(".zshrc"), "PS1='$ '\n");
    TerminalSession session;
    TerminalOutputNSView view(&session);
    view.show();
    // Checked before any start(): the key must neither start a shell nor be remembered as the
    // beginning of a line.
    QTest::keyClick(view.textView(), Qt::Key_L);
    QVERIFY(!session.isRunning());
    QVERIFY(session.inputLineBuffer().isEmpty());
    QTest::keyClick(view.textView(), Qt::Key_Return);
    // Checked without waiting, so Return has to start the shell directly. The keys that follow go
    // to this new shell.
    QVERIFY(session.isRunning());
    QTest::keyClicks(view.textView(), QStringLiteral("echo hi-$((6*7))"));
    QTest::keyClick(view.textView(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(view.textView()->toPlainText().contains(QStringLiteral("hi-42")),
                             10000);
    session.stop();
  }
};

QTEST_MAIN(TestTerminalViews)
#include "tst_terminal_views.moc"
