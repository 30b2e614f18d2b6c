// Automatic diffs of code blocks: the line diff and its unified text, the
// file a block names, the search of the project folders, and the artifacts
// of a reply, all under a temporary home.
#include "artifacts/auto_diff_service.h"
#include "artifacts/diff_parser.h"
#include "artifacts/streaming_manager.h"
#include "artifacts/user_files.h"
#include "base/clock.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace korvantis;

namespace {

// Numbering starts at 1, so index i holds "line i+1". The tests use this to turn line numbers into
// list indexes. A count of 0 gives an empty list.
QStringList numbered(int count, const QString& prefix = QStringLiteral("line ")) {
  QStringList lines;
  for (int i = 1; i <= count; ++i) lines << prefix + QString::number(i);
  return lines;
}

// The leading newline limits the count to headers at the start of a line. The first hunk is
// counted too, since the "---" and "+++" lines come before it.
int hunkCount(const QString& diff) { return int(diff.count(QStringLiteral("\n@@ "))); }

// A two-file project: a script and a web page, and what replies say of them.
const QString kAppPy = QStringLiteral(
    "def main():\n    print('hi')\n\n\nif __name__ == '__main__':\n    main()\n");
// Differs from kAppPy in the second line only, so kAppDiff is the exact step from one to the
// other.
const QString kNewAppPy = QStringLiteral(
    "def main():\n    print('hello')\n\n\nif __name__ == '__main__':\n    main()\n");
// Differs from kPage, so if a block holding kPage is matched to this file a diff must come out. An
// unchanged page would hide a wrong match.
const QString kIndexHtml = QStringLiteral("<html>\n<body>old</body>\n</html>\n");
const QString kPage = QStringLiteral(
    "<!DOCTYPE html>\n<html>\n<head><title>Try</title></head>\n<body>\n<h1>Try it</h1>\n"
    "<p>Run the script and reload.</p>\n</body>\n</html>\n");
// The hunk covers five lines: the changed one, the one before it and three after. The closing "
// main()" line lies outside it and must survive when the diff is applied.
const QString kAppDiff = QStringLiteral(
    "--- a/src/app.py\n+++ b/src/app.py\n@@ -1,5 +1,5 @@\n def main():\n-    print('hi')\n"
    "+    print('hello')\n \n \n if __name__ == '__main__':\n");
// Ends in a newline because kAppDiff is appended directly, which puts its "---" line right after
// the index line as in git output.
const QString kGitHeader =
    QStringLiteral("diff --git a/src/app.py b/src/app.py\nindex 1a2b3c4..5d6e7f8 100644\n");

// The code must end in a newline, or the closing fence would land on the last line of code and not
// close the block. An empty tag gives an untagged block.
QString fenced(const QString& tag, const QString& code) {
  return QStringLiteral("```") + tag + QLatin1Char('\n') + code + QStringLiteral("```\n");
}

// The names the diffs are written for ("+++ b/<name>").
QStringList diffNames(const QList<TaskArtifact>& artifacts) {
  // Section 1 is the second line of a diff, "+++ b/src/app.py", and dropping the six characters of
  // "+++ b/" leaves "src/app.py".
  QStringList names;
  for (const TaskArtifact& artifact : artifacts)
    names << artifact.content.section(QLatin1Char('\n'), 1, 1).mid(6);
  return names;
}

}  // namespace

// Qt Test runs each private slot as a test, feeds it the rows of the slot with the same name plus
// "_data", and calls init and cleanup around every row. Rows therefore share neither files nor
// remembered lookups.
class TestAutoDiffService : public QObject {
  Q_OBJECT
  std::unique_ptr<test::TempHome> home_;

 private Q_SLOTS:
  // The service remembers found files in static state, as cachedNameIsNotSearchedAgain shows.
  // Without the reset, a name found under an earlier test's home could be answered with a path in
  // a folder that is gone.
  void init() {
    home_ = std::make_unique<test::TempHome>();
    AutoDiffService::resetForTesting();
  }
  void cleanup() {
    AutoDiffService::resetForTesting();
    home_.reset();
  }

  void unifiedDiffGoldenText() {
    // The texts are split at newlines, so "a\nb\nc\n" has four items, the last one empty, and
    // "a\nx\nc" has three. That gives the header "-1,4 +1,3" and the lone "-" at the end, which
    // removes the final newline.
    const QString diff = AutoDiffService::unifiedDiff(QStringLiteral("a\nb\nc\n"), QStringLiteral("a\nx\nc"),
                                                      QStringLiteral("t.txt"));
    QCOMPARE(diff, QStringLiteral("--- a/t.txt\n+++ b/t.txt\n@@ -1,4 +1,3 @@\n a\n-b\n+x\n c\n-\n"));
    // Equal texts give an empty string, not a header without hunks, so an empty result can be read
    // as "no change".
    QCOMPARE(AutoDiffService::unifiedDiff(QStringLiteral("same\n"), QStringLiteral("same\n"), QStringLiteral("t")),
             QString());
  }

  void changesGroupIntoHunks_data() {
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("hunks");
    QTest::addColumn<QString>("firstHeader");
    QTest::newRow("7 items apart share a hunk") << 7 << 1 << QStringLiteral("@@ -1,13 +1,11 @@");
    QTest::newRow("8 items apart make two") << 8 << 2 << QStringLiteral("@@ -1,6 +1,5 @@");
  }
  void changesGroupIntoHunks() {
    QFETCH(int, gap);
    QFETCH(int, hunks);
    QFETCH(QString, firstHeader);
    // Deleting old lines 3 and 3 + gap puts the two changes `gap` items apart.
    const QStringList oldLines = numbered(20);
    QStringList newLines = oldLines;
    // The later line is removed first. Taking out index 2 first would shift the rest, and 2 + gap
    // would then hit the line after the one meant.
    newLines.removeAt(2 + gap);
    newLines.removeAt(2);
    // Joined without a final newline, 20 lines stay 20 items, with no empty item at the end to
    // alter the counts in the header.
    const QString diff = AutoDiffService::unifiedDiff(oldLines.join(QLatin1Char('\n')),
                                                      newLines.join(QLatin1Char('\n')), QStringLiteral("n"));
    QCOMPARE(hunkCount(diff), hunks);
    // Section 2 is the third line of the diff, directly after the "---" and "+++" lines, and so
    // the header of the first hunk.
    QCOMPARE(diff.section(QLatin1Char('\n'), 2, 2), firstHeader);
    // The diff leads from the old text to the new one.
    const PatchApplyResult applied =
        DiffParser::apply(DiffParser::parse(diff).at(0), oldLines.join(QLatin1Char('\n')));
    QVERIFY(applied.success);
    QCOMPARE(applied.text, newLines.join(QLatin1Char('\n')));
  }

  // The rows stand for 499,800 and 600,000 pairs of lines. They fix only that the first size is
  // compared line by line and the second is not, so the limit may move between them without
  // failing here.
  void largePairsAreReplacedWhole_data() {
    QTest::addColumn<int>("oldCount");
    QTest::addColumn<int>("newCount");
    QTest::addColumn<bool>("replaceAll");
    QTest::newRow("700 x 714 is compared") << 700 << 714 << false;
    QTest::newRow("1000 x 600 is replaced") << 1000 << 600 << true;
  }
  void largePairsAreReplacedWhole() {
    QFETCH(int, oldCount);
    QFETCH(int, newCount);
    QFETCH(bool, replaceAll);
    const QStringList oldLines = numbered(oldCount);
    QStringList newLines = numbered(newCount);
    newLines[newCount / 2] = QStringLiteral("changed");
    const std::vector<AutoDiffService::DiffItem> items = AutoDiffService::lineDiff(oldLines, newLines);
    const auto equal = std::count_if(items.begin(), items.end(), [](const AutoDiffService::DiffItem& item) {
      return item.op == AutoDiffService::DiffOp::equal;
    });
    if (replaceAll) {
      // A comparison would find 599 equal lines here. Replaced whole, the pair gives none: 1000
      // deletions followed by 600 insertions, 1600 items in all.
      QCOMPARE(equal, 0);
      QCOMPARE(int(items.size()), oldCount + newCount);
      QCOMPARE(items.front().op, AutoDiffService::DiffOp::del);
      QCOMPARE(items.back().op, AutoDiffService::DiffOp::insert);
    } else {
      // Of the 700 lines both texts could share, only the changed one differs, which leaves 699.
      // The 14 extra new lines are insertions and do not count.
      QCOMPARE(int(equal), std::min(oldCount, newCount) - 1);
    }
  }

  void commentPathLine_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("expected");  // empty: none
    QTest::newRow("swift comment") << QStringLiteral("// Sources/App/Main.swift\nimport UI\n") << QStringLiteral("swift")
                                   << QStringLiteral("Sources/App/Main.swift");
    QTest::newRow("python hash") << QStringLiteral("# app.py\nprint()\n") << QStringLiteral("python")
                                 << QStringLiteral("app.py");
    // The hash is taken off for the tag "python" but not for "py". The outcome of
    // artifactsOfAReply depends on this difference.
    QTest::newRow("hash kept for py") << QStringLiteral("# app.py\n") << QStringLiteral("py")
                                      << QStringLiteral("# app.py");
    // The result is the comment's text and not a checked path, so a label such as "File: " is
    // still in it.
    QTest::newRow("blank lines skipped, label kept") << QStringLiteral("\n  \n// File: Sources/App.swift\n")
                                                     << QStringLiteral("swift")
                                                     << QStringLiteral("File: Sources/App.swift");
    // The indentation is trimmed but the marker stays, unlike in the first row, where "//" stands
    // at the very start of the line.
    QTest::newRow("indented marker stays") << QStringLiteral("   // x.swift\n") << QStringLiteral("swift")
                                           << QStringLiteral("// x.swift");
    QTest::newRow("sql dashes") << QStringLiteral("-- db/schema.sql\n") << QStringLiteral("sql")
                                << QStringLiteral("db/schema.sql");
    QTest::newRow("code, no name") << QStringLiteral("let x = 1\n") << QStringLiteral("swift") << QString();
  }
  void commentPathLine() {
    QFETCH(QString, content);
    QFETCH(QString, language);
    QFETCH(QString, expected);
    // A missing value and an empty string compare alike here, so the rows that expect nothing do
    // not tell the two apart.
    QCOMPARE(AutoDiffService::commentPathLine(content, language).value_or(QString()), expected);
  }

  void fileNameFromTheTextAround_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("expected");
    // The name must be taken to its full end and not stop at a shorter extension that also
    // matches, such as index.htm.
    QTest::newRow("longest extension") << QStringLiteral("Edit index.html:\n```\n<p>\n```") << QString()
                                       << QStringLiteral("index.html");
    QTest::newRow("last of two names wins") << QStringLiteral("See a.json and src/app/main.cpp\n```\nint x;\n```")
                                            << QString() << QStringLiteral("src/app/main.cpp");
    // The 400 filler characters push old.py out of the range that is looked at. With no name left
    // before the block, the context is used and gives ctx.rb.
    QTest::newRow("only the 400 characters before the block")
        << QStringLiteral("old.py ") + QString(400, QLatin1Char('x')) + QStringLiteral("\n```\nx\n```") << QStringLiteral("ctx.rb")
        << QStringLiteral("ctx.rb");
    QTest::newRow("no name") << QStringLiteral("```\nx\n```") << QStringLiteral("nothing here") << QString();
  }
  void fileNameFromTheTextAround() {
    QFETCH(QString, reply);
    QFETCH(QString, context);
    QFETCH(QString, expected);
    const QList<AutoDiffService::CodeBlock> blocks = AutoDiffService::extractCodeBlocks(reply);
    QCOMPARE(blocks.size(), 1);
    QCOMPARE(AutoDiffService::resolveFileName(blocks.at(0), context).value_or(QString()), expected);
  }

  // The text that names a block's file ends at the block before it.
  void namingStopsAtThePreviousBlock_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("expected");  // the last block's name; empty: none
    QTest::newRow("name inside the previous block")
        << QStringLiteral("```py\n# see src/app.py\nx = 1\n```\nThe page:\n```html\n<p>\n```")
        << QString();
    QTest::newRow("name before the previous block")
        << QStringLiteral("For src/app.py:\n```\nx = 1\n```\n```html\n<p>\n```") << QString();
    QTest::newRow("name between the blocks")
        << QStringLiteral("app.py:\n```\nx = 1\n```\nNow index.html:\n```html\n<p>\n```")
        << QStringLiteral("index.html");
  }
  void namingStopsAtThePreviousBlock() {
    QFETCH(QString, reply);
    QFETCH(QString, expected);
    const QList<AutoDiffService::CodeBlock> blocks = AutoDiffService::extractCodeBlocks(reply);
    QCOMPARE(blocks.size(), 2);
    QCOMPARE(AutoDiffService::resolveFileName(blocks.at(1), QString()).value_or(QString()),
             expected);
  }

  // A diff block is a diff already: neither it nor a block after it that
  // names no file becomes the new text of the file the diff is for.
  void diffBlocksAreNoNewFileText_data() {
    QTest::addColumn<QString>("tag");
    QTest::newRow("diff") << QStringLiteral("diff");
    QTest::newRow("patch") << QStringLiteral("patch");
    QTest::newRow("Diff") << QStringLiteral("Diff");
  }
  void diffBlocksAreNoNewFileText() {
    QFETCH(QString, tag);
    // The file exists and differs from the page, so a page wrongly matched to src/app.py would
    // show up as an artifact. The count of 0 is not due to a missing file.
    home_->writeFile(QStringLiteral("Documents/proj/src/app.py"), "print(1)\n");
    const QString reply = QStringLiteral("The fix for src/app.py:\n```") + tag +
                          QStringLiteral(
                              "\n--- a/src/app.py\n+++ b/src/app.py\n@@ -1 +1 @@\n-print(1)\n"
                              "+print(2)\n```\nAnd a page to try it:\n```html\n<html><body>hi"
                              "</body></html>\n```\n");
    QCOMPARE(AutoDiffService::diffArtifacts(reply, QString()).size(), 0);
  }

  void languageFitsFile_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("fits");
    QTest::newRow("untagged fits any file") << QString() << QStringLiteral("web/index.html") << true;
    QTest::newRow("short form of the name") << QStringLiteral("py") << QStringLiteral("src/app.py") << true;
    // The extension is compared without regard to case, so a file named App.PY is still a Python
    // file.
    QTest::newRow("extension in capitals") << QStringLiteral("python") << QStringLiteral("App.PY") << true;
    QTest::newRow("C++ header") << QStringLiteral("cpp") << QStringLiteral("include/x.h") << true;
    QTest::newRow("page is no script") << QStringLiteral("html") << QStringLiteral("src/app.py") << false;
    QTest::newRow("TypeScript is no JavaScript") << QStringLiteral("ts") << QStringLiteral("a.js") << false;
    // An unknown tag is stricter than no tag: "text" fits no file, while an untagged block fits
    // any.
    QTest::newRow("unknown tag fits nothing") << QStringLiteral("text") << QStringLiteral("a.md") << false;
  }
  void languageFitsFile() {
    QFETCH(QString, language);
    QFETCH(QString, name);
    QFETCH(bool, fits);
    QCOMPARE(AutoDiffService::languageFitsFile(language, name), fits);
  }

  // A block tagged with a language is the new text only of a file of that
  // language; a diff in the reply, fenced or not, is a diff and names no
  // file for the block after it.
  void blocksTargetFilesOfTheirLanguage_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("context");
    QTest::addColumn<QStringList>("names");
    const QString page = fenced(QStringLiteral("html"), kPage);
    const QString python = fenced(QStringLiteral("python"), kNewAppPy);
    const QString untagged = fenced(QString(), kNewAppPy);
    // Both the prose and the draft name src/app.py, and the page must still not be offered as its
    // new text.
    QTest::newRow("prose names src/app.py, html block")
        << QStringLiteral("Update src/app.py, then open this page:\n") + page
        << QStringLiteral("fix src/app.py") << QStringList();
    QTest::newRow("unfenced diff for app.py, html block")
        << QStringLiteral("The fix:\n") + kAppDiff + QStringLiteral("\nA page to try it:\n") + page
        << QString() << QStringList();
    QTest::newRow("unfenced git diff for app.py, html block")
        << kGitHeader + kAppDiff + QStringLiteral("Then this page:\n") + page << QString()
        << QStringList();
    QTest::newRow("~~~diff fence, html block")
        << QStringLiteral("The fix:\n~~~diff\n") + kAppDiff + QStringLiteral("~~~\nA page:\n") + page
        << QString() << QStringList();
    // The block's text differs from the file on disk, so the tag alone keeps it from becoming a
    // diff. Program output must not overwrite the program.
    QTest::newRow("text block after prose naming app.py")
        << QStringLiteral("Running src/app.py prints:\n") + fenced(QStringLiteral("text"), kNewAppPy)
        << QString() << QStringList();
    QTest::newRow("python block after prose naming app.py")
        << QStringLiteral("The new src/app.py:\n") + python << QString()
        << QStringList{QStringLiteral("src/app.py")};
    // web/index.html stands nearer to the block but does not fit Python, so the search goes on to
    // the name before it.
    QTest::newRow("python block takes the last python name")
        << QStringLiteral("Make src/app.py serve web/index.html:\n") + python << QString()
        << QStringList{QStringLiteral("src/app.py")};
    QTest::newRow("html block names its page")
        << QStringLiteral("The fix is in src/app.py. And web/index.html:\n") + page << QString()
        << QStringList{QStringLiteral("web/index.html")};
    QTest::newRow("untagged block keeps the name before it")
        << QStringLiteral("Update src/app.py:\n") + untagged << QString()
        << QStringList{QStringLiteral("src/app.py")};
    // The language check cannot help here, since an untagged block fits any file. The names in the
    // diff's own header lines must be left out when a name is looked for.
    QTest::newRow("untagged block after an unfenced diff")
        << kAppDiff + QStringLiteral("\nand also\n") + untagged << QString() << QStringList();
    QTest::newRow("untagged block holding a diff")
        << QStringLiteral("For src/app.py:\n") + fenced(QString(), kAppDiff) << QString()
        << QStringList();
    QTest::newRow("python block holding a diff")
        << QStringLiteral("For src/app.py:\n") + fenced(QStringLiteral("python"), kAppDiff)
        << QString() << QStringList();
    // Header lines of a diff do name a file when they stand in the draft, unlike in the reply. The
    // "b/" prefix is dropped from the name.
    QTest::newRow("draft's +++ b/ line names src/app.py")
        << untagged << QStringLiteral("+++ b/src/app.py") << QStringList{QStringLiteral("src/app.py")};
    QTest::newRow("draft's git line names src/app.py")
        << python << QStringLiteral("diff --git a/src/app.py b/src/app.py")
        << QStringList{QStringLiteral("src/app.py")};
  }
  void blocksTargetFilesOfTheirLanguage() {
    QFETCH(QString, reply);
    QFETCH(QString, context);
    QFETCH(QStringList, names);
    // Both files are created for every row, so an empty list means that a block was turned down
    // and not that its file was missing.
    home_->writeFile(QStringLiteral("Documents/proj/src/app.py"), kAppPy.toUtf8());
    home_->writeFile(QStringLiteral("Documents/proj/web/index.html"), kIndexHtml.toUtf8());
    QCOMPARE(diffNames(AutoDiffService::diffArtifacts(reply, context)), names);
  }

  // An unfenced diff is the reply's one change to its file: applied, it
  // writes the diff's lines into the file it names, and no other card offers
  // the page that follows it for that file.
  void unfencedDiffIsAppliedAsOne_data() {
    QTest::addColumn<QString>("reply");
    const QString page = fenced(QStringLiteral("html"), kPage);
    QTest::newRow("unfenced") << QStringLiteral("The fix:\n") + kAppDiff +
                                     QStringLiteral("\nA page to try it:\n") + page;
    QTest::newRow("git") << kGitHeader + kAppDiff + QStringLiteral("Then this page:\n") + page;
    QTest::newRow("~~~diff")
        << QStringLiteral("The fix:\n~~~diff\n") + kAppDiff + QStringLiteral("~~~\nA page:\n") + page;
  }
  void unfencedDiffIsAppliedAsOne() {
    QFETCH(QString, reply);
    const QString app = home_->writeFile(QStringLiteral("Documents/proj/src/app.py"), kAppPy.toUtf8());
    home_->writeFile(QStringLiteral("Documents/proj/web/index.html"), kIndexHtml.toUtf8());
    QList<TaskArtifact> diffs = StreamingManager::finalArtifacts(
        reply, std::nullopt, AppLanguage::en, QStringLiteral("fix src/app.py"), QDateTime());
    // The reply also holds a web page, which may get a card of another kind. Only diffs are
    // counted below, and a second one would mean the page was offered for a file.
    diffs.removeIf([](const TaskArtifact& a) { return a.kind != ArtifactKind::diff; });
    QCOMPARE(diffs.size(), 1);
    const QList<ParsedDiff> parsed = DiffParser::parse(diffs.at(0).content);
    QCOMPARE(parsed.size(), 1);
    QCOMPARE(parsed.at(0).targetPath(), QStringLiteral("src/app.py"));
    // Canonical paths are compared because the temporary home may be reached through a symbolic
    // link.
    QCOMPARE(DiffParser::resolveTargetURL(parsed.at(0)), QFileInfo(app).canonicalFilePath());
    const PatchApplyResult applied = DiffParser::apply(parsed.at(0), kAppPy);
    QVERIFY2(applied.success, qPrintable(applied.message + QLatin1Char('\n') + diffs.at(0).content));
    QCOMPARE(applied.text, kNewAppPy);
  }

  // A file's byte order mark is no part of what a block shows: an equal
  // block gives no diff, and a changed one a diff that keeps the mark.
  void byteOrderMarkStaysOutOfTheComparison() {
    const QByteArray bom("\xEF\xBB\xBF");
    const QString path = home_->writeFile(QStringLiteral("Documents/notes/bom.md"), bom + "a\nb\n");
    // The block shows the same lines without the mark. Compared as they stand, the first line
    // would differ by an invisible character.
    const QString same = QStringLiteral("In bom.md:\n```md\na\nb\n```");
    QCOMPARE(AutoDiffService::diffArtifacts(same, QString()).size(), 0);
    const QList<TaskArtifact> artifacts =
        AutoDiffService::diffArtifacts(QStringLiteral("In bom.md:\n```md\na\nB\n```"), QString());
    QCOMPARE(artifacts.size(), 1);
    const QString mark(QChar(0xFEFF));
    // The mark appears in the context line before "a", as the file has it, so that the line
    // matches when the diff is applied.
    QCOMPARE(artifacts.at(0).content,
             QStringLiteral("--- a/bom.md\n+++ b/bom.md\n@@ -1,3 +1,3 @@\n ") + mark +
                 QStringLiteral("a\n-b\n+B\n \n"));
    const PatchApplyResult applied =
        DiffParser::apply(DiffParser::parse(artifacts.at(0).content).at(0),
                          readUserTextFile(path).value_or(QString()));
    QVERIFY(applied.success);
    // toUtf8 adds no mark of its own, so the three bytes at the front show that the mark was kept
    // in the text.
    QCOMPARE(applied.text.toUtf8(), bom + "a\nB\n");
  }

  void search_data() {
    QTest::addColumn<QString>("file");  // created below the home
    QTest::addColumn<QString>("name");  // asked for
    QTest::addColumn<bool>("found");
    QTest::newRow("six levels down") << QStringLiteral("Documents/1/2/3/4/5/deep.swift") << QStringLiteral("deep.swift") << true;
    QTest::newRow("seven levels down") << QStringLiteral("Documents/1/2/3/4/5/6/deeper.swift")
                                       << QStringLiteral("deeper.swift") << false;
    // Only the last component has to match: src/y.go is found in Korvantis/x although there is no
    // src folder.
    QTest::newRow("by last component") << QStringLiteral("Korvantis/x/y.go") << QStringLiteral("src/y.go") << true;
    QTest::newRow("tilde not expanded") << QStringLiteral("Projects/z.rs") << QStringLiteral("~/z.rs") << true;
    QTest::newRow("hidden folder skipped") << QStringLiteral("Documents/.cache/h.swift") << QStringLiteral("h.swift")
                                           << false;
    // The file is asked for by its exact name and still not found, so the rule for hidden entries
    // holds for files as well as folders.
    QTest::newRow("hidden file skipped") << QStringLiteral("Desktop/.h.swift") << QStringLiteral(".h.swift") << false;
    QTest::newRow("absolute refused") << QStringLiteral("Desktop/a.swift") << QStringLiteral("HOME/Desktop/a.swift")
                                      << false;
    // a.swift does lie on the Desktop and would be found by its last component, so the ".." has to
    // be refused before the search.
    QTest::newRow("parent refused") << QStringLiteral("Desktop/a.swift") << QStringLiteral("../Desktop/a.swift") << false;
    QTest::newRow("outside the roots") << QStringLiteral("Music/m.swift") << QStringLiteral("m.swift") << false;
  }
  void search() {
    QFETCH(QString, file);
    QFETCH(QString, name);
    QFETCH(bool, found);
    const QString path = home_->writeFile(file, "x\n");
    // The home's path is put in here because Qt Test calls search_data before init, when home_
    // does not yet hold a home.
    name.replace(QLatin1String("HOME"), home_->path());
    const QString result = AutoDiffService::resolveFileURL(name);
    QCOMPARE(result, found ? QFileInfo(path).canonicalFilePath() : QString());
  }

  void cachedNameIsNotSearchedAgain() {
    const QString first = home_->writeFile(QStringLiteral("Documents/a/c.swift"), "1\n");
    QCOMPARE(AutoDiffService::resolveFileURL(QStringLiteral("c.swift")), QFileInfo(first).canonicalFilePath());
    // Taken while the file still exists, since canonicalFilePath returns an empty string for a
    // missing file.
    const QString expected = QFileInfo(first).canonicalFilePath();
    QVERIFY(QFile::remove(first));
    home_->writeFile(QStringLiteral("Developer/b/c.swift"), "2\n");
    // The old path is returned although that file is gone and another c.swift exists. A resolved
    // path is therefore no proof that the file is still there.
    QCOMPARE(AutoDiffService::resolveFileURL(QStringLiteral("c.swift")), expected);
  }

  void artifactsOfAReply() {
    // A clock passed in by the test lets createdAt be compared exactly.
    ManualClock clock;
    home_->writeFile(QStringLiteral("Documents/site/index.html"), "a\nb\nc\n");
    home_->writeFile(QStringLiteral("Documents/site/same.css"), "p {}\n");
    home_->writeFile(QStringLiteral("Documents/site/app.py"), "print(1)\n");
    // Four blocks give one artifact. The second index.html block is dropped because the file
    // already has a diff, and same.css differs only in outer white space. The "py" block keeps its
    // hash, so "# app.py" matches no file, although print(2) would be a change.
    const QString reply = QStringLiteral(
        "Change index.html:\n```html\na\nx\nc\n```\n"
        "And again index.html:\n```html\nzzz\n```\n"
        "Unchanged same.css:\n```css\n  p {}  \n\n```\n"
        "```py\n# app.py\nprint(2)\n```\n");
    const QList<TaskArtifact> artifacts = AutoDiffService::diffArtifacts(reply, QString(), clock);
    QCOMPARE(artifacts.size(), 1);
    const TaskArtifact& artifact = artifacts.at(0);
    QCOMPARE(artifact.kind, ArtifactKind::diff);
    QCOMPARE(artifact.title, QStringLiteral("index.html"));
    QCOMPARE(artifact.createdAt, clock.now());
    // The file's final newline is kept by the diff.
    QCOMPARE(artifact.content,
             QStringLiteral("--- a/index.html\n+++ b/index.html\n@@ -1,4 +1,4 @@\n a\n-b\n+x\n c\n \n"));
    // The block itself ends without a newline, yet the file's final one survives. Plain
    // unifiedDiff would delete it, as the "-1,4 +1,3" header in unifiedDiffGoldenText shows.
    const QList<ParsedDiff> diffs = DiffParser::parse(artifact.content);
    QCOMPARE(DiffParser::apply(diffs.at(0), QStringLiteral("a\nb\nc\n")).text, QStringLiteral("a\nx\nc\n"));
  }

  void blockNamedFromTheDraft() {
    // The draft says cmd/main.go but the file lies in Developer/tool. It is found by its last
    // component, and the title shows just main.go.
    home_->writeFile(QStringLiteral("Developer/tool/main.go"), "package main\n");
    const QList<TaskArtifact> artifacts = AutoDiffService::diffArtifacts(
        QStringLiteral("```go\npackage other\n```"), QStringLiteral("please fix cmd/main.go"));
    QCOMPARE(artifacts.size(), 1);
    QCOMPARE(artifacts.at(0).title, QStringLiteral("main.go"));
  }
};

// The guiless main sets up a QCoreApplication, so the test runs without a display. The moc file is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAutoDiffService)
#include "tst_auto_diff_service.moc"
