// The text work of the Telegram road: message pieces, upload bodies,
// Markdown removal, HTML pages, image paths, output cleaning, agent
// arguments, the screenshot table and the offset file.
#include "base/regex.h"
#include "base/text.h"
#include "integrations/telegram_bridge_service.h"
#include "integrations/telegram_texts.h"
#include "model/app_support.h"
#include "support/temp_home.h"

#include <QRandomGenerator>
#include <QTest>

using namespace korvantis;

// These table-driven tests pin the exact output of the Telegram text helpers. Qt Test calls each
// slot ending in _data first and then runs the slot of the same name once per row, which fetches
// its columns by name, makes one conversion and compares the result with the expected value. The
// conversions take their whole input as arguments, so rows don't depend on each other; the offset
// test alone reads a file, inside a temporary home. The image path scan is also checked against a
// regular expression on generated texts.
class TelegramTextsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void pieces_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("graphemes");
    QTest::addColumn<QList<int>>("units");
    // One character on screen but a surrogate pair in UTF-16, so size() counts it as two.
    const QString emoji = QStringLiteral("😀");
    // A piece ends at 4000 graphemes or 4096 UTF-16 units, whichever comes first. Plain letters
    // reach the first limit: 9000 splits into 4000 + 4000 + 1000.
    QTest::newRow("9000 letters") << QString(9000, QLatin1Char('a')) << QList<int>{4000, 4000, 1000}
                                  << QList<int>{4000, 4000, 1000};
    QTest::newRow("exactly 4000") << QString(4000, QLatin1Char('b')) << QList<int>{4000}
                                  << QList<int>{4000};
    QTest::newRow("empty") << QString() << QList<int>{} << QList<int>{};
    // Bytes don't count towards either limit: 8000 bytes of UTF-8 still make one piece.
    QTest::newRow("4000 Cyrillic letters (8000 bytes)")
        << QString(4000, QChar(0x0436)) << QList<int>{4000} << QList<int>{4000};
    // Two units each: a message holds at most 4096 units, so 2048 of them.
    QTest::newRow("3000 emoji") << emoji.repeated(3000) << QList<int>{2048, 952}
                                << QList<int>{4096, 1904};
    // An accented letter is one character of two units.
    QTest::newRow("accents") << QStringLiteral("e\u0301").repeated(2100) << QList<int>{2048, 52}
                             << QList<int>{4096, 104};
  }
  void pieces() {
    QFETCH(QString, text);
    QFETCH(QList<int>, graphemes);
    QFETCH(QList<int>, units);
    // The graphemes and the units of each piece are measured separately, because plain letters run
    // into one limit and emoji or accents into the other.
    const QStringList pieces = TelegramBridgeService::textPieces(text);
    QList<int> gotGraphemes, gotUnits;
    for (const QString& piece : pieces) {
      gotGraphemes << graphemeCount(piece);
      gotUnits << int(piece.size());
    }
    QCOMPARE(gotGraphemes, graphemes);
    QCOMPARE(gotUnits, units);
    // Joined with nothing between them, the pieces must give back the input, so a split may not
    // trim, drop or add a character.
    QCOMPARE(pieces.join(QString()), text);
  }

  void multipartBodies_data() {
    QTest::addColumn<std::optional<QString>>("caption");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray head =
        "--Boundary-X\r\n"
        "Content-Disposition: form-data; name=\"chat_id\"\r\n\r\n"
        "777\r\n";
    // The length 8 is given because the file bytes contain a zero; built from the bare literal,
    // the array would stop there and lose the last two bytes.
    const QByteArray withFile =
        "--Boundary-X\r\n"
        "Content-Disposition: form-data; name=\"photo\"; filename=\"shot 1.png\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n" +
        QByteArray("\x89PNG\r\n\x00\x01", 8) + "\r\n--Boundary-X--\r\n";
    QTest::newRow("no caption") << std::optional<QString>() << head + withFile;
    // A caption that is present but empty still gets its own part, unlike no caption at all. The
    // three line breaks end the header, form the blank line and close the empty body.
    QTest::newRow("empty caption")
        << std::optional<QString>(QString())
        << head + "--Boundary-X\r\nContent-Disposition: form-data; name=\"caption\"\r\n\r\n\r\n" +
               withFile;
    QTest::newRow("caption") << std::optional<QString>(QStringLiteral("Скриншот Safari"))
                             << head +
                                    "--Boundary-X\r\nContent-Disposition: form-data; "
                                    "name=\"caption\"\r\n\r\n" +
                                    QStringLiteral("Скриншот Safari").toUtf8() + "\r\n" + withFile;
  }
  void multipartBodies() {
    QFETCH(std::optional<QString>, caption);
    QFETCH(QByteArray, expected);
    const QByteArray fileBytes("\x89PNG\r\n\x00\x01", 8);
    const QByteArray body = TelegramBridgeService::multipartBody(
        "Boundary-X", QStringLiteral("777"), QStringLiteral("photo"), QStringLiteral("shot 1.png"),
        fileBytes, caption);
    // The comparison is byte for byte, so it also fixes the order of the parts (chat, caption,
    // file), each line break and the closing boundary.
    QCOMPARE(body, expected);
  }

  void plainText_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("bold") << QStringLiteral("a **word** b") << QStringLiteral("a word b");
    QTest::newRow("underscores") << QStringLiteral("__strong__ text") << QStringLiteral("strong text");
    QTest::newRow("italic") << QStringLiteral("an *emphasis* here") << QStringLiteral("an emphasis here");
    // A fenced block goes with its contents, while inline code loses just its backticks. The line
    // breaks before and after the fence both stay, which leaves an empty line.
    QTest::newRow("fenced block goes") << QStringLiteral("before\n```js\nlet a = 1;\n```\nafter")
                                       << QStringLiteral("before\n\nafter");
    QTest::newRow("inline code") << QStringLiteral("run `ls -la` now") << QStringLiteral("run ls -la now");
    // One to six number signs count as a heading mark when a space follows; "#not" has none and is
    // kept.
    QTest::newRow("headings") << QStringLiteral("## Title\ntext\n###### Six\n#not")
                              << QStringLiteral("Title\ntext\nSix\n#not");
    QTest::newRow("bold across lines stays") << QStringLiteral("**a\nb**") << QStringLiteral("**a\nb**");
    QTest::newRow("trimmed") << QStringLiteral("\n  **Готово**  \n") << QStringLiteral("Готово");
    QTest::newRow("nothing to do") << QStringLiteral("plain / text") << QStringLiteral("plain / text");
  }
  void plainText() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(telegramPlainText(input), expected);
  }

  void htmlPage_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<std::optional<QString>>("page");
    // Tags match in any letter case, and the text around the page is cut off.
    QTest::newRow("text, page, text")
        << QStringLiteral("Here:\n<!doctype HTML><html><body>Hi</body></HTML>\nEnjoy")
        << std::optional<QString>(QStringLiteral("<!doctype HTML><html><body>Hi</body></HTML>"));
    // Without a closing tag the page runs to the end of the answer, so a reply that was cut short
    // still yields one.
    QTest::newRow("no closing tag") << QStringLiteral("x <HTML lang=\"ru\"><p>Привет")
                                    << std::optional<QString>(QStringLiteral("<HTML lang=\"ru\"><p>Привет"));
    // The doctype is looked for first, and the page starts there even though an html tag stands
    // earlier in the answer.
    QTest::newRow("html before doctype wins only without doctype")
        << QStringLiteral("<html>a</html> <!DOCTYPE html><html>b</html>")
        << std::optional<QString>(QStringLiteral("<!DOCTYPE html><html>b</html>"));
    QTest::newRow("none") << QStringLiteral("just <b>bold</b>") << std::optional<QString>();
  }
  void htmlPage() {
    QFETCH(QString, answer);
    QFETCH(std::optional<QString>, page);
    QCOMPARE(telegramHTMLPage(answer), page);
  }

  void imagePaths_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("one") << QStringLiteral("Saved to /tmp/shot.png.") << QStringList{"/tmp/shot.png"};
    QTest::newRow("upper case") << QStringLiteral("see /tmp/a.PNG") << QStringList{"/tmp/a.PNG"};
    // A space is allowed inside a path and the match is greedy, so it runs on to the last
    // extension on the line and gives one path instead of two.
    QTest::newRow("two on a line span both")
        << QStringLiteral("files /tmp/a.png /tmp/b.jpg done")
        << QStringList{"/tmp/a.png /tmp/b.jpg"};
    QTest::newRow("two lines") << QStringLiteral("/x/a.gif\n/y/Фото 1.jpeg")
                               << QStringList{"/x/a.gif", "/y/Фото 1.jpeg"};
    QTest::newRow("no character between") << QStringLiteral("/.png") << QStringList{};
    QTest::newRow("other extension") << QStringLiteral("/tmp/a.webp") << QStringList{};
    // The extension needs no word end after it: "jpg" fails at the "e", "jpeg" fits, and the "x"
    // is left out.
    QTest::newRow("jpg before jpeg") << QStringLiteral("/a/b.jpegx") << QStringList{"/a/b.jpeg"};
  }
  void imagePaths() {
    QFETCH(QString, text);
    QFETCH(QStringList, paths);
    QCOMPARE(telegramImagePaths(text), paths);
  }

  // The scan finds what the pattern it stands for finds, on random texts
  // made of the characters that matter.
  void imagePathsMatchThePattern() {
    const QRegularExpression pattern =
        makeRegex(QStringLiteral("(/[\\w/.\\-_ ]+\\.(?:png|jpg|jpeg|gif|bmp|tiff))"),
                  QRegularExpression::CaseInsensitiveOption);
    // Whole extensions are single entries so that real matches turn up often. "tif" is a near miss
    // of "tiff", "PnG" tries mixed case, and ":" or a line break ends a path.
    const QStringList alphabet{"/", ".", " ", "-", "_", "a", "Я", "7", "png", "PnG", "jpeg", "tif",
                               "tiff", "\n", ":", "😀", "\u0301", "x"};
    // The fixed seed gives the same texts on each run, so a mismatch can be repeated.
    QRandomGenerator random(42);
    for (int round = 0; round < 3000; ++round) {
      QString text;
      // The upper bound is exclusive: 1 to 39 entries, though the text can be longer since an
      // entry may hold several characters.
      const int length = int(random.bounded(1, 40));
      for (int i = 0; i < length; ++i) text += alphabet.at(int(random.bounded(alphabet.size())));
      QStringList expected;
      // Matches don't overlap: the search goes on where the last one ended, and the scan must
      // resume at the same place to give an equal list.
      for (auto it = pattern.globalMatch(text); it.hasNext();) expected << it.next().captured(1);
      QCOMPARE(telegramImagePaths(text), expected);
    }
  }

  void cleanOutput_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("expected");
    QTest::newRow("noise lines dropped")
        << QStringLiteral("YOLO mode is on\nAnswer\nLoaded cached credentials.\nmore")
        << QStringLiteral("Answer\nmore");
    // The blank line left between the two noise lines is trimmed away, so nothing but an empty
    // string remains.
    QTest::newRow("only noise") << QStringLiteral("YOLO mode\n  \nall tool calls will be automatically approved\n")
                                << QString();
    // The carriage return and the line feed each end a line, and the empty line between them is
    // kept.
    QTest::newRow("CRLF gives an empty line") << QStringLiteral("a\r\nb") << QStringLiteral("a\n\nb");
    QTest::newRow("case matters") << QStringLiteral("yolo mode\nok") << QStringLiteral("yolo mode\nok");
    QTest::newRow("other line breaks") << QStringLiteral("a\u2028b\u0085c") << QStringLiteral("a\nb\nc");
  }
  void cleanOutput() {
    QFETCH(QString, output);
    QFETCH(QString, expected);
    QCOMPARE(telegramCleanOutput(output), expected);
  }

  void agentArguments_data() {
    QTest::addColumn<QString>("binary");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("skip");
    QTest::addColumn<QStringList>("expected");
    const QString flag = QStringLiteral("--dangerously-skip-permissions");
    QTest::newRow("-p and task") << "codex" << "Codex" << QStringList{"-p", "{task}"} << false
                                 << QStringList{"-p", "P"};
    // With no arguments configured, "-p" and the prompt are supplied.
    QTest::newRow("no arguments") << "gemini" << "Gemini" << QStringList{} << false
                                  << QStringList{"-p", "P"};
    QTest::newRow("inside an element") << "qwen" << "Qwen" << QStringList{"--q={task}!"} << false
                                       << QStringList{"--q=P!"};
    QTest::newRow("claude, setting off") << "/usr/bin/claude" << "Claude" << QStringList{"{task}"}
                                         << false << QStringList{"P"};
    QTest::newRow("claude, setting on") << "/usr/bin/claude" << "Claude" << QStringList{"{task}"}
                                        << true << QStringList{flag, "P"};
    // The name is searched in any letter case, so it can call for the flag when the binary does
    // not. The flag goes ahead of the default "-p" pair.
    QTest::newRow("claude by name") << "cc" << "My CLAUDE" << QStringList{} << true
                                    << QStringList{flag, "-p", "P"};
    // A flag already among the arguments is not added a second time.
    QTest::newRow("flag already there") << "claude" << "C" << QStringList{flag, "{task}"} << true
                                        << QStringList{flag, "P"};
    // The binary, unlike the name, is matched with its letter case: the capital here doesn't
    // count, and the setting has no effect.
    QTest::newRow("not claude") << "Claude" << "Other" << QStringList{"{task}"} << true
                                << QStringList{"P"};
  }
  void agentArguments() {
    QFETCH(QString, binary);
    QFETCH(QString, name);
    QFETCH(QStringList, arguments);
    QFETCH(bool, skip);
    QFETCH(QStringList, expected);
    LocalAgent agent;
    agent.binary = binary;
    agent.name = name;
    agent.arguments = arguments;
    QCOMPARE(telegramAgentArguments(agent, QStringLiteral("P"), skip), expected);
  }

  void screenshotRows_data() {
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("label");
    QTest::newRow("browser") << "скрин браузера" << "Safari" << "Safari";
    // "xcode" contains "code", so the order of the table decides: with the shorter word tried
    // first, this request would get the wrong row.
    QTest::newRow("code and xcode: xcode comes first") << "screenshot code in xcode" << "Xcode"
                                                       << "Xcode";
    QTest::newRow("vs code") << "screenshot vs code" << "Code" << "VS Code";
    QTest::newRow("terminal") << "скриншот терминала" << "Terminal" << "Terminal";
    QTest::newRow("none") << "скрин экрана" << "" << "";
  }
  void screenshotRows() {
    QFETCH(QString, request);
    QFETCH(QString, owner);
    QFETCH(QString, label);
    const std::optional<TelegramScreenshotRow> row = telegramScreenshotRow(request);
    // No row is turned into an empty string, which is what the "none" case expects in both
    // columns.
    QCOMPARE(row ? row->owner : QString(), owner);
    QCOMPARE(row ? row->label : QString(), label);
  }

  void offsetFile_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("offset");
    QTest::newRow("between blanks and a line break") << QByteArray(" 42 \n") << qint64(42);
    // The whole content must be a number; the leading 42 is not taken, and the result falls back
    // to 0.
    QTest::newRow("letters after") << QByteArray("42abc") << qint64(0);
    QTest::newRow("signs") << QByteArray("-7") << qint64(-7);
    QTest::newRow("plus") << QByteArray("+5") << qint64(5);
    QTest::newRow("empty") << QByteArray() << qint64(0);
    // One past the largest 64-bit value gives 0 and is not clamped to the maximum.
    QTest::newRow("out of range") << QByteArray("9223372036854775808") << qint64(0);
    QTest::newRow("largest") << QByteArray("9223372036854775807")
                             << std::numeric_limits<qint64>::max();
  }
  void offsetFile() {
    QFETCH(QByteArray, content);
    QFETCH(qint64, offset);
    // Made anew for each row and before the first load, so that no earlier row's file is found and
    // the check for 0 without a file holds.
    test::TempHome home;
    QCOMPARE(TelegramBridgeService::loadOffset(), qint64(0));  // no file
    home.writeFile(QStringLiteral(".local/share/Korvantis/tg_offset.txt"), content);
    // The second load must see the file just written, so the offset can't be remembered from the
    // first call.
    QCOMPARE(TelegramBridgeService::loadOffset(), offset);
  }
};

// Runs the tests on a core application without a display. The .moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TelegramTextsTest)
#include "tst_telegram_texts.moc"
