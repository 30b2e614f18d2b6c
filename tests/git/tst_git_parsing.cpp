// The git tab's readers of git's output and its command lines: quoting,
// status records, branch list, log lines, the cut of a whole line's output,
// and the typed lines of a diff.
#include "agents/builtin_git_server.h"
#include "git/git_command_runner.h"
#include "git/git_diff_parser.h"
#include "git/git_file_entry.h"
#include "git/git_tab_model.h"

#include <QTest>

using namespace korvantis;

namespace {

using Numbers = QList<qint64>;  // -1 for an absent number

// A value outside the five cases gives a null string, so its line in describe() would begin with a
// blank and match no expected text.
QString kindName(GitDiffLineKind kind) {
  switch (kind) {
    case GitDiffLineKind::added: return QStringLiteral("added");
    case GitDiffLineKind::removed: return QStringLiteral("removed");
    case GitDiffLineKind::context: return QStringLiteral("context");
    case GitDiffLineKind::hunk: return QStringLiteral("hunk");
    case GitDiffLineKind::meta: return QStringLiteral("meta");
  }
  return QString();
}

// "kind old new content" per line, numbers "-" when absent.
QStringList describe(const QList<GitDiffLine>& lines) {
  QStringList out;
  for (const GitDiffLine& line : lines) {
    // The checks ask whether a number is present, not whether it is zero: a line counted as 0
    // prints "0", an absent number "-". One arg() call with four strings fills the places in a
    // single pass, so a "%1" inside a diff line's content is left as it is. Empty content leaves a
    // trailing blank, as in "context 3 3 ".
    out << QStringLiteral("%1 %2 %3 %4")
               .arg(kindName(line.kind), line.oldLine ? QString::number(*line.oldLine) : QStringLiteral("-"),
                    line.newLine ? QString::number(*line.newLine) : QStringLiteral("-"), line.content);
  }
  return out;
}

}  // namespace

class GitParsingTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Words are text, but paths are raw bytes, since a file name need not be valid UTF-8. Without
  // paths the line ends after the words; with paths "--" follows and each path gets the prefix
  // ":(top,literal)".
  void commandLines_data() {
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QList<QByteArray>>("paths");
    QTest::addColumn<QString>("line");
    QTest::newRow("bare words") << QStringList{"checkout", "feature/x"} << QList<QByteArray>() << "git checkout feature/x";
    QTest::newRow("blank") << QStringList{"commit", "-m", "my file.txt"} << QList<QByteArray>()
                           << "git commit -m 'my file.txt'";
    // A single-quoted shell string cannot hold a single quote, so the string is closed, an escaped
    // quote is put in and the string is opened again: it's becomes 'it'\''s'.
    QTest::newRow("quote") << QStringList{"commit", "-m", "it's"} << QList<QByteArray>() << "git commit -m 'it'\\''s'";
    // Without the quotes the empty word would vanish from the line and -m would have no value.
    QTest::newRow("empty") << QStringList{"commit", "-m", ""} << QList<QByteArray>() << "git commit -m ''";
    QTest::newRow("cyrillic bare") << QStringList{"commit", "-m", "файл.txt"} << QList<QByteArray>()
                                   << "git commit -m файл.txt";
    QTest::newRow("asterisk") << QStringList{"commit", "-m", "a*"} << QList<QByteArray>() << "git commit -m 'a*'";
    QTest::newRow("dollar") << QStringList{"commit", "-m", "$HOME"} << QList<QByteArray>() << "git commit -m '$HOME'";
    // zsh expands a word starting with "=" to the path of the command of that name, so a bare =ls
    // would not reach git as written.
    QTest::newRow("equals first") << QStringList{"commit", "-m", "=ls"} << QList<QByteArray>() << "git commit -m '=ls'";
    // "top" makes git read the path from the root of the work tree whatever sub-folder the command
    // runs in, and "literal" turns wildcards off. The parentheses have a meaning in the shell, so
    // even a plain name is quoted here.
    QTest::newRow("path") << QStringList{"add"} << QList<QByteArray>{"src/a.txt"}
                          << "git add -- ':(top,literal)src/a.txt'";
    QTest::newRow("two paths") << QStringList{"restore", "--staged"} << QList<QByteArray>{"old", "new"}
                               << "git restore --staged -- ':(top,literal)old' ':(top,literal)new'";
    // "--" ends the options, so a file named -x is not taken for one, and "literal" keeps * from
    // matching other files.
    QTest::newRow("dash and star") << QStringList{"add"} << QList<QByteArray>{"-x", "*"}
                                   << "git add -- ':(top,literal)-x' ':(top,literal)*'";
    QTest::newRow("line feed and quote") << QStringList{"add"} << QList<QByteArray>{"a\nb'c"}
                                         << "git add -- ':(top,literal)a\nb'\\''c'";
    // The byte 0xff is not valid UTF-8, so the path takes the shell's $'...' form with byte
    // escapes. A backslash is special in that form, so the name's own quote becomes \x27 and its
    // own backslash \x5c.
    QTest::newRow("not utf-8") << QStringList{"add"} << QList<QByteArray>{"\xff-it's\\.txt"}
                               << "git add -- $':(top,literal)\\xff-it\\x27s\\x5c.txt'";
  }
  void commandLines() {
    QFETCH(QStringList, words);
    QFETCH(QList<QByteArray>, paths);
    QFETCH(QString, line);
    QCOMPARE(GitCommandRunner::commandLine(words, paths), line);
  }

  // A record of "git status --porcelain=v1 -z" and the entry it gives.
  void statusRecords_data() {
    // A record is the index letter, the work tree letter, a blank and the path. "original" is the
    // old path of a rename, which git sends as a field of its own.
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("staged");
    QTest::addColumn<bool>("conflicted");
    QTest::addColumn<QString>("path");
    QTest::newRow("work tree M") << QByteArray(" M src/a.txt") << QByteArray() << true << "M" << false << false
                                 << "src/a.txt";
    QTest::newRow("index M") << QByteArray("M  src/a.txt") << QByteArray() << true << "M" << true << false
                             << "src/a.txt";
    // A file changed in both columns gives one entry, and the index letter makes it staged
    // although the work tree holds further changes.
    QTest::newRow("both M") << QByteArray("MM src/a.txt") << QByteArray() << true << "M" << true << false
                            << "src/a.txt";
    QTest::newRow("added") << QByteArray("A  new.txt") << QByteArray() << true << "A" << true << false << "new.txt";
    QTest::newRow("deleted") << QByteArray(" D old.txt") << QByteArray() << true << "D" << false << false
                             << "old.txt";
    // The pair shrinks to one "?", and the filled first column does not make the file staged.
    QTest::newRow("untracked") << QByteArray("?? notes.md") << QByteArray() << true << "?" << false << false
                               << "notes.md";
    // The record itself carries the new name. The shown path puts the old one in front, while
    // rawPath stays the new name alone, as the last check of statusRecords() demands.
    QTest::newRow("renamed") << QByteArray("R  new.txt") << QByteArray("old.txt") << true << "R" << true << false
                             << "old.txt -> new.txt";
    // Every unmerged pair is a conflict, never a staged change.
    for (const char* pair : {"UU", "AA", "DD", "AU", "UA", "UD", "DU"})
      QTest::newRow(pair) << QByteArray(pair).append(" both.txt") << QByteArray() << true << "U" << false << true
                          << "both.txt";
    // The shortest record with a path has four bytes: two letters, a blank and one character. "M
    // a" has three and gives no entry, so the expected values after the false are not read.
    QTest::newRow("three bytes") << QByteArray("M a") << QByteArray() << false << "" << false << false << "";
    // The blank at index 2 is the separator; the next one and the last one belong to the name.
    // Trimming would name a different file.
    QTest::newRow("blank kept") << QByteArray("??  lead ") << QByteArray() << true << "?" << false << false
                                << " lead ";
    // The invalid byte shows as U+FFFD, while rawPath keeps 0xff. The shown text cannot be turned
    // back into the file's name.
    QTest::newRow("not utf-8") << QByteArray("?? a\xff.txt") << QByteArray() << true << "?" << false << false
                               << QStringLiteral("a\uFFFD.txt");
  }
  void statusRecords() {
    QFETCH(QByteArray, record);
    QFETCH(QByteArray, original);
    QFETCH(bool, parsed);
    const std::optional<GitFileEntry> entry = parseGitStatusRecord(record, original);
    QCOMPARE(bool(entry), parsed);
    // A row that expects no entry ends here, as the checks below read through the optional and
    // need a value.
    if (!entry) return;
    QTEST(entry->status, "status");
    QTEST(entry->isStaged, "staged");
    QTEST(entry->isConflicted, "conflicted");
    QTEST(entry->path, "path");
    QCOMPARE(entry->rawPath, record.mid(3));
  }

  void statusOutput() {
    static const char raw[] = "R  new name\0old\nname\0 M a b\0?? \xd1\x84";
    // The length is passed because the text has NULs inside; without it the array would stop after
    // "R  new name". sizeof counts the literal's closing NUL too, and that one ends the last
    // record.
    const QByteArray output(raw, sizeof raw);  // the final NUL included
    const QList<GitFileEntry> entries = parseGitStatusOutput(output);
    // Four fields give three entries, because the rename takes two.
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries[0].path, QStringLiteral("old\nname -> new name"));
    QCOMPARE(entries[0].gitPaths(), (QList<QByteArray>{"old\nname", "new name"}));
    // A NUL cannot occur in a file name, so it joins the two names without ambiguity. The size is
    // 8 + 1 + 8 = 17 bytes, given because the constructor would otherwise stop at the NUL.
    QCOMPARE(entries[0].id(), QByteArray("old\nname\0new name", 17));
    QCOMPARE(entries[1].path, QStringLiteral("a b"));
    QCOMPARE(entries[1].gitPaths(), QList<QByteArray>{"a b"});
    QCOMPARE(entries[2].path, QStringLiteral("ф"));
    QVERIFY(parseGitStatusOutput(QByteArray()).isEmpty());
  }

  // An output cut at its end: only whole records count, and a rename whose
  // old path was cut off gives no entry.
  void cutStatusOutput_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("whole") << 23 << QStringList{"old -> new", "a b", "c"};
    QTest::newRow("the last record without its NUL") << 22 << QStringList{"old -> new", "a b"};
    QTest::newRow("after a record") << 18 << QStringList{"old -> new", "a b"};
    QTest::newRow("inside the old path") << 9 << QStringList();
    // The seven bytes are a whole record, yet a rename needs the field after it as well.
    QTest::newRow("before the old path") << 7 << QStringList();
    QTest::newRow("inside the first record") << 4 << QStringList();
  }
  void cutStatusOutput() {
    QFETCH(int, length);
    static const char raw[] = "R  new\0old\0 M a b\0?? c";
    const QByteArray cut = QByteArray(raw, sizeof raw).left(length);
    QStringList paths;
    for (const GitFileEntry& entry : parseGitStatusOutput(wholeRecords(cut, '\0'))) paths << entry.path;
    QTEST(paths, "paths");
  }

  // The files "git ls-files --resolve-undo -z" lists: one record per stage,
  // each file once; a name may hold a line feed or a tab.
  void resolveUndoPaths_data() {
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QList<QByteArray>>("paths");
    // '|' stands for NUL in the rows, because a NUL written into the literal would end the array
    // built from it. No name in these rows may therefore hold a '|'.
    const auto z = [](const char* text) { return QByteArray(text).replace('|', '\0'); };
    QTest::newRow("none") << QByteArray() << QList<QByteArray>();
    // The path begins after the record's first tab, so the second tab in "tab\there.txt" is part
    // of the name. Five records give three names, in the order they first appear.
    QTest::newRow("three stages, a line feed, a tab")
        << z("100644 aaaa 1\tb.txt|100644 bbbb 2\tb.txt|100644 cccc 3\tb.txt|100644 dddd 2\tnl\nname.txt|"
             "100644 eeee 3\ttab\there.txt|")
        << QList<QByteArray>{"b.txt", "nl\nname.txt", "tab\there.txt"};
    // "100644 bb" breaks off before its tab, so it has no name to give and a.txt alone is left.
    QTest::newRow("a record without its path") << z("100644 aaaa 1\ta.txt|100644 bb") << QList<QByteArray>{"a.txt"};
  }
  void resolveUndoPaths() {
    QFETCH(QByteArray, output);
    QTEST(parseGitResolveUndoPaths(output), "paths");
  }

  // The files "git grep -z -n" shows holding a whole conflict block: an
  // opening, a divider and a closing of one size, in that order. A heading's
  // underline, a rule or half a block is none; a name holding a line feed is
  // read whole.
  void conflictBlockPaths_data() {
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QList<QByteArray>>("paths");
    const auto z = [](const char* text) { return QByteArray(text).replace('|', '\0'); };
    QTest::newRow("nothing found") << QByteArray() << QList<QByteArray>();
    // Each match is the name, a NUL, the line number, a NUL, the line's text and a line feed.
    QTest::newRow("a whole block") << z("a.py|1|<<<<<<< HEAD\na.py|3|=======\na.py|5|>>>>>>> other\n")
                                   << QList<QByteArray>{"a.py"};
    QTest::newRow("a heading's underline") << z("README.md|2|=======\n") << QList<QByteArray>();
    QTest::newRow("no divider") << z("a.txt|1|<<<<<<< HEAD\na.txt|5|>>>>>>> other\n") << QList<QByteArray>();
    QTest::newRow("out of order") << z("a.txt|1|>>>>>>> x\na.txt|2|=======\na.txt|3|<<<<<<< y\n")
                                  << QList<QByteArray>();
    // a.txt opens and closes with eight characters but divides with seven, so the three form no
    // block. b.txt has ten in each marker and is listed.
    QTest::newRow("markers of other sizes")
        << z("a.txt|1|<<<<<<<< x\na.txt|2|=======\na.txt|3|>>>>>>>> y\nb.txt|1|<<<<<<<<<< x\nb.txt|2|==========\n"
             "b.txt|3|>>>>>>>>>> y\n")
        << QList<QByteArray>{"b.txt"};
    // a.txt has a letter right against its opening and text after its divider, and is not listed.
    // In b.txt bare markers count, and so does a divider that ends in a carriage return.
    QTest::newRow("text after the divider, none after the marker")
        << z("a.txt|1|<<<<<<<x\na.txt|2|======= x\na.txt|3|>>>>>>>\nb.txt|1|<<<<<<<\nb.txt|2|=======\r\n"
             "b.txt|3|>>>>>>>\n")
        << QList<QByteArray>{"b.txt"};
    // Each file's progress has to be kept apart, as the other file's markers come in between.
    // a.txt is listed first because its block closes first, although b.txt opens first.
    QTest::newRow("blocks of two files interleaved, in the order found")
        << z("b.txt|1|<<<<<<< HEAD\na.txt|1|<<<<<<< HEAD\nb.txt|2|=======\na.txt|2|=======\na.txt|3|>>>>>>> o\n"
             "b.txt|3|>>>>>>> o\n")
        << QList<QByteArray>{"a.txt", "b.txt"};
    // A reader that split at each line feed would take the first three matches for lines of
    // name.txt. The last match does belong to name.txt, and a divider alone does not list it.
    QTest::newRow("a line feed in a name")
        << z("nl\nname.txt|1|<<<<<<< HEAD\nnl\nname.txt|2|=======\nnl\nname.txt|3|>>>>>>> o\nname.txt|4|=======\n")
        << QList<QByteArray>{"nl\nname.txt"};
  }
  void conflictBlockPaths() {
    QFETCH(QByteArray, output);
    QTEST(parseGitConflictBlockPaths(output), "paths");
  }

  // Staged entries found still in conflict become conflicts and stay staged;
  // entries already in conflict or not staged stay as they are.
  void stagedConflictsMarked() {
    static const char raw[] = "M  a.txt\0 M b.txt\0UU c.txt\0R  new\0old\0A  d.txt";
    QList<GitFileEntry> entries = parseGitStatusOutput(QByteArray(raw, sizeof raw));
    QCOMPARE(entries.size(), 5);
    // The copy is taken before the marking, so it holds the entries as parsed; the loop then
    // changes the two that should differ.
    QList<GitFileEntry> expected = entries;
    // The rename is matched by its new name. d.txt is staged but not in the list, so it has to
    // stay as it is.
    markStagedConflicts(entries, {"a.txt", "b.txt", "c.txt", "new"});
    for (int i : {0, 3}) {
      expected[i].isConflicted = true;
      expected[i].status = QStringLiteral("U");
    }
    QVERIFY(entries == expected);
    QVERIFY(entries[0].isStaged && entries[3].isStaged);
  }

  void branchList_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("current marked") << "  main\n* feature\n" << QStringList{"main", "feature"};
    // Git puts "+" before a branch checked out in another work tree. That mark stays in the name,
    // while the "*" of the current branch is dropped.
    QTest::newRow("worktree mark kept") << "+ other\n* main\n" << QStringList{"+ other", "main"};
    QTest::newRow("detached") << "* (HEAD detached at 1a2b3c4)\n  main\n"
                              << QStringList{"(HEAD detached at 1a2b3c4)", "main"};
    QTest::newRow("tabs and empty") << "\t\n  \n  a\t\n" << QStringList{"a"};
    QTest::newRow("nothing") << "" << QStringList();
  }
  void branchList() {
    QFETCH(QString, output);
    QTEST(parseGitBranchList(output), "names");
  }

  void logAndBranchName() {
    // Log lines keep their trailing blanks, whereas a branch name is trimmed at both ends. The
    // empty line between the two commits is dropped.
    QCOMPARE(parseGitLogLines("abc123 first  \n\ndef456 second\n"), (QStringList{"abc123 first  ", "def456 second"}));
    QCOMPARE(parseGitBranchName(" main\n"), QStringLiteral("main"));
    QCOMPARE(parseGitBranchName(""), QString());
  }

  void wholeLineStatusText_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("shown");
    QTest::newRow("250") << QString(250, 'x') << QString(200, 'x') + "...";
    // A text of exactly 200 characters is not cut and gets no dots; the 250 above become 200 and
    // three dots.
    QTest::newRow("200") << QString(200, 'x') << QString(200, 'x');
    // "e" with a combining accent is one character in two code units, so the 200 kept are 400
    // units. A cut at 200 units would leave 100 characters.
    QTest::newRow("201 characters, 402 code units")
        << QStringLiteral("e\u0301").repeated(201) << QStringLiteral("e\u0301").repeated(200) + "...";
  }
  void wholeLineStatusText() {
    QFETCH(QString, output);
    QTEST(GitTabModel::shellStatusText(output), "shown");
  }

  void diffLines_data() {
    QTest::addColumn<QString>("diff");
    QTest::addColumn<QStringList>("lines");
    // The header sets the counters to 12 and 14. The context line uses both and moves them to 13
    // and 15; the removed line then takes the old number, the added line the new one.
    QTest::newRow("hunk header numbers")
        << "@@ -12,5 +14,7 @@ fn\n a\n-b\n+c"
        << QStringList{"hunk - - @@ -12,5 +14,7 @@ fn", "context 12 14 a", "removed 13 - b", "added - 15 c"};
    QTest::newRow("added file")
        << "--- /dev/null\n+++ b/f\n@@ -0,0 +1,3 @@\n+a\n+b\n+c"
        << QStringList{"meta - - --- /dev/null", "meta - - +++ b/f", "hunk - - @@ -0,0 +1,3 @@", "added - 1 a",
                       "added - 2 b", "added - 3 c"};
    // "old mode" is not among the forms read as a header, so it comes out as context. It has the
    // numbers 0 0 because the counters start at zero until a hunk header sets them.
    QTest::newRow("headers and file lines")
        << "diff --git a/f b/f\nindex 1..2 100644\nold mode 100644\n--- a/f\n+++ b/f\n@@ -1 +1 @@\n-x\n+y"
        << QStringList{"meta - - diff --git a/f b/f", "meta - - index 1..2 100644", "context 0 0 old mode 100644",
                       "meta - - --- a/f", "meta - - +++ b/f", "hunk - - @@ -1 +1 @@", "removed 1 - x", "added - 1 y"};
    // Inside a hunk body the first character alone decides.
    QTest::newRow("removed and added lines that read as headers")
        << "@@ -1,2 +1,2 @@\n--- rule\n-- x\n+++ rule\n++ y"
        << QStringList{"hunk - - @@ -1,2 +1,2 @@", "removed 1 - -- rule", "removed 2 - - x", "added - 1 ++ rule",
                       "added - 2 + y"};
    // The marker moves neither counter: after "-a", "+a" and "+b" they stand at 2 and 3, which the
    // last line shows.
    QTest::newRow("no newline marker")
        << "@@ -1,2 +1,2 @@\n-a\n\\ No newline at end of file\n+a\n+b\n\\ No newline at end of file\n x"
        << QStringList{"hunk - - @@ -1,2 +1,2 @@", "removed 1 - a", "meta - - \\ No newline at end of file",
                       "added - 1 a", "added - 2 b", "meta - - \\ No newline at end of file", "context 2 3 x"};
    // A header without counts means one line on each side, so " x" uses the hunk up. "+++ b/g" is
    // then a file header again and is not counted, while "---x", with no blank after the dashes,
    // is context with its text whole.
    QTest::newRow("past the counts the rules hold")
        << "@@ -1 +1 @@\n x\n+++ b/g\n---x"
        << QStringList{"hunk - - @@ -1 +1 @@", "context 1 1 x", "meta - - +++ b/g", "context 2 2 ---x"};
    // The "@@@" header sets the start numbers but opens no counted body, so "--- x" further down
    // is still read as a file header. One character is stripped from "++<<<<<<<", so the second
    // "+" stays in the content.
    QTest::newRow("conflict header not counted")
        << "diff --cc both.txt\n@@@ -1,1 -1,1 +1,5 @@@\n++<<<<<<< HEAD\n +a\n--- x"
        << QStringList{"meta - - diff --cc both.txt", "hunk - - @@@ -1,1 -1,1 +1,5 @@@", "added - 1 +<<<<<<< HEAD",
                       "context 1 2 +a", "meta - - --- x"};
    QTest::newRow("empty context line keeps its numbers")
        << "@@ -3,2 +3,2 @@\n\n x" << QStringList{"hunk - - @@ -3,2 +3,2 @@", "context 3 3 ", "context 4 4 x"};
    // Before a header "+a" takes the new number 0 and moves it to 1. "@@ -7 @@" sets the old
    // number alone, hence 7 and 1.
    QTest::newRow("header without plus keeps new")
        << "+a\n@@ -7 @@\n b" << QStringList{"added - 0 a", "hunk - - @@ -7 @@", "context 7 1 b"};
    // Twenty digits do not fit 64 bits, so both starts fall back to 1.
    QTest::newRow("overflowing digits give one")
        << "@@ -99999999999999999999 +99999999999999999999 @@\n x"
        << QStringList{"hunk - - @@ -99999999999999999999 +99999999999999999999 @@", "context 1 1 x"};
    // Counting stops at the top of the 64-bit range: the lines past it get
    // no number, and the next header counts again.
    QTest::newRow("numbers at the top of the range")
        << "@@ -9223372036854775806 +9223372036854775807 @@\n x\n x\n-y\n+z\n@@ -1 +1 @@\n w"
        << QStringList{"hunk - - @@ -9223372036854775806 +9223372036854775807 @@",
                       "context 9223372036854775806 9223372036854775807 x", "context 9223372036854775807 - x",
                       "removed - - y", "added - - z", "hunk - - @@ -1 +1 @@", "context 1 1 w"};
    // The first added line takes the largest 64-bit number. There is none after it, so b and c
    // show "-" instead of wrapping round to a negative number.
    QTest::newRow("added lines past the top")
        << "@@ -0,0 +9223372036854775807,3 @@\n+a\n+b\n+c"
        << QStringList{"hunk - - @@ -0,0 +9223372036854775807,3 @@", "added - 9223372036854775807 a", "added - - b",
                       "added - - c"};
    QTest::newRow("removed lines past the top")
        << "@@ -9223372036854775807 @@\n-a\n-b"
        << QStringList{"hunk - - @@ -9223372036854775807 @@", "removed 9223372036854775807 - a", "removed - - b"};
    // An empty text still splits into one empty line, so the result is one context line and not an
    // empty list.
    QTest::newRow("empty text") << "" << QStringList{"context 0 0 "};
    // The piece after the final line feed counts as a line; "+a" has moved the new number to 1 and
    // left the old at 0.
    QTest::newRow("trailing line feed") << "+a\n" << QStringList{"added - 0 a", "context 0 1 "};
    QTest::newRow("second file's header sets the counters")
        << "@@ -5 +5 @@\n-a\n+b\ndiff --git a/g b/g\n@@ -1 +2 @@\n c"
        << QStringList{"hunk - - @@ -5 +5 @@", "removed 5 - a", "added - 5 b", "meta - - diff --git a/g b/g",
                       "hunk - - @@ -1 +2 @@", "context 1 2 c"};
  }
  void diffLines() {
    QFETCH(QString, diff);
    QFETCH(QStringList, lines);
    const QList<GitDiffLine> parsed = parseUnifiedDiff(diff);
    QCOMPARE(describe(parsed), lines);
    // A set drops repeated values, so equal sizes mean that no two lines share an id.
    QSet<QUuid> ids;
    for (const GitDiffLine& line : parsed) ids.insert(line.id);
    QCOMPARE(ids.size(), parsed.size());
  }
};

// Creates a QCoreApplication, so the test runs without a display. The moc file has to be included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(GitParsingTest)
#include "tst_git_parsing.moc"
