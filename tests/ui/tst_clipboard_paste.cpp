// test-labels: xvfb screen
// Pasting into the prompt editor from the X clipboard: its text is read on
// a worker, on a connection of its own, so that the key press returns at
// once however long the text is and however slowly its owner hands it over.
#include "ui/chat/clipboard_text_reader.h"
#include "ui/chat/command_text_view.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>

using namespace korvantis;

class ClipboardPasteTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // A text of megabytes (its owner, this program, hands it over in pieces)
  // is pasted whole; the paste key returns before it is read, and a Return
  // pressed meanwhile sends it once it is in.
  void aLongClipboardTextIsReadOffTheWindowsThread() {
    if (!canReadClipboardTextOffThread()) QSKIP("needs an X display");
    QString text;
    for (int line = 0; text.size() < 3 * 1024 * 1024; ++line)
      text += QStringLiteral("Строка %1 задачи: проверь модуль parser_%1 🙂\n").arg(line);
    text += QStringLiteral("The last line");
    QApplication::clipboard()->setText(text);

    SendOnEnterTextView editor;
    editor.resize(400, 120);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    int submitted = 0;
    QString sent;
    editor.setSubmitHandler([&] {
      ++submitted;
      sent = editor.toPlainText();
    });
    QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(editor.toPlainText(), QString());
    QTest::keyClick(&editor, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(submitted, 1, 60000);
    QCOMPARE(sent.size(), text.size());
    QCOMPARE(sent, text);
    QCOMPARE(editor.text(), text);

    // A clipboard without text pastes nothing.
    QApplication::clipboard()->clear();
    QTRY_VERIFY(!QApplication::clipboard()->mimeData()->hasText());
    editor.setBoundText(QStringLiteral("kept"));
    editor.moveCursor(QTextCursor::End);
    QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
    QTRY_VERIFY(!editor.isReadOnly());
    QCOMPARE(editor.toPlainText(), QStringLiteral("kept"));
  }
};

QTEST_MAIN(ClipboardPasteTest)
#include "tst_clipboard_paste.moc"
