// Unified diffs: parsing into files, hunks and numbered lines; applying them
// all-or-nothing; finding the target file inside the user's folders only.
#include "artifacts/auto_diff_service.h"
#include "artifacts/diff_parser.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace korvantis;

namespace {

// Runs diff text through the parser and compares the outcome with literal text. For the parse
// rows, the helpers flatten the parsed files into one line per item, with +, - and = for added,
// removed and context lines. The apply rows parse first and patch with the first file only, so
// they build on where the parse rows say a hunk ends. The target rows fill a temporary home folder
// with files and links and check which file, if any, a +++ path leads to.
QString kindMark(DiffLineKind kind) {
  switch (kind) {
    case DiffLineKind::added: return QStringLiteral("+");
    case DiffLineKind::removed: return QStringLiteral("-");
    case DiffLineKind::context: return QStringLiteral("=");
  }
  return QString();
}

QString number(const std::optional<int>& n) { return n ? QString::number(*n) : QStringLiteral("_"); }

// One line per file, hunk and hunk line, so a table row shows the whole parse.
QString describe(const QList<ParsedDiff>& diffs) {
  QStringList out;
  for (const ParsedDiff& diff : diffs) {
    // The three-string arg() fills %1 to %3 in one pass. Each later call fills the lowest marker
    // left, so the order of the two counts decides which one stands behind + and which behind -.
    out << QStringLiteral("file %1 from=%2 to=%3 +%4 -%5")
               .arg(diff.filename, diff.fromPath, diff.toPath)
               .arg(diff.addedCount())
               .arg(diff.removedCount());
    for (const DiffHunk& hunk : diff.hunks) {
      out << QStringLiteral("hunk ") + hunk.header;
      for (const DiffHunkLine& line : hunk.lines)
        out << kindMark(line.kind) + number(line.oldLine) + QLatin1Char(',') + number(line.newLine) +
                   QLatin1Char('|') + line.content;
    }
  }
  // Joining puts no newline after the last item, so expected texts end without one. An empty list
  // gives an empty string, which is what the rows for dropped input expect.
  return out.join(QLatin1Char('\n'));
}

}  // namespace

// Qt Test calls a slot once for each row of the _data slot with the same name. A failed QCOMPARE
// or QVERIFY returns from the slot at once, so the lines after it do not run for that row.
class TestDiffParser : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void parse_data() {
    QTest::addColumn<QString>("diff");
    QTest::addColumn<QString>("expected");
    QTest::newRow("git two files, next file's header and blank lines not taken")
        << QStringLiteral("diff --git a/src/a.swift b/src/a.swift\nindex 1..2 100644\n"
                          "--- a/src/a.swift\n+++ b/src/a.swift\n@@ -1,2 +1,2 @@\n let x = 1\n-let y = 2\n"
                          "+let y = 3\n\n\ndiff --git a/b.py b/b.py\nnew file mode 100644\n--- /dev/null\n"
                          "+++ b/b.py\n@@ -0,0 +1 @@\n+print(1)\n")
        << QStringLiteral("file a.swift from=a/src/a.swift to=b/src/a.swift +1 -1\n"
                          "hunk @@ -1,2 +1,2 @@\n=1,1|let x = 1\n-2,_|let y = 2\n+_,2|let y = 3\n"
                          "file b.py from=/dev/null to=b/b.py +1 -0\nhunk @@ -0,0 +1 @@\n+_,1|print(1)");
    // Without counts, "-3 +3" means one line on each side. The path ends at the tab, while the
    // text after the second @@ stays part of the header.
    QTest::newRow("time stamp cut, header without counts keeps its tail")
        << QStringLiteral("--- a/src/x.swift\t2024-01-01 10:00:00\n+++ b/src/x.swift\t2024-01-02\n"
                          "@@ -3 +3 @@ func main()\n-old\n+new\n")
        << QStringLiteral("file x.swift from=a/src/x.swift to=b/src/x.swift +1 -1\n"
                          "hunk @@ -3 +3 @@ func main()\n-3,_|old\n+_,3|new");
    // "+++i;" has no blank after the plus signs, so it is the added line "++i;" and not a path
    // line. The target path therefore stays empty.
    QTest::newRow("no +++ line: name from the --- path")
        << QStringLiteral("--- a/lib/x.c\n@@ -1 +1 @@\n-i++;\n+++i;")
        << QStringLiteral("file x.c from=a/lib/x.c to= +1 -1\nhunk @@ -1 +1 @@\n-1,_|i++;\n+_,1|++i;");
    // "--- a comment" looks like a file header, but the header still promises two old lines and no
    // +++ line follows. It is read as a removed line with the content "-- a comment", and the next
    // line becomes old 2, new 1.
    QTest::newRow("removed SQL comment stays in its hunk")
        << QStringLiteral("--- a/q.sql\n+++ b/q.sql\n@@ -1,2 +1,1 @@\n--- a comment\n select 1;\n")
        << QStringLiteral("file q.sql from=a/q.sql to=b/q.sql +0 -1\nhunk @@ -1,2 +1,1 @@\n"
                          "-1,_|-- a comment\n=2,1|select 1;");
    QTest::newRow("no-newline marker is not content; empty and bare lines are context")
        << QStringLiteral("--- a/t.txt\n+++ b/t.txt\n@@ -1,4 +1,4 @@\n a\n\nbare\n-b\n\\ No newline at end of file\n"
                          "+b\n")
        << QStringLiteral("file t.txt from=a/t.txt to=b/t.txt +1 -1\nhunk @@ -1,4 +1,4 @@\n=1,1|a\n=2,2|\n"
                          "=3,3|bare\n-4,_|b\n+_,4|b");
    // The skipped "-a" and "+b" are missing from the totals too: +1 -1 counts the second hunk
    // alone.
    QTest::newRow("header that does not match skips its body")
        << QStringLiteral("--- a/m.go\n+++ b/m.go\n@@ -x +1 @@\n-a\n+b\n@@ -5,1 +5,1 @@\n-c\n+d")
        << QStringLiteral("file m.go from=a/m.go to=b/m.go +1 -1\nhunk @@ -5,1 +5,1 @@\n-5,_|c\n+_,5|d");
    // Headers that miscount their bodies, as agents write them.
    QTest::newRow("too small a count keeps the rest of the body")
        << QStringLiteral(
               "--- a/f.txt\n+++ b/f.txt\n@@ -1,2 +1,2 @@\n a\n-b\n+B\n c\n-d\n+D\n\ntrailing "
               "words\n")
        << QStringLiteral(
               "file f.txt from=a/f.txt to=b/f.txt +2 -2\nhunk @@ -1,2 +1,2 @@\n=1,1|a\n-2,_|b\n"
               "+_,2|B\n=3,3|c\n-4,_|d\n+_,4|D");
    // The header promises five lines a side and the body has two. The "--- a/g.txt" line followed
    // by a +++ line ends the hunk, though old lines are still owed; otherwise g.txt would be lost
    // as a removal and an addition in f.txt.
    QTest::newRow("too large a count ends at the next file")
        << QStringLiteral(
               "--- a/f.txt\n+++ b/f.txt\n@@ -1,5 +1,5 @@\n a\n-b\n+B\n--- a/g.txt\n+++ b/g.txt\n"
               "@@ -1 +1 @@\n-x\n+y\n")
        << QStringLiteral(
               "file f.txt from=a/f.txt to=b/f.txt +1 -1\nhunk @@ -1,5 +1,5 @@\n=1,1|a\n-2,_|b\n"
               "+_,2|B\nfile g.txt from=a/g.txt to=b/g.txt +1 -1\nhunk @@ -1 +1 "
               "@@\n-1,_|x\n+_,1|y");
    QTest::newRow("section without +++ anywhere is dropped")
        << QStringLiteral("--- a/x.rs\n@@ -1 +1 @@\n-a\n+b\n") << QString();
    QTest::newRow("no hunk, no file") << QStringLiteral("--- a/x\n+++ b/x\nhello") << QString();
    // 2147483647 is the largest int. The first line still gets it; the lines after it get no
    // number, as counting on would overflow.
    QTest::newRow("numbers stop at the top of the int range")
        << QStringLiteral("--- a/f\n+++ b/f\n@@ -2147483647,2 +2147483647,2 @@\n a\n-b\n+c\n")
        << QStringLiteral(
               "file f from=a/f to=b/f +1 -1\nhunk @@ -2147483647,2 +2147483647,2 @@\n"
               "=2147483647,2147483647|a\n-_,_|b\n+_,_|c");
    // Only the side that does not fit loses its numbers: the added line still gets 1 from "+1".
    QTest::newRow("start beyond the int range: lines without numbers")
        << QStringLiteral("--- a/f\n+++ b/f\n@@ -99999999999 +1 @@\n-a\n+b\n")
        << QStringLiteral(
               "file f from=a/f to=b/f +1 -1\nhunk @@ -99999999999 +1 @@\n-_,_|a\n+_,1|b");
  }
  void parse() {
    QFETCH(QString, diff);
    QFETCH(QString, expected);
    QCOMPARE(describe(DiffParser::parse(diff)), expected);
    // A final newline does not change the hunks.
    if (diff.endsWith(QLatin1Char('\n'))) QCOMPARE(describe(DiffParser::parse(diff.chopped(1))), expected);
  }

  void rawTextKeepsTheSectionAndAutoDiffsParseBack() {
    const QString text = AutoDiffService::unifiedDiff(QStringLiteral("a\nb\nc\n"), QStringLiteral("a\nx\nc"),
                                                      QStringLiteral("src/t.txt"));
    const QList<ParsedDiff> diffs = DiffParser::parse(text);
    QCOMPARE(diffs.size(), 1);
    QCOMPARE(diffs.at(0).rawText, text);
    // The old text ends in a newline and the new one does not. The generated diff shows this as a
    // fourth, empty old line that is removed, hence -1,4 +1,3 and two removals against one
    // addition.
    QCOMPARE(describe(diffs), QStringLiteral("file t.txt from=a/src/t.txt to=b/src/t.txt +1 -2\n"
                                             "hunk @@ -1,4 +1,3 @@\n=1,1|a\n-2,_|b\n+_,2|x\n=3,3|c\n-4,_|"));
  }

  void apply_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("diff");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("result");  // the message when success is false
    const QString head = QStringLiteral("--- a/f.txt\n+++ b/f.txt\n");
    QTest::newRow("too small a count: the whole body applies")
        << QStringLiteral("a\nb\nc\nd\n")
        << head + QStringLiteral("@@ -1,2 +1,2 @@\n a\n-b\n+B\n c\n-d\n+D\n") << true
        << QStringLiteral("a\nB\nc\nD\n");
    QTest::newRow("two hunks")
        << QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n")
        << head + QStringLiteral(
                      "@@ -1,3 +1,3 @@\n 1\n-2\n+two\n 3\n@@ -7,2 +7,3 @@\n 7\n-8\n+eight\n+nine\n")
        << true << QStringLiteral("1\ntwo\n3\n4\n5\n6\n7\neight\nnine\n");
    QTest::newRow("second hunk does not match: nothing applied")
        << QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n")
        << head + QStringLiteral("@@ -1,2 +1,2 @@\n 1\n-2\n+two\n@@ -7,2 +7,2 @@\n 7\n-X\n+eight\n") << false
        << DiffParser::contextMismatchMessage(7);
    QTest::newRow("past the end") << QStringLiteral("a\nb\n")
                                  << head + QStringLiteral("@@ -2,3 +2,3 @@\n b\n-c\n-d\n+e\n+f\n") << false
                                  << DiffParser::exceedsBoundariesMessage();
    QTest::newRow("new file onto empty text") << QString() << head + QStringLiteral("@@ -0,0 +1,2 @@\n+x\n+y\n")
                                              << true << QStringLiteral("x\ny\n");
    // The marker belongs to the line above it: the old b had no newline, the new b has one.
    // Parsing shows no content for the marker, but applying must still know which side it stood
    // on.
    QTest::newRow("adding the final newline") << QStringLiteral("a\nb")
                                              << head + QStringLiteral("@@ -2 +2 @@\n-b\n\\ No newline at end of file\n+b\n")
                                              << true << QStringLiteral("a\nb\n");
    QTest::newRow("removing the final newline") << QStringLiteral("a\nb\n")
                                                << head + QStringLiteral("@@ -2 +2 @@\n-b\n+b\n\\ No newline at end of file\n")
                                                << true << QStringLiteral("a\nb");
    QTest::newRow("removed comment line") << QStringLiteral("-- note\nselect 1;\n")
                                          << head + QStringLiteral("@@ -1,2 +1,1 @@\n--- note\n select 1;\n") << true
                                          << QStringLiteral("select 1;\n");
    // Bare lines can count as context, so "diff --git" has to end the hunk. If it did not, the
    // second file's header would be looked for in the text of the first.
    QTest::newRow("git diff of two files: first file gets no header lines")
        << QStringLiteral("a\nb\n")
        << QStringLiteral("diff --git a/f.txt b/f.txt\n--- a/f.txt\n+++ b/f.txt\n@@ -1,2 +1,2 @@\n a\n-b\n+c\n"
                          "diff --git a/g.txt b/g.txt\n--- a/g.txt\n+++ b/g.txt\n@@ -1 +1 @@\n-x\n+y\n")
        << true << QStringLiteral("a\nc\n");

    // Where git apply puts a hunk, or nowhere.
    const QString abc = QStringLiteral("a\nb\nc\n");
    QTest::newRow("-U0 insertion goes after old line N")
        << abc << head + QStringLiteral("@@ -2,0 +3 @@\n+x\n") << true
        << QStringLiteral("a\nb\nx\nc\n");
    QTest::newRow("-U0 insertion after the last line")
        << abc << head + QStringLiteral("@@ -3,0 +4,2 @@\n+x\n+y\n") << true
        << QStringLiteral("a\nb\nc\nx\ny\n");
    QTest::newRow("-U0 insertion at the start")
        << abc << head + QStringLiteral("@@ -0,0 +1 @@\n+x\n") << true
        << QStringLiteral("x\na\nb\nc\n");
    QTest::newRow("-U0 insertion, deletion and change")
        << QStringLiteral("a\nb\nc\nd\ne\n")
        << head + QStringLiteral("@@ -1,0 +2 @@\n+x\n@@ -3 +3,0 @@\n-c\n@@ -5 +5 @@\n-e\n+E\n")
        << true << QStringLiteral("a\nx\nb\nd\nE\n");
    QTest::newRow("insertion whose new start names another place")
        << abc << head + QStringLiteral("@@ -2,0 +2 @@\n+x\n") << false
        << DiffParser::contextMismatchMessage(3);
    QTest::newRow("applied a second time: refused, not written twice")
        << abc << head + QStringLiteral("@@ -1,2 +1,3 @@\n a\n b\n+c\n") << false
        << DiffParser::contextMismatchMessage(1);
    QTest::newRow("no context after the change in the middle: refused")
        << QStringLiteral("1\n2\n3\n4\n")
        << head + QStringLiteral("@@ -1,2 +1,2 @@\n 1\n-2\n+two\n") << false
        << DiffParser::contextMismatchMessage(1);
    // The file has no final newline and the diff has no marker saying so. The hunk still applies,
    // and the result keeps the file's own ending.
    QTest::newRow("no context after the change at the end")
        << QStringLiteral("1\n2\n3\n4") << head + QStringLiteral("@@ -3,2 +3,2 @@\n 3\n-4\n+four\n")
        << true << QStringLiteral("1\n2\n3\nfour");
    // Two context lines before and one after are enough in mid-file. Only a hunk with no line
    // after its change is tied to the end.
    QTest::newRow("less context after than before, inside the file")
        << QStringLiteral("1\n2\n3\n4\n5\n6\n")
        << head + QStringLiteral("@@ -1,4 +1,4 @@\n 1\n 2\n-3\n+three\n 4\n") << true
        << QStringLiteral("1\n2\nthree\n4\n5\n6\n");
    // The marker says that the old b had no newline, but this file already has it. Matching the
    // letters alone would let the patch pass again.
    QTest::newRow("adding the final newline a second time: refused")
        << QStringLiteral("a\nb\n")
        << head + QStringLiteral("@@ -2 +2 @@\n-b\n\\ No newline at end of file\n+b\n") << false
        << DiffParser::contextMismatchMessage(2);
    QTest::newRow("the final newline is not a line to remove")
        << QStringLiteral("a\n") << head + QStringLiteral("@@ -1,2 +1 @@\n a\n-\n") << false
        << DiffParser::contextMismatchMessage(1);
    const QString mark(QChar(0xFEFF));
    QTest::newRow("byte order mark carried by the hunk's first line")
        << mark + QStringLiteral("a\r\nb\r\n")
        << head + QStringLiteral("@@ -1,2 +1,2 @@\n-") + mark + QStringLiteral("a\r\n+") + mark +
               QStringLiteral("A\r\n b\r\n")
        << true << mark + QStringLiteral("A\r\nb\r\n");
    // The mark is left out of the comparison when the hunk does not mention it, and it stays in
    // front of the changed line. The next row removes it, because there the old side carries the
    // mark and the new side does not.
    QTest::newRow("byte order mark kept when the hunk lacks it")
        << mark + QStringLiteral("a\nb\n") << head + QStringLiteral("@@ -1,2 +1,2 @@\n-a\n+A\n b\n")
        << true << mark + QStringLiteral("A\nb\n");
    QTest::newRow("byte order mark removed by the hunk")
        << mark + QStringLiteral("a\nb\n")
        << head + QStringLiteral("@@ -1,2 +1,2 @@\n-") + mark + QStringLiteral("a\n+a\n b\n")
        << true << QStringLiteral("a\nb\n");
    // Numbers that do not fit an int are refused, not wrapped or read as 1.
    for (const QString& header :
         {QStringLiteral("@@ -4294967297 +4294967297 @@"),
          QStringLiteral("@@ -1,99999999999 +1 @@"), QStringLiteral("@@ -1 +1,2147483648 @@"),
          QStringLiteral("@@ -\u0661 +\u0661 @@")})
      QTest::newRow(qPrintable(QStringLiteral("header number refused: ") + header))
          << QStringLiteral("a\n") << head + header + QStringLiteral("\n-a\n+b\n") << false
          << DiffParser::headerFailureMessage(header);
  }
  void apply() {
    QFETCH(QString, file);
    QFETCH(QString, diff);
    QFETCH(bool, success);
    QFETCH(QString, result);
    const QList<ParsedDiff> diffs = DiffParser::parse(diff);
    // Headers with numbers too large must still parse into a hunk, so that the refusal comes from
    // apply() with the header in its message. 4294967297 is 2^32 + 1: cut to 32 bits it would be 1
    // and would match the file's only line.
    QVERIFY(!diffs.isEmpty());
    const PatchApplyResult applied = DiffParser::apply(diffs.at(0), file);
    QCOMPARE(applied.success, success);
    if (success) {
      QCOMPARE(applied.text, result);
      QCOMPARE(applied.message, QStringLiteral("Patch applied successfully"));
    } else {
      // A failed patch hands back the text it was given, without the changes of any hunk.
      QCOMPARE(applied.text, file);
      QCOMPARE(applied.message, result);
    }
  }

  void headerWithoutStartFails() {
    ParsedDiff diff = DiffParser::parse(QStringLiteral("--- a/f\n+++ b/f\n@@ -1 +1 @@\n-a\n+b\n")).at(0);
    // Parsing drops a hunk whose header does not match, so the header is spoiled afterwards. The
    // lines keep their numbers, yet applying fails: it reads the start from the header text.
    diff.hunks[0].header = QStringLiteral("@@ -? +? @@");
    const PatchApplyResult result = DiffParser::apply(diff, QStringLiteral("a\n"));
    QVERIFY(!result.success);
    QCOMPARE(result.text, QStringLiteral("a\n"));
    QCOMPARE(result.message, QStringLiteral("Failed to parse hunk header: @@ -? +? @@"));
  }

  void resolveTarget_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("expected");  // relative to the home folder; empty: none
    QTest::newRow("through the home folder first") << QStringLiteral("b/Documents/app/main.swift")
                                                   << QStringLiteral("Documents/app/main.swift");
    QTest::newRow("inside Documents") << QStringLiteral("b/app/main.swift") << QStringLiteral("Documents/app/main.swift");
    QTest::newRow("inside Developer") << QStringLiteral("b/tool/run.sh") << QStringLiteral("Developer/tool/run.sh");
    // There is no folder "elsewhere", so only the search by file name can find run.sh.
    QTest::newRow("by name when no path fits") << QStringLiteral("b/elsewhere/run.sh")
                                               << QStringLiteral("Developer/tool/run.sh");
    QTest::newRow("tilde is not expanded, the name is searched") << QStringLiteral("~/tool/run.sh")
                                                                 << QStringLiteral("Developer/tool/run.sh");
    // The path would lead to an existing file once "..” is resolved. It is refused all the same,
    // and the search by name does not step in for main.swift.
    QTest::newRow("parent folder refused") << QStringLiteral("b/Documents/../Documents/app/main.swift") << QString();
    QTest::newRow("hidden folder refused") << QStringLiteral("b/.ssh/config.json") << QString();
    QTest::newRow("absolute path refused") << QStringLiteral("/etc/hostname") << QString();
    QTest::newRow("link out of the home refused") << QStringLiteral("b/Documents/out.swift") << QString();
    // Links that stay inside the home but lead into a hidden folder.
    QTest::newRow("folder link into a hidden folder refused")
        << QStringLiteral("b/Documents/keys/config.json") << QString();
    QTest::newRow("file link into a hidden folder refused")
        << QStringLiteral("b/Documents/cfg.json") << QString();
    // No folder "lost" exists, which leaves the search by name. It meets the link in Documents and
    // must refuse it just as the direct path does.
    QTest::newRow("file link into a hidden folder not found by name")
        << QStringLiteral("b/lost/cfg.json") << QString();
  }
  void resolveTarget() {
    QFETCH(QString, target);
    QFETCH(QString, expected);
    test::TempHome home;
    // This call runs in every row, while the one at the end is skipped when a check fails before
    // it.
    AutoDiffService::resetForTesting();
    home.writeFile(QStringLiteral("Documents/app/main.swift"), "let a = 1\n");
    home.writeFile(QStringLiteral("Developer/tool/run.sh"), "echo\n");
    home.writeFile(QStringLiteral(".ssh/config.json"), "{}\n");
    QTemporaryDir outside;
    // The link needs a real file at its other end. With a dangling link, the row would pass
    // because nothing is there and would say nothing about leaving the home.
    QFile(outside.filePath(QStringLiteral("out.swift"))).open(QIODevice::WriteOnly);
    QVERIFY(QFile::link(outside.filePath(QStringLiteral("out.swift")), home.path() + QStringLiteral("/Documents/out.swift")));
    QVERIFY(QFile::link(home.path() + QStringLiteral("/.ssh"),
                        home.path() + QStringLiteral("/Documents/keys")));
    home.writeFile(QStringLiteral("Documents/.private/config.json"), "{}\n");
    QVERIFY(QFile::link(home.path() + QStringLiteral("/Documents/.private/config.json"),
                        home.path() + QStringLiteral("/Documents/cfg.json")));

    // The target goes in as it stands, so the b/ prefix is part of each row that has one. The
    // single hunk is needed because a file without hunks is not returned by the parser.
    const QString diffText = QStringLiteral("--- a/x\n+++ ") + target + QStringLiteral("\n@@ -1 +1 @@\n-a\n+b\n");
    const QList<ParsedDiff> diffs = DiffParser::parse(diffText);
    QCOMPARE(diffs.size(), 1);
    const QString found = DiffParser::resolveTargetURL(diffs.at(0));
    // The result has its links resolved, and the temporary folder may itself lie behind a link, so
    // the expected path must start from the resolved home.
    const QString root = QDir(home.path()).canonicalPath();
    QCOMPARE(found, expected.isEmpty() ? QString() : root + QLatin1Char('/') + expected);
    AutoDiffService::resetForTesting();
  }
};

// Runs the slots under a QCoreApplication, without a display. The .moc include after it is needed
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestDiffParser)
#include "tst_diff_parser.moc"
