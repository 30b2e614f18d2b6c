/*
 * Checks how the text of a reply becomes a list of typed artifacts: commands, notes, diffs, files
 * and logs. Some tests pass a whole reply through extractArtifacts and compare the kinds, titles
 * and order of the result, while others call the finders for code blocks, diffs, paths and error
 * lines directly. For paths and error lines the expected list is computed in the test by a plain
 * reference rule, so a new table row needs only its text. The tests share nothing but constant
 * data and can run in any order.
 */
#include "artifacts/artifact_extraction.h"
#include "base/regex.h"

#include <QTest>

using namespace korvantis;

// Lets addColumn and QFETCH carry an ArtifactKind through the table of codeBlockClassification.
Q_DECLARE_METATYPE(ArtifactKind)

namespace {
const QString fence = QStringLiteral("```");

// Flattens each artifact to "kind:title", so that one comparison covers count, order, kind and
// title. Content is left out and has to be compared on its own where it matters.
QStringList kinds(const QList<TaskArtifact>& artifacts) {
  QStringList out;
  for (const auto& a : artifacts) out.append(artifactKindRawValue(a.kind) + QLatin1Char(':') + a.title);
  return out;
}
}  // namespace

class ArtifactExtractionTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The result is grouped by source, not by place in the reply: the command passed in, then code
  // blocks, plain diffs, file paths and error lines. The "Build failed" line stands near the top
  // of the reply, yet its log comes last.
  void fullReplyInOrder() {
    const QString reply =
        QStringLiteral("Done.\nSee src/app/main.swift:42 and ./build/x.o, not /usr/bin/env.\n"
                       "Build failed: Error in step 3\n") +
        fence + QStringLiteral("bash\nnpm test\n") + fence + QStringLiteral("\n\n") + fence +
        QStringLiteral("swift\nlet x = 1\n") + fence +
        QStringLiteral("\n--- a/src/a.c\n+++ b/src/a.c\n@@ -1 +1 @@\n-a\n+b\n");
    const auto artifacts = extractArtifacts(reply, QStringLiteral(" codex exec x "), AppLanguage::en);
    QCOMPARE(kinds(artifacts),
             (QStringList{"command:Executed command", "command:Commands from response",
                          "note:Code block", "diff:a.c", "file:File", "file:File", "file:File",
                          "log:Errors/warnings"}));
    QCOMPARE(artifacts.at(0).content, QStringLiteral(" codex exec x "));  // unchanged
    // The diff keeps its lines, so it still parses as a diff.
    QCOMPARE(artifacts.at(3).content,
             QStringLiteral("--- a/src/a.c\n+++ b/src/a.c\n@@ -1 +1 @@\n-a\n+b"));
    // Places 4 to 6 are the file cards, between the diff and the log. The two diff headers add
    // src/a.c once, and /usr/bin/env adds nothing.
    QStringList files;
    for (int i = 4; i < 7; ++i) files.append(artifacts.at(i).content);
    QCOMPARE(files, (QStringList{"src/app/main.swift:42", "./build/x.o", "src/a.c"}));
    QCOMPARE(artifacts.at(7).content, QStringLiteral("Build failed: Error in step 3"));

    // Without a command passed in, the list starts with the one found in the bash block, so
    // first() here is a different artifact from the one above.
    const auto ru = extractArtifacts(reply, std::nullopt, AppLanguage::ru);
    QCOMPARE(ru.first().title, QStringLiteral("Команды из ответа"));
    QCOMPARE(ru.last().title, QStringLiteral("Ошибки/предупреждения"));
  }

  // A blank reply gives nothing, even when a command is passed in. The summary is a stand-by for
  // replies that yield no other artifact: "ok" with a command gives only the command, while the
  // long plain text without one gives only the summary.
  void emptyAndSummary() {
    QVERIFY(extractArtifacts(QStringLiteral(" \n\t\n"), QStringLiteral("cmd"), AppLanguage::en).isEmpty());
    const auto onlyCommand = extractArtifacts(QStringLiteral("ok"), QStringLiteral("run"), AppLanguage::en);
    QCOMPARE(kinds(onlyCommand), QStringList{"command:Executed command"});

    const QString longReply = QStringLiteral("line one\n") + QString(1300, QLatin1Char('w'));
    const auto summary = extractArtifacts(longReply, std::nullopt, AppLanguage::ru);
    QCOMPARE(kinds(summary), QStringList{QStringLiteral("note:Короткий итог")});
    QVERIFY(summary.first().content.startsWith(QStringLiteral("line one w")));
    // The reply has 1309 characters (9 for the first line with its break, then 1300), so it is cut
    // to 1200 and "..." is added. The line break has become a space.
    QCOMPARE(summary.first().content.size(), 1203);
    QVERIFY(summary.first().content.endsWith(QStringLiteral("...")));
  }

  // The tag is tried without regard to case, and the code itself can also make a block a diff. A
  // diff takes its title from the last part of the +++ name, or the general title when that gives
  // no usable name.
  void codeBlockClassification_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("code");
    QTest::addColumn<ArtifactKind>("kind");
    QTest::addColumn<QString>("title");
    QTest::newRow("diff tag, any case") << "Diff" << "+++ b/Sources/main.swift\n@@\n+x"
                                        << ArtifactKind::diff << "main.swift";
    QTest::newRow("only /dev/null") << "diff" << "--- a/x\n+++ /dev/null\n@@\n-x" << ArtifactKind::diff
                                    << "Patch / changes";
    // No tag here: the header and hunk lines make it a diff. The text after the tab is no part of
    // the name, so b/q/r.txt gives r.txt.
    QTest::newRow("untagged diff") << "" << "x\n--- a\n+++ b/q/r.txt\t2024\n@@ -1 +1 @@"
                                   << ArtifactKind::diff << "r.txt";
    // Leading dashes outweigh the "text" tag, and with no +++ line there is no name to use as the
    // title.
    QTest::newRow("starts with ---") << "text" << "---\ntitle: x" << ArtifactKind::diff
                                     << "Patch / changes";
    QTest::newRow("fish") << "fish" << "ls" << ArtifactKind::command << "Commands from response";
    QTest::newRow("powershell") << "PowerShell" << "dir" << ArtifactKind::command
                                << "Commands from response";
    QTest::newRow("swift") << "swift" << "print(1)" << ArtifactKind::note << "Code block";
  }
  // Only the first artifact is compared, because the headers in a diff block may add file cards
  // after it.
  void codeBlockClassification() {
    QFETCH(QString, language);
    QFETCH(QString, code);
    QFETCH(ArtifactKind, kind);
    QFETCH(QString, title);
    const QString reply = fence + language + QLatin1Char('\n') + code + QLatin1Char('\n') + fence;
    const auto artifacts = extractArtifacts(reply, std::nullopt, AppLanguage::en);
    QVERIFY(!artifacts.isEmpty());
    QCOMPARE(artifacts.first().kind, kind);
    QCOMPARE(artifacts.first().title, title);
  }

  void codeBlocksEdges() {
    // Cut to 6000 characters plus "..."; exactly 6000 stays whole; emoji
    // count as one character each.
    const QString emoji = QStringLiteral("👨‍👩‍👧");
    QString big;
    for (int i = 0; i < 7000; ++i) big += emoji;
    // With no command passed in, the block's own artifact is the first one, so first() is the code
    // under test.
    auto content = [&](const QString& code) {
      return extractArtifacts(fence + QStringLiteral("txt\n") + code + QLatin1Char('\n') + fence,
                              std::nullopt, AppLanguage::en)
          .first()
          .content;
    };
    // The family emoji takes 8 UTF-16 units (three pairs and two joiners), so 6000 characters are
    // 48000 units of the QString. A cut counted in units would keep only 750 families.
    QCOMPARE(content(big), big.left(6000 * emoji.size()) + QStringLiteral("..."));
    const QString exact(6000, QLatin1Char('x'));
    QCOMPARE(content(exact), exact);

    // Two identical blocks give one artifact; the same code classified
    // differently gives two; an unclosed final fence and an empty block none.
    const QString twice = fence + QStringLiteral("py\nx=1\n") + fence + QLatin1Char('\n') + fence +
                          QStringLiteral("py\nx=1\n") + fence + QLatin1Char('\n') + fence +
                          QStringLiteral("sh\nx=1\n") + fence + QLatin1Char('\n') + fence +
                          QLatin1Char('\n') + fence + QLatin1Char('\n') + fence +
                          QStringLiteral("py\nunclosed");
    QCOMPARE(kinds(extractArtifacts(twice, std::nullopt, AppLanguage::en)),
             (QStringList{"note:Code block", "command:Commands from response"}));

    // Fences open only at the very start of a line; a closing fence closes
    // whatever follows it.
    const auto blocks =
        extractCodeBlocks(QStringLiteral("  ```py\nnot\n```py\nx\n```js\ny\n```  Go \nz\n```"));
    // The indented fence is plain text. The py block opens on line three and is closed by the js
    // fence, whose tag is ignored, so y lies outside any block. The next fence then opens a new
    // block, with its tag trimmed to Go.
    QCOMPARE(blocks, (QList<CodeBlock>{{QStringLiteral("py"), QStringLiteral("x")},
                                        {QStringLiteral("Go"), QStringLiteral("z")}}));
  }

  // Extraction reads fences by its own rule, not the reply views': the text
  // is split into lines at every line break, and a fence stands only at the
  // very start of one.
  void fencesByExtractionsOwnRule_data() {
    // Rows that expect the summary are those whose fence has a space or tab before it: no block is
    // found, so nothing but the summary is left.
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("artifacts");
    const QStringList commands{QStringLiteral("command:Commands from response")};
    const QStringList summary{QStringLiteral("note:Brief summary")};
    QTest::newRow("fence at a line's start") << "Run:\n```bash\nnpm i\n```" << commands;
    QTest::newRow("fence under a list item")
        << "1. Install:\n   ```bash\n   npm i\n   ```\n2. Done" << summary;
    QTest::newRow("fence behind a tab") << "Run:\n\t```bash\nnpm i\n\t```" << summary;
    QTest::newRow("fence after a line separator") << "Run:\u2028```bash\u2028npm i\u2028```" << commands;
    QTest::newRow("fence after a paragraph separator") << "Run:\u2029```bash\nnpm i\n```" << commands;
    QTest::newRow("fence after a next line") << "Run:\u0085```bash\nnpm i\n```" << commands;
    QTest::newRow("fence after a carriage return") << "Run:\r```bash\rnpm i\r```" << commands;
    QTest::newRow("fence after a form feed") << "Run:\f```bash\nnpm i\n```" << commands;
  }
  void fencesByExtractionsOwnRule() {
    QFETCH(QString, reply);
    QFETCH(QStringList, artifacts);
    const QList<TaskArtifact> extracted = extractArtifacts(reply, std::nullopt, AppLanguage::en);
    QCOMPARE(kinds(extracted), artifacts);
    // Equal kinds would not show a line break or a fence left in the code, so the command text is
    // compared too. A summary holds the reply's text instead and is not checked here.
    if (artifacts.first().startsWith(QLatin1String("command"))) QCOMPARE(extracted.first().content, QStringLiteral("npm i"));
  }

  // A blank line inside a diff is ambiguous: it may be an empty context line or the end of the
  // patch. After four lines it is kept as part of the diff; after twenty-one it ends the block. A
  // new --- header also starts the next diff, which is how small gives two.
  void plainTextDiffs() {
    QStringList shortDiff{"--- a/f", "+++ b/f", "@@ -1,3 +1,3 @@", " a", "", "-b", "+c"};
    const QString small = shortDiff.join(QLatin1Char('\n')) + QStringLiteral("\n--- a/g\n+++ b/g\n@@\n+x");
    const auto diffs = extractUnifiedDiffs(small);
    QCOMPARE(diffs.size(), 2);
    QCOMPARE(diffs.at(0), shortDiff.join(QLatin1Char('\n')));  // keeps its blank line

    QStringList longDiff{"--- a/f", "+++ b/f", "@@ -1,30 +1,30 @@"};
    for (int i = 0; i < 18; ++i) longDiff.append(QStringLiteral(" l%1").arg(i));
    // 21 lines now: the next empty line ends the block.
    const QString text = longDiff.join(QLatin1Char('\n')) + QStringLiteral("\n\nafter\n--- no hunk\n+++ x\n") +
                         fence + QStringLiteral("\n--- a/in\n+++ b/in\n@@\n") + fence;
    // Only the long diff remains. The --- and +++ pair without a hunk is no diff, and the one
    // between fences is left out here because fenced code is classified by its block.
    QCOMPARE(extractUnifiedDiffs(text), QList<QString>{longDiff.join(QLatin1Char('\n'))});
  }

  // The finder drops repeats and has no limit of eight: nine names are found though file0 occurs
  // twice. extractArtifacts then keeps the first eight as cards, ending with file7. The URL, the
  // absolute path and the Cyrillic name give no path.
  void filePaths() {
    QString text;
    for (int i = 0; i < 9; ++i) text += QStringLiteral("dir/file%1.txt ").arg(i);
    text += QStringLiteral("dir/file0.txt https://example.org/x /usr/bin/env");
    QCOMPARE(extractFilePaths(text).size(), 9);
    const auto artifacts = extractArtifacts(text, std::nullopt, AppLanguage::en);
    QCOMPARE(artifacts.size(), 8);
    QCOMPARE(artifacts.last().content, QStringLiteral("dir/file7.txt"));
    QCOMPARE(extractFilePaths(QStringLiteral("папка/файл a/b")), QList<QString>{"a/b"});
  }

  // The path finder gives what the path expression gives, match by match
  // (outside diff headers, below).
  void filePathsFollowTheExpression_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("start of text") << "a/b then c/d";
    QTest::newRow("space first") << " a/b";
    QTest::newRow("line number") << "x src/app/main.swift:42: error";
    // The line number is optional in the expression, so a colon without digits is left off: a/b
    // and c/d.
    QTest::newRow("colon without digits") << "see a/b: here and c/d:x";
    // Digits outside ASCII, the last one beyond 16 bits and so stored as two QChars. Whether they
    // count as a line number is settled by the expression that makeRegex builds; the finder must
    // agree with it.
    QTest::newRow("wide digits") << "f a/b:\u0663\u0664 g/h:\U0001D7CE";
    // A path needs a name character before its first slash, after a space or the start of the
    // text. So /usr/bin/env gives nothing, while ./x/y, ../z and even a//b match whole.
    QTest::newRow("no name before slash") << "/usr/bin/env ./x/y ../z a//b";
    QTest::newRow("url") << "https://example.org/a/b www.x.org/p";
    QTest::newRow("adjacent") << "a/b c/d\te/f\u00a0g/h\u2028i/j";
    QTest::newRow("trailing slash and dots") << "dir/ dir/sub/ a.b/c.d.e f-g/h_i";
    QTest::newRow("cyrillic around") << "путь/файл a/путь b/c";
    // A dot belongs to the name characters but a comma and a semicolon do not: "c/d." keeps its
    // dot, and "a/b," gives a/b. The bracketed path has no space before it and is not found.
    QTest::newRow("punctuation after") << "(a/b) a/b, c/d. e/f;";
    QTest::newRow("empty") << "";
  }
  // The reference takes the captured group without the leading space and keeps the first
  // occurrence of each path. Order therefore matters in the comparison, and repeats in a row's
  // text are allowed.
  void filePathsFollowTheExpression() {
    QFETCH(QString, text);
    const QRegularExpression re = makeRegex(QStringLiteral(
        R"((?:(?:^|\s)([A-Za-z0-9._-]+/[A-Za-z0-9._/\-]+(?:\.[A-Za-z0-9]+)?(?::\d+)?)))"));
    QList<QString> expected;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
      const QString path = it.next().captured(1).trimmed();
      if (!path.isEmpty() && !expected.contains(path)) expected.append(path);
    }
    QCOMPARE(extractFilePaths(text), expected);
  }

  // The header lines of a diff name its files behind git's side prefixes:
  // a/ and b/ are no part of a name, so the two sides of one file give one
  // file card, and a name left without a folder gives none. A name in prose
  // keeps its card as written, a/ and all.
  void diffHeadersNameTheirFile_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("files");
    const QString hunk = QStringLiteral("@@ -1 +1 @@\n-old = 1\n+new = 2\n");
    const QString header = QStringLiteral("--- a/src/app.py\n+++ b/src/app.py\n");
    QTest::newRow("unfenced diff") << QStringLiteral("The patch:\n") + header + hunk
                                   << QStringList{"src/app.py"};
    QTest::newRow("fenced diff") << QStringLiteral("The patch:\n") + fence + QStringLiteral("diff\n") + header +
                                        hunk + fence
                                 << QStringList{"src/app.py"};
    QTest::newRow("git header") << QStringLiteral("diff --git a/src/app.py b/src/app.py\nindex 3f1..9c2 100644\n") +
                                       header + hunk
                                << QStringList{"src/app.py"};
    // /dev/null stands for a missing side and gives no card, so only the new name is left.
    QTest::newRow("new file") << QStringLiteral("--- /dev/null\n+++ b/lib/util/new.py\n@@ -0,0 +1 @@\n+x = 1\n")
                              << QStringList{"lib/util/new.py"};
    // Without its prefix a/app.py is just app.py, which has no folder, so the empty list is the
    // expected result.
    QTest::newRow("a file at the top folder") << QStringLiteral("--- a/app.py\n+++ b/app.py\n") + hunk
                                              << QStringList{};
    QTest::newRow("names in prose keep their cards")
        << QStringLiteral("Edit src/app.py and a/b/c.txt first.\n") + header + hunk
        << QStringList{"src/app.py", "a/b/c.txt"};
    QTest::newRow("a/ in a hunk line is code, not a header")
        << QStringLiteral("--- a/x/y.py\n+++ b/x/y.py\n@@ -1 +1 @@\n- see a/notes.md\n+ see b/notes.md\n")
        << QStringList{"x/y.py", "a/notes.md", "b/notes.md"};
  }
  // These replies also give diff artifacts, so only the file cards are collected before comparing.
  void diffHeadersNameTheirFile() {
    QFETCH(QString, reply);
    QFETCH(QStringList, files);
    QStringList found;
    for (const TaskArtifact& a : extractArtifacts(reply, std::nullopt, AppLanguage::en))
      if (a.kind == ArtifactKind::file) found.append(a.content);
    QCOMPARE(found, files);
  }

  // The lines, split at every line break, whose lower-case form holds a
  // trouble word, trimmed, at most twelve.
  void errorLinesFollowTheRule_data() {
    // The word is sought anywhere in a line, so "warningly" counts, but never across a line break.
    // In the offset rows a six-letter word crosses the first block boundary at offsets 11 to 15
    // and the second at 27 to 31.
    QTest::addColumn<QString>("text");
    QTest::newRow("places in the line")
        << "error at start\nat the end: failed\nin a warningly word\nnone";
    QTest::newRow("any case") << "ErRoR\nFAILED\nExCePtIoN\nWarning\nSTDERR\nstd err";
    QTest::newRow("word cut by a break") << "err\nor\nfai\u2028led\nwarn\ring";
    QTest::newRow("other line breaks")
        << "a\rerror b\u2028c\u0085d failed\ve\x0cwarning f\r\n  stderr  ";
    QTest::newRow("letters around")
        << "Ошибкаerror👨‍👩‍👧\nxfailedx\n\u00e9exception\u00e9";
    QTest::newRow("starts of words only") << "er fa ex wa st\nerro faile\nexceptio warnin stder";
    QTest::newRow("blank lines and text end") << "\n\n   \n\t\nwarning";
    // A line is listed once, however many of the words it holds.
    QTest::newRow("two words on one line") << "error and warning\nthen failed";
    QString many;
    for (int i = 0; i < 15; ++i) many += QStringLiteral("line %1 error\nok\n").arg(i);
    QTest::newRow("more than twelve") << many;
    // Words at every place of a block of sixteen characters and across two.
    for (int offset = 0; offset < 36; ++offset)
      QTest::addRow("word at %d", offset)
          << QString(offset, QLatin1Char('y')) + QStringLiteral("sTderr\nyy\n");
  }
  // The reference splits, lowers and searches each line in the plainest way. It keeps the first
  // twelve hits in order and does not drop repeated lines.
  void errorLinesFollowTheRule() {
    QFETCH(QString, text);
    QList<QString> expected;
    for (const QString& line : text.split(
             QRegularExpression(QStringLiteral("[\\n\\x0b\\x0c\\r\\x{85}\\x{2028}\\x{2029}]")))) {
      const QString lower = line.toLower();
      const bool hit =
          lower.contains(QLatin1String("error")) || lower.contains(QLatin1String("failed")) ||
          lower.contains(QLatin1String("exception")) || lower.contains(QLatin1String("warning")) ||
          lower.contains(QLatin1String("stderr"));
      if (hit && !line.trimmed().isEmpty() && expected.size() < 12) expected.append(line.trimmed());
    }
    QCOMPARE(extractErrorLines(text), expected);
    // Splitting at line feeds alone gives the same lines only when the text has no other break, so
    // rows with one skip this second check.
    if (!text.contains(
            QRegularExpression(QStringLiteral("[\\x0b\\x0c\\r\\x{85}\\x{2028}\\x{2029}]"))))
      QCOMPARE(extractErrorLines(text, LineBreaks::lineFeed), expected);
  }

  // The thirteen errors and the warning are fourteen hits, of which the first twelve stay. In the
  // artifact they are joined by spaces, and an ending of "Error 11" although the text goes on to
  // 12 shows that this is the limited log and not a summary.
  void errorLines() {
    QString text;
    for (int i = 0; i < 13; ++i) text += QStringLiteral("  Error %1\n").arg(i);
    const QList<QString> lines = extractErrorLines(text + QStringLiteral("WARNING last"));
    QCOMPARE(lines.size(), 12);
    QCOMPARE(lines.first(), QStringLiteral("Error 0"));
    const auto artifacts = extractArtifacts(text, std::nullopt, AppLanguage::en);
    QCOMPARE(artifacts.size(), 1);
    QVERIFY(artifacts.first().content.startsWith(QStringLiteral("Error 0 Error 1 ")));
    QVERIFY(artifacts.first().content.endsWith(QStringLiteral("Error 11")));
  }
};

// Extraction works on strings alone, so a core application without a display is enough.
QTEST_GUILESS_MAIN(ArtifactExtractionTest)
#include "tst_artifact_extraction.moc"
