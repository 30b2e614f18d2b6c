/*
 * Checks the functions that find patch or HTML text in a reply, split it into find/replace blocks,
 * apply a block to a page and list changed lines. Most checks are table-driven: a slot ending in
 * `_data` names the columns and fills the rows, and Qt Test runs the slot of the same name once
 * per row, where `QFETCH` must use the same column names and types. Rows share no state, since
 * each run fetches its own copies.
 */
#include "artifacts/html_patch.h"

#include <QTest>

using namespace korvantis;

namespace {
using Kind = PatchHighlight::DiffLine::Kind;
const QString F = QStringLiteral("<!--FIND-->");
const QString R = QStringLiteral("<!--REPLACE-->");
const QString E = QStringLiteral("<!--END-->");
}  // namespace

class HtmlPatchTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<HTMLPatchBlock>>("blocks");
    QTest::newRow("no marker") << "plain " + R + "x" + E << QList<HTMLPatchBlock>{};
    // Both parts come back trimmed: " a \n" gives "a" and "\n b " gives "b". The third field is
    // true because END was found.
    QTest::newRow("text around ignored")
        << "intro " + F + " a \n" + R + "\n b " + E + " tail" << QList<HTMLPatchBlock>{{"a", "b", true}};
    // A find part of blanks alone drops its block, while a blank replacement is kept as "" and so
    // means deletion.
    QTest::newRow("empty find dropped, empty replace kept")
        << F + "  " + R + "x" + E + F + "gone" + R + " " + E
        << QList<HTMLPatchBlock>{{"gone", "", true}};
    QTest::newRow("no replace skipped") << F + "a" + E << QList<HTMLPatchBlock>{};
    QTest::newRow("second replace ignored")
        << F + "a" + R + "b" + R + "c" + E << QList<HTMLPatchBlock>{{"a", "b", true}};
    // Without END the rest of the text counts as the replacement so far, and the flag is false.
    QTest::newRow("still streaming") << F + "a" + R + "<b>par" << QList<HTMLPatchBlock>{{"a", "<b>par", false}};
  }
  void parse() {
    QFETCH(QString, text);
    QFETCH(QList<HTMLPatchBlock>, blocks);
    QCOMPARE(parsePatchBlocks(text), blocks);
  }

  void htmlBlockRange_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("content");  // "<none>" for no block
    QTest::newRow("plain") << "a\n```html\n<p>x</p>  \n\t\n```\nb" << "<p>x</p>";
    // The tag `htmlpatch` begins with `html`, so a bare prefix test would wrongly give "x" here.
    QTest::newRow("patch fence skipped")
        << "```htmlpatch\nx\n```\n```html\n<i>\n```" << "<i>";
    // The backticks after the first fence carry the tag `js`, so they do not close it, and the
    // search goes on to the block holding `<b>`.
    QTest::newRow("closing backticks open another block")
        << "```html\n```js\ny\n```\n```html\n<b>\n```" << "<b>";
    QTest::newRow("no line feed") << "```html" << "<none>";
    QTest::newRow("unclosed") << "```html\n<p>" << "<none>";
  }
  void htmlBlockRange() {
    QFETCH(QString, text);
    QFETCH(QString, content);
    const auto range = findHTMLBlockRange(text);
    QCOMPARE(range ? text.mid(range->start, range->end - range->start) : QStringLiteral("<none>"),
             content);
  }

  void patchTextOfReplyAndLiveOutput() {
    const QString body = F + "a" + R + "b" + E;
    // The first patch fence wins, and the line feed before its closing backticks stays in the
    // result.
    QCOMPARE(replyPatchText("x\n```htmlpatch\n" + body + "\n```\n```htmlpatch\nother\n```"),
             std::optional<QString>(body + "\n"));
    QCOMPARE(replyPatchText("no fence " + body), std::optional<QString>("no fence " + body));
    QCOMPARE(replyPatchText("```htmlpatch\nunclosed"), std::nullopt);
    QCOMPARE(replyPatchText("nothing"), std::nullopt);

    QCOMPARE(livePatchText("```htmlpatch\n" + body + "\n" + F + "c"), std::optional<QString>(body + "\n" + F + "c"));
    // Unlike the reply version above, the live text loses the line feed before the closing fence.
    QCOMPARE(livePatchText("```htmlpatch\n" + body + "\n```\nafter"), std::optional<QString>(body));
    QCOMPARE(livePatchText("text " + body), std::optional<QString>("text " + body));
    QCOMPARE(livePatchText("```htmlpatch\n" + F + "a" + R), std::nullopt);  // no END yet
  }

  void applySection_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("find");
    QTest::addColumn<QString>("replace");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<QString>("result");
    QTest::newRow("exact, every occurrence")
        << "<b>x</b><b>x</b>" << "<b>x</b>" << "<i/>" << true << "<i/><i/>";
    QTest::newRow("exact, empty replace deletes") << "a<hr>b" << "<hr>" << "" << true << "ab";
    // The find text differs from the page in whitespace alone. Each replacement line takes the
    // four blanks of the first matched line, so the two blanks before `<p>new</p>` are lost.
    QTest::newRow("loose, indentation of first line")
        << "<body>\n    <div>\n      <p>old</p>\n    </div>\n</body>"
        << "<div> <p>old</p>\n</div>" << "<div>\n  <p>new</p>\n</div>" << true
        << "<body>\n    <div>\n    <p>new</p>\n    </div>\n</body>";
    QTest::newRow("loose, empty replace leaves the indentation")
        << "a\n  <p>\n  x\n  </p>\nb" << "<p> x </p>" << "" << true << "a\n  \nb";
    // A loose match replaces one place: lines two and three become "Z" and the later equal pair
    // stays.
    QTest::newRow("loose, first window by start then length")
        << "x\n<p>\nq\n</p>\n<p>\nq\n</p>" << "<p>   q" << "Z" << true << "x\nZ\n</p>\n<p>\nq\n</p>";
    QString eleven;
    for (int i = 0; i < 11; ++i) eleven += QStringLiteral("w%1\n").arg(i);
    QString elevenFind;
    for (int i = 0; i < 11; ++i) elevenFind += QStringLiteral("w%1 ").arg(i);
    // Joined by blanks, the eleven lines would match loosely, but a loose window spans ten at
    // most.
    QTest::newRow("more than ten lines only exactly") << eleven << elevenFind << "z" << false << eleven;
    QTest::newRow("no match") << "<a>" << "<b>" << "<c>" << false << "<a>";
  }
  void applySection() {
    QFETCH(QString, html);
    QFETCH(QString, find);
    QFETCH(QString, replace);
    QFETCH(bool, applied);
    QFETCH(QString, result);
    // The call edits `html` in place, so the result is compared after it.
    QCOMPARE(applyPatchSection(html, {find, replace, true}), applied);
    QCOMPARE(html, result);
  }

  void diffLines_data() {
    QTest::addColumn<QStringList>("oldLines");
    QTest::addColumn<QStringList>("newLines");
    QTest::addColumn<QList<PatchHighlight::DiffLine>>("expected");
    // Context stops at two lines on either side, which leaves out "a" and "g".
    QTest::newRow("middle change with context")
        << QStringList{"a", "b", "c", "d", "e", "f", "g"} << QStringList{"a", "b", "c", "X", "Y", "e", "f", "g"}
        << QList<PatchHighlight::DiffLine>{{Kind::context, "b"}, {Kind::context, "c"}, {Kind::removed, "d"},
                                           {Kind::added, "X"},   {Kind::added, "Y"},   {Kind::context, "e"},
                                           {Kind::context, "f"}};
    QTest::newRow("change at the start")
        << QStringList{"a", "b"} << QStringList{"z", "b"}
        << QList<PatchHighlight::DiffLine>{{Kind::removed, "a"}, {Kind::added, "z"}, {Kind::context, "b"}};
    // The common start already takes both old lines, so the common end must count none; otherwise
    // an "a" would be used twice.
    QTest::newRow("pure insertion, trailing bounded")
        << QStringList{"a", "a"} << QStringList{"a", "a", "a"}
        << QList<PatchHighlight::DiffLine>{{Kind::context, "a"}, {Kind::context, "a"}, {Kind::added, "a"}};
  }
  void diffLines() {
    QFETCH(QStringList, oldLines);
    QFETCH(QStringList, newLines);
    QFETCH(QList<PatchHighlight::DiffLine>, expected);
    QCOMPARE(patchDiffLines(oldLines, newLines), expected);
  }
};

QTEST_GUILESS_MAIN(HtmlPatchTest)
#include "tst_html_patch.moc"
