// The prompt editor and the composer's screen-free rules: which keys send,
// which edits lose local paths, pasted and dropped files and images, the
// stored height, the chips' icons and the task templates.
#include "ui/chat/command_text_view.h"
#include "ui/chat/composer_logic.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTest>

using namespace korvantis;

namespace {

// Encodes a small red picture in memory. Its 4 by 3 size is what the TIFF check in pasteAndDrop
// expects back after conversion. TIFF needs a Qt image plugin that can write it; without one
// nothing is written and the array stays empty.
QByteArray imageBytes(const char* format) {
  QImage image(4, 3, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

}  // namespace

// No state is kept between tests: each builds what it needs as locals. A slot ending in _data
// fills the rows for the slot of the same name, which then runs once per row.
class ComposerEditorTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The int casts matter: QtTest stops the run when a streamed value's type differs from its
  // column's.
  void submitKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("submits");
    QTest::newRow("return") << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
    // The keypad's Enter carries KeypadModifier, so the sending rule can't simply ask for no
    // modifiers at all.
    QTest::newRow("keypad enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
    QTest::newRow("shift+return") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false;
    QTest::newRow("alt+return") << int(Qt::Key_Return) << int(Qt::AltModifier) << false;
    QTest::newRow("ctrl+return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << false;
    QTest::newRow("meta+return") << int(Qt::Key_Return) << int(Qt::MetaModifier) << false;
    QTest::newRow("letter") << int(Qt::Key_A) << int(Qt::NoModifier) << false;
  }
  void submitKeys() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, submits);
    SendOnEnterTextView editor;
    int submitted = 0;
    editor.setSubmitHandler([&] { ++submitted; });
    editor.setBoundText(QStringLiteral("task"));
    QTest::keyClick(&editor, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(submitted, submits ? 1 : 0);
    // Sending leaves the text as it was, with no line break added. A Return with a modifier breaks
    // the line instead, and "task\n" also shows that setBoundText left the cursor at the end. The
    // letter row checks only that nothing was sent.
    if (submits)
      QCOMPARE(editor.toPlainText(), QStringLiteral("task"));
    else if (key == Qt::Key_Return)
      QCOMPARE(editor.toPlainText(), QStringLiteral("task\n"));
  }

  void redaction_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    // A path is cut up to the next blank, and the blanks on both sides stay, hence the two spaces
    // in "see  now".
    QTest::newRow("users path between blanks")
        << "see /Users/me/notes.txt now" << "see  now";
    QTest::newRow("tmp without slash") << "a tmp/x b" << "a  b";
    QTest::newRow("private var") << "x /private/var/y z" << "x  z";
    QTest::newRow("var folders") << "/var/folders/ab/T/f" << "";
    // The match may start in the middle of a word; only what stands before the slash is kept.
    QTest::newRow("inside a word") << "pre/Users/me" << "pre";
    QTest::newRow("usr bin stays") << "run /usr/bin/env" << "run /usr/bin/env";
    // A prefix alone is not yet a path: at least one more character must follow it.
    // editsAreRedactedButBoundTextIsNot types through this same border.
    QTest::newRow("bare prefix stays") << "cd /Users/" << "cd /Users/";
  }
  void redaction() {
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QCOMPARE(redactLocalPaths(typed), kept);
  }

  // Edits are cleaned and reported; text from the model is shown untouched
  // until the user next edits it.
  void editsAreRedactedButBoundTextIsNot() {
    SendOnEnterTextView editor;
    QStringList reported;
    connect(&editor, &SendOnEnterTextView::textEdited, [&](const QString& t) { reported << t; });
    editor.setBoundText(QStringLiteral("open /Users/me/a.txt"));
    QCOMPARE(editor.toPlainText(), QStringLiteral("open /Users/me/a.txt"));
    QVERIFY(reported.isEmpty());
    // The keys have to land after the path. The typed blank is the first edit, so it removes the
    // path and leaves "open " plus that blank; the x then follows, giving "open  x". The cursor
    // must still be at the end after the removal.
    editor.moveCursor(QTextCursor::End);
    QTest::keyClicks(&editor, QStringLiteral(" x"));
    QCOMPARE(editor.toPlainText(), QStringLiteral("open  x"));
    // Two keys are typed, and only the report after the last one is compared.
    QCOMPARE(reported.last(), QStringLiteral("open  x"));

    // Typing "/Users/" is kept until the next character removes the token.
    editor.setBoundText(QString());
    QTest::keyClicks(&editor, QStringLiteral("/Users/"));
    QCOMPARE(editor.toPlainText(), QStringLiteral("/Users/"));
    QTest::keyClicks(&editor, QStringLiteral("m"));
    QCOMPARE(editor.toPlainText(), QString());
  }

  // A placeholder changed while it shows (the language restored after the
  // window was built) is painted anew, not left in the earlier language.
  void changedPlaceholderIsRepainted() {
    // Paints of the line where the placeholder is (a blinking cursor paints
    // only its own narrow strip).
    struct PaintCounter : QObject {
      int paints = 0;
      // Returning false lets the event go on to the viewport, so counting doesn't stop the
      // painting.
      bool eventFilter(QObject* viewport, QEvent* event) override {
        if (event->type() == QEvent::Paint &&
            static_cast<QPaintEvent*>(event)->rect().width() > static_cast<QWidget*>(viewport)->width() / 2)
          ++paints;
        return false;
      }
    } counter;
    CommandTextView editor;
    editor.setPlaceholder(QStringLiteral("Опиши задачу для агента…"));
    editor.resize(300, 80);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QTRY_VERIFY(editor.viewport()->isVisible());
    editor.viewport()->installEventFilter(&counter);
    // Paints caused by showing the window get time to finish, and the count is then zeroed, so
    // that only paints after the new placeholder are counted.
    QTest::qWait(50);
    counter.paints = 0;
    editor.setPlaceholder(QStringLiteral("Describe the task for the agent…"));
    // The repaint comes through the event loop, so the check keeps it running for up to half a
    // second instead of looking at once.
    QTRY_VERIFY_WITH_TIMEOUT(counter.paints > 0, 500);
    QCOMPARE(editor.placeholderText(), QStringLiteral("Describe the task for the agent…"));
  }

  void pasteAndDrop() {
    QTemporaryDir dir;
    // The folder isn't there yet; it has to be made before a pasted image can be written into it.
    const QString folder = dir.path() + QStringLiteral("/paste");
    SendOnEnterTextView editor;
    editor.setPasteFolder(folder);
    QList<QUrl> handed;
    QList<QByteArray> contents;
    // The contents are read inside the handler because a pasted image's file is gone once
    // pasteFrom returns. A failed check in here leaves only the lambda, but the test is still
    // marked as failed.
    editor.setFileDropHandler([&](const QUrl& url) {
      handed << url;
      QFile file(url.toLocalFile());
      contents << (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
      if (url.toLocalFile().startsWith(folder))
        QCOMPARE(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    });

    // Two copied files: only the first is handed on; non-local URLs never.
    QMimeData files;
    // The web address stands first on purpose: it must be passed over without using up the place
    // of the one file that is handed on. The local paths needn't exist, as only their URLs are
    // compared.
    files.setUrls({QUrl(QStringLiteral("https://example.invalid/x.png")),
                   QUrl::fromLocalFile(QStringLiteral("/data/a.txt")),
                   QUrl::fromLocalFile(QStringLiteral("/data/b.txt"))});
    editor.pasteFrom(&files);
    QCOMPARE(handed, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/data/a.txt"))});
    QCOMPARE(editor.toPlainText(), QString());

    // A PNG paste hands one PNG file from the private folder, then removes it.
    handed.clear();
    contents.clear();
    const QByteArray png = imageBytes("PNG");
    QMimeData pngData;
    pngData.setData(QStringLiteral("image/png"), png);
    editor.pasteFrom(&pngData);
    QCOMPARE(handed.size(), 1);
    QVERIFY(handed[0].toLocalFile().startsWith(folder + QStringLiteral("/paste_")));
    QVERIFY(handed[0].toLocalFile().endsWith(QStringLiteral(".png")));
    // PNG data has to arrive byte for byte, unlike TIFF below, which is converted.
    QCOMPARE(contents[0], png);
    QVERIFY(!QFileInfo::exists(handed[0].toLocalFile()));
    QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

    // TIFF data becomes a PNG file, so the attachment can take it.
    handed.clear();
    contents.clear();
    QMimeData tiffData;
    tiffData.setData(QStringLiteral("image/tiff"), imageBytes("TIFF"));
    editor.pasteFrom(&tiffData);
    QCOMPARE(handed.size(), 1);
    QVERIFY(handed[0].toLocalFile().endsWith(QStringLiteral(".png")));
    // These are the first four bytes of the PNG signature. The hex escape ends at P, which is not
    // a hex digit.
    QVERIFY(contents[0].startsWith("\x89PNG"));
    QImage decoded;
    QVERIFY(decoded.loadFromData(contents[0]));
    QCOMPARE(decoded.size(), QSize(4, 3));

    // Two pastes never share a name.
    handed.clear();
    // The first file is already removed when the second is named, so looking for an existing file
    // would not be enough to keep the names apart.
    editor.pasteFrom(&pngData);
    editor.pasteFrom(&pngData);
    QCOMPARE(handed.size(), 2);
    QVERIFY(handed[0] != handed[1]);

    // Plain text is pasted as text and cleaned like typing.
    handed.clear();
    QMimeData text;
    text.setText(QStringLiteral("look at /tmp/secret please"));
    editor.pasteFrom(&text);
    QVERIFY(handed.isEmpty());
    QCOMPARE(editor.toPlainText(), QStringLiteral("look at  please"));

    // An empty clipboard pastes nothing (and does not bring the field down).
    QMimeData empty;
    editor.pasteFrom(&empty);
    QCOMPARE(editor.toPlainText(), QStringLiteral("look at  please"));
    QVERIFY(handed.isEmpty());
  }

  // A paste of megabytes goes into the field a part at a time, not in one
  // change that holds the window until all of it is laid out: its local
  // paths go, also the one it completes with what was typed before it; the
  // edit is told once; a Return meanwhile sends once all of it is in.
  void aLongPasteGoesInByParts() {
    SendOnEnterTextView editor;
    editor.resize(400, 120);
    editor.show();
    QStringList reported;
    connect(&editor, &SendOnEnterTextView::textEdited, [&](const QString& t) { reported << t; });
    int submitted = 0;
    QString sentText;
    editor.setSubmitHandler([&] {
      ++submitted;
      sentText = editor.toPlainText();
    });
    // "/Us" is no local path yet. With the start of the paste it becomes "/Users/me/notes.txt", so
    // cleaning the pasted text alone would miss it.
    QTest::keyClicks(&editor, QStringLiteral("see /Us"));
    QCOMPARE(editor.toPlainText(), QStringLiteral("see /Us"));
    reported.clear();
    qsizetype largestChange = 0;
    // The third argument is the number of characters added by one change, which shows how large
    // the parts are.
    connect(editor.document(), &QTextDocument::contentsChange,
            [&](int, int, int added) { largestChange = std::max<qsizetype>(largestChange, added); });

    QString pasted = QStringLiteral("ers/me/notes.txt and the rest\r\n");
    // The size counts UTF-16 units, so this is over two million of them. Each line has a path and
    // an emoji of two units; a part border that spoiled either would show in the comparison with
    // the expected text.
    for (int line = 0; pasted.size() < 2 * 1024 * 1024; ++line)
      pasted += QStringLiteral("Строка %1: проверь /tmp/secret_%1 сейчас 🙂\n").arg(line);
    QMimeData data;
    data.setText(pasted);
    editor.pasteFrom(&data);
    // Pressed straight after the paste, before the event loop has run again. The wait below lets
    // the remaining parts go in.
    QTest::keyClick(&editor, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(submitted, 1, 60000);

    QString expected = redactLocalPaths(QStringLiteral("see /Us") + pasted);
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // A literal start is checked as well, since the expected text is itself built with
    // redactLocalPaths.
    QVERIFY(expected.startsWith(QStringLiteral("see  and the rest\nСтрока 0: проверь  сейчас 🙂\n")));
    QCOMPARE(editor.toPlainText(), expected);
    // Taken inside the submit handler, so it proves that the text was complete at the moment of
    // sending, not just later.
    QCOMPARE(sentText, expected);
    QCOMPARE(reported, QStringList{expected});
    // The bound holds for every change to the document, so removing a path may not put the whole
    // text in again either.
    QVERIFY2(largestChange <= 64 * 1024, qPrintable(QString::number(largestChange)));

    // Typing on at its end is taken as usual.
    editor.moveCursor(QTextCursor::End);
    QTest::keyClicks(&editor, QStringLiteral("ok /tmp/x y"));
    QCOMPARE(reported.last(), expected + QStringLiteral("ok  y"));
    QCOMPARE(editor.toPlainText(), reported.last());
  }

  void dropsHandFilesAndText() {
    SendOnEnterTextView editor;
    QList<QUrl> handed;
    QStringList dropped;
    editor.setFileDropHandler([&](const QUrl& url) { handed << url; });
    connect(&editor, &CommandTextView::textDropped, [&](const QString& t) { dropped << t; });

    QMimeData three;
    three.setUrls({QUrl::fromLocalFile(QStringLiteral("/a/1")), QUrl::fromLocalFile(QStringLiteral("/a/2")),
                   QUrl::fromLocalFile(QStringLiteral("/a/3"))});
    // A drop hands on all its files, where a paste hands on only the first.
    editor.dropFrom(&three);
    QCOMPARE(handed.size(), 3);
    QCOMPARE(handed[2], QUrl::fromLocalFile(QStringLiteral("/a/3")));

    QMimeData snippet;
    snippet.setText(QStringLiteral("more"));
    editor.dropFrom(&snippet);
    QCOMPARE(dropped, QStringList{QStringLiteral("more")});
    QCOMPARE(handed.size(), 3);
  }

  void composerHeight_data() {
    QTest::addColumn<double>("stored");
    QTest::addColumn<double>("limit");
    QTest::addColumn<double>("height");
    // Zero and negative heights count as nothing stored and give 160, while a real but small one
    // such as 100 is raised to 140.
    QTest::newRow("nothing stored") << 0.0 << 500.0 << 160.0;
    QTest::newRow("negative") << -4.0 << 500.0 << 160.0;
    QTest::newRow("too small") << 100.0 << 500.0 << 140.0;
    QTest::newRow("as stored") << 300.0 << 500.0 << 300.0;
    QTest::newRow("above the screen limit") << 900.0 << 480.0 << 480.0;
    // The lower bound wins over the limit: with a limit of 100 the height is still 140.
    QTest::newRow("tiny screen") << 300.0 << 100.0 << 140.0;
  }
  void composerHeight() {
    QFETCH(double, stored);
    QFETCH(double, limit);
    QFETCH(double, height);
    QCOMPARE(composerInitialHeight(stored, limit), height);
  }

  void composerDrag() {
    // Dragging up is negative and makes the field taller: 200 - (-50) = 250. Dragging down by 500
    // would give -300 and stops at 140.
    QCOMPARE(composerDragHeight(200, -50, 600), 250.0);
    QCOMPARE(composerDragHeight(200, 500, 600), 140.0);
    // 200 + 900 = 1100 is cut to the limit, which for 1000.0 is 600. With no value to work from,
    // the limit is 500.
    QCOMPARE(composerDragHeight(200, -900, composerHeightLimit(1000.0)), 600.0);
    QCOMPARE(composerHeightLimit(std::nullopt), 500.0);
    QCOMPARE(composerDragHeight(200, -10, 100), 140.0);
  }

  void attachmentIcons_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QColor>("colour");
    const QColor cyan = QColor::fromRgbF(0.024f, 0.714f, 0.831f);
    QTest::newRow("upper-case pdf") << "Report.PDF" << "doc.richtext.fill" << cyan;
    QTest::newRow("last extension") << "backup.tar.gz" << "archivebox.fill" << cyan;
    QTest::newRow("swift") << "main.swift" << "swift" << QColor::fromRgbF(0.851f, 0.467f, 0.024f);
    QTest::newRow("htm") << "index.htm" << "globe" << QColor::fromRgbF(0.388f, 0.4f, 0.945f);
    QTest::newRow("tsx") << "app.tsx" << "chevron.left.forwardslash.chevron.right"
                         << QColor::fromRgbF(0.133f, 0.773f, 0.369f);
    // The same symbol as tsx but the common cyan, so symbol and colour have to be chosen
    // separately.
    QTest::newRow("py") << "script.py" << "chevron.left.forwardslash.chevron.right" << cyan;
    QTest::newRow("image") << "shot.webp" << "photo.fill" << QColor::fromRgbF(0.659f, 0.333f, 0.969f);
    QTest::newRow("no extension") << "Makefile" << "doc.fill" << cyan;
  }
  void attachmentIcons() {
    QFETCH(QString, name);
    QFETCH(QString, symbol);
    QFETCH(QColor, colour);
    QCOMPARE(attachmentIconName(name), symbol);
    QCOMPARE(attachmentIconColor(name), colour);
  }

  void templatesAndWarning() {
    // The templates are picked by position below, so a change in their order or number has to be
    // made here too.
    const QList<TaskTemplate>& all = taskTemplates();
    QCOMPARE(all.size(), 8);
    QCOMPARE(all[1].title(AppLanguage::en), QString::fromUtf8("Write unit tests for\u2026"));
    // The title ends in an ellipsis, but the inserted text ends in a blank, ready for the user to
    // type on.
    QCOMPARE(all[1].text(AppLanguage::en), QStringLiteral("Write unit tests for "));
    QCOMPARE(all[1].text(AppLanguage::ru), QStringLiteral("Напиши unit-тесты для "));
    QCOMPARE(all[6].text(AppLanguage::ru), QStringLiteral("Создай UI-компонент: "));
    QCOMPARE(all[7].group(AppLanguage::en), QStringLiteral("Design"));
    QCOMPARE(teamModeWarningText(1, AppLanguage::en),
             QStringLiteral("Team mode requires at least 2 enabled agents. Currently 1 enabled."));
    QCOMPARE(teamModeWarningText(0, AppLanguage::ru),
             QStringLiteral("Для режима «Команда» нужно минимум 2 включённых агента. Сейчас включён 0."));
    // The first flag wins when both are set; with neither, the mode is the automatic one.
    QCOMPARE(composerMode(true, true), ComposerMode::flow);
    QCOMPARE(composerMode(false, true), ComposerMode::team);
    QCOMPARE(composerModeTitle(composerMode(false, false), AppLanguage::ru), QStringLiteral("Авто"));
  }
};

// Creates the QApplication that the editors need before any test runs. The .moc include after it
// brings in the meta-object code for a Q_OBJECT class declared in a source file, through which
// QtTest finds the slots.
QTEST_MAIN(ComposerEditorTest)
#include "tst_composer_editor.moc"
