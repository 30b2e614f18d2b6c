// Syntax colouring: the order of the passes, the string and comment mask,
// the language table and the bounded, thread-safe result cache.
#include "artifacts/syntax_highlighter.h"

#include <QtConcurrent>
#include <QtTest>

using namespace korvantis;

// QTest::addColumn and QFETCH carry each cell through Qt's meta-type system, so the colour type is
// declared to it here. The macro has to stand at global scope, which is why the name is written in
// full.
Q_DECLARE_METATYPE(korvantis::SyntaxColor)

namespace {

// Indexes the table by the enumerator's integer value, so the names must stay in the order of the
// enum, and a new colour needs a name here before a row uses it. Comparing names instead of
// numbers makes a failed row print readable words.
const char* colorName(SyntaxColor c) {
  static const char* names[] = {"plain", "keyword", "string", "comment", "number",
                                "type",  "function", "builtin", "decorator", "property"};
  return names[int(c)];
}

}  // namespace

// Most cases are rows of colours_data(), each run through colours(), which checks the colour of
// one piece of the code. The remaining tests look at what a single colour cannot show: the shape
// of the runs, the cache key, the cache bound and use from several threads. The highlighter is
// reached through static calls, so its cache outlives a test.
class TestSyntaxHighlighter : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Qt Test calls this before each test function and again before each data row, so no row is
  // answered from an earlier one's entry and cacheCount() starts from nothing.
  void init() { SyntaxHighlighter::clearCache(); }

  void colours_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("piece");
    QTest::addColumn<SyntaxColor>("expected");
    using C = SyntaxColor;
    // Strings, comments and their mask.
    QTest::newRow("url in string stays string")
        << "swift" << "let u = \"http://a.b\"" << "\"http://a.b\"" << C::string;
    // The note after the URL stays plain, while the comment on the next line is painted: the
    // effect of the slashes inside the string ends at the line break.
    QTest::newRow("comment after such a string is skipped")
        << "swift" << "let u = \"http://a\" // note\n// next" << "// note" << C::plain;
    QTest::newRow("comment on a later line is painted")
        << "swift" << "let u = \"http://a\" // note\n// next" << "// next" << C::comment;
    QTest::newRow("comment holding a string is painted whole")
        << "js" << "x = 1 // say \"hi\" now" << "// say \"hi\" now" << C::comment;
    QTest::newRow("keyword inside a string") << "swift" << "let s = \"return 5\"" << "return 5"
                                             << C::string;
    // The apostrophe of "don't" pairs with the one that opens 'c', two lines further down, so
    // everything between them, line breaks included, takes the string colour.
    QTest::newRow("apostrophe in a comment runs on as a string")
        << "swift" << "// don't\nlet a = 1\nlet b = 'c'" << "let a = 1" << C::string;
    // The piece stops just ahead of the apostrophe, so this row pins only the part of the comment
    // that lies before that long string.
    QTest::newRow("the comment itself is repainted")
        << "swift" << "// don't\nlet a = 1\nlet b = 'c'" << "// don" << C::comment;
    QTest::newRow("block comment") << "go" << "/* func x() */ var" << "/* func x() */" << C::comment;
    QTest::newRow("backtick string spans lines")
        << "ts" << "const t = `a\nb`;" << "`a\nb`" << C::string;
    // Later passes win.
    QTest::newRow("python True is a type") << "python" << "x = True" << "True" << C::type;
    QTest::newRow("python builtin") << "python" << "print(len(x))" << "len" << C::builtin;
    QTest::newRow("python def name") << "python" << "def run_all(x):" << "run_all" << C::function;
    QTest::newRow("python decorator") << "python" << "@cached\ndef f(): pass" << "@cached"
                                      << C::decorator;
    QTest::newRow("python hash comment") << "python" << "x = 1  # note" << "# note" << C::comment;
    QTest::newRow("swift init call") << "swift" << "let v = init(x)" << "init" << C::function;
    QTest::newRow("swift attribute") << "swift" << "@MainActor final class A {}" << "@MainActor"
                                     << C::decorator;
    QTest::newRow("swift standard type") << "swift" << "var n: Int = 0" << "Int" << C::type;
    QTest::newRow("swift called member") << "swift" << "view.reloadData()" << "reloadData"
                                         << C::function;
    QTest::newRow("swift member") << "swift" << "let f = view.frame" << "frame" << C::property;
    // The blank between the name and its parenthesis does not turn the call into a plain member.
    QTest::newRow("js called member, spaced")
        << "javascript" << "list.push (1)" << "push" << C::function;
    QTest::newRow("js member") << "js" << "a.length + 1" << "length" << C::property;
    QTest::newRow("js keyword") << "typescript" << "export const a = 1" << "export" << C::keyword;
    // Numbers.
    QTest::newRow("decimal") << "swift" << "let x = 42.5" << "42.5" << C::number;
    QTest::newRow("hex") << "c" << "int x = 0x1F;" << "0x1F" << C::number;
    // The piece includes the leading 0, so that digit must stay plain too; a number colour on it
    // alone would give mixed colours and fail the row.
    QTest::newRow("capital X hex is not a number") << "go" << "x := 0X1F" << "0X1F" << C::plain;
    QTest::newRow("capital E exponent is not a number") << "go" << "x := 1E5" << "1E5" << C::plain;
    QTest::newRow("digits in a name") << "swift" << "let utf8 = x1" << "utf8" << C::plain;
    // Shell, JSON, Rust, Go, generic.
    QTest::newRow("shell keyword") << "bash" << "echo $HOME" << "echo" << C::keyword;
    QTest::newRow("shell variable") << "sh" << "echo ${HOME}/x" << "${HOME}" << C::property;
    QTest::newRow("shell command") << "zsh" << "git status" << "git" << C::builtin;
    QTest::newRow("json key is a string") << "json" << "{\"a\": true}" << "\"a\"" << C::string;
    QTest::newRow("json literal") << "json" << "{\"a\": true}" << "true" << C::keyword;
    QTest::newRow("json number") << "json" << "{\"n\": 1.5}" << "1.5" << C::number;
    QTest::newRow("rust annotation") << "rust" << "fn f(x: &mut Vec<u8>)" << ": &mut Vec<u8>"
                                     << C::type;
    QTest::newRow("go keyword") << "go" << "func main() {}" << "func" << C::keyword;
    QTest::newRow("kotlin keyword") << "kotlin" << "val x = 1" << "val" << C::keyword;
    // Together with the "python" row above, this shows that the tag picks the rules: the same code
    // loses its hash comment under "py".
    QTest::newRow("short tag py is generic") << "py" << "x = 1  # note" << "# note" << C::plain;
    QTest::newRow("ruby has hash comments") << "ruby" << "x = 1 # note" << "# note" << C::comment;
    QTest::newRow("tag is lower-cased") << "SWIFT" << "let x = 1" << "let" << C::keyword;
    // HTML and CSS.
    QTest::newRow("html tag name") << "html" << "<div class=\"a\">x</div>" << "<div" << C::keyword;
    QTest::newRow("html attribute") << "html" << "<div class=\"a\">x</div>" << "class"
                                    << C::property;
    QTest::newRow("html blank before attribute") << "html" << "<div class=\"a\">x</div>" << " "
                                                 << C::plain;
    QTest::newRow("html value") << "html" << "<div class=\"a\">x</div>" << "\"a\"" << C::string;
    QTest::newRow("html closing bracket") << "html" << "<div class=\"a\">x</div>" << ">x"
                                          << C::plain;
    QTest::newRow("html comment") << "xml" << "<!-- <b> -->" << "<!-- <b> -->" << C::comment;
    QTest::newRow("html number uncoloured") << "html" << "<p>42</p>" << "42" << C::plain;
    // The text after a colon is coloured as a value even in a selector. In "a:hover {" the "a"
    // counts as the name, and "hover ", with its blank up to the brace, as the value.
    QTest::newRow("css selector value") << "css" << "a:hover {\n color: red;\n}" << "hover "
                                        << C::string;
    QTest::newRow("css selector property") << "css" << "a:hover {\n color: red;\n}" << "a"
                                           << C::property;
    QTest::newRow("css declaration name") << "css" << "p {\n color: red;\n}" << "color"
                                          << C::property;
    QTest::newRow("css declaration value") << "css" << "p {\n color: red;\n}" << "red"
                                           << C::string;
    QTest::newRow("scss keeps slash comments") << "scss" << "// x\np {}" << "// x" << C::comment;
  }
  void colours() {
    QFETCH(QString, lang);
    QFETCH(QString, code);
    QFETCH(QString, piece);
    QFETCH(SyntaxColor, expected);
    const HighlightedCode result = SyntaxHighlighter::highlight(code, lang);
    QCOMPARE(result.text, code);
    // colorOf() gives no value when the piece spans several colours, so a row's piece must lie
    // within one colour. The check that follows returns from the test before the empty optional
    // could be dereferenced.
    const std::optional<SyntaxColor> got = result.colorOf(piece);
    QVERIFY2(got.has_value(), qPrintable(QStringLiteral("mixed colours in ") + piece));
    QCOMPARE(colorName(*got), colorName(expected));
  }

  void runsCoverTheWholeText() {
    // Positions count UTF-16 units: the ü takes one and the emoji two, so a run measured in
    // visible characters would miss the final total.
    const QString code = QStringLiteral("func a() {\n  // ü 😀\n  return \"x\"\n}");
    const HighlightedCode r = SyntaxHighlighter::highlight(code, QStringLiteral("swift"));
    int at = 0;
    for (const HighlightRun& run : r.runs) {
      // Each run must begin where the previous one ended, which rules out gaps and overlaps; the
      // sum after the loop rules out a missing tail.
      QCOMPARE(run.start, at);
      QVERIFY(run.length > 0);
      at += run.length;
    }
    QCOMPARE(at, int(code.size()));
    QVERIFY(SyntaxHighlighter::highlight(QString(), QStringLiteral("swift")).runs.isEmpty());
  }

  void tagsInAnyCaseShareOneEntry() {
    const QString code = QStringLiteral("let x = 1");
    const HighlightedCode a = SyntaxHighlighter::highlight(code, QStringLiteral("Swift"));
    const HighlightedCode b = SyntaxHighlighter::highlight(code, QStringLiteral("SWIFT"));
    const HighlightedCode c = SyntaxHighlighter::highlight(code, QStringLiteral("swift"));
    QCOMPARE(SyntaxHighlighter::cacheCount(), 1);
    QCOMPARE(a.runs, c.runs);
    QCOMPARE(b.runs, c.runs);
    // Empty text gets an entry of its own, hence the count of two.
    SyntaxHighlighter::highlight(QString(), QStringLiteral("swift"));
    QCOMPARE(SyntaxHighlighter::cacheCount(), 2);
  }

  // A typewriter revealing a long line adds one entry per step; the cache
  // drops old ones and never holds more than its bound.
  void cacheStaysWithinItsBound() {
    // The limit is shared by the whole process, so the old value is kept here and put back at the
    // end.
    const qsizetype before = SyntaxHighlighter::cacheLimit();
    SyntaxHighlighter::setCacheLimit(64 * 1024);
    // One line of 39 characters repeated 20 times gives 780 prefixes, each a different key, with
    // 304,590 characters between them.
    const QString line = QStringLiteral("let value = compute(\"abc\", 42) // done ").repeated(20);
    for (int n = 1; n <= line.size(); ++n) {
      SyntaxHighlighter::highlight(line.left(n), QStringLiteral("swift"));
      QVERIFY(SyntaxHighlighter::cacheCost() <= 64 * 1024);
    }
    // More than one entry must survive, so emptying the whole cache at each overflow would not
    // pass.
    QVERIFY(SyntaxHighlighter::cacheCount() > 1);
    // A result larger than the whole bound is still returned, just not kept.
    const QString huge = line.repeated(200);
    const HighlightedCode r = SyntaxHighlighter::highlight(huge, QStringLiteral("swift"));
    QCOMPARE(r.text.size(), huge.size());
    // The text has no line break, so the first // turns all that follows into a comment; the
    // function colour belongs to the first "compute", which stands before it.
    QCOMPARE(r.colorOf(QStringLiteral("compute")), std::optional(SyntaxColor::function));
    QVERIFY(SyntaxHighlighter::cacheCost() <= 64 * 1024);
    SyntaxHighlighter::setCacheLimit(before);
  }

  void safeFromManyThreads() {
    QList<QPair<QString, QString>> inputs;
    const QStringList langs = {"swift", "python", "js", "html", "css", "json", "bash", "rust"};
    // The number repeats every 50 inputs and the language every 8, so the 400 inputs hold 200
    // different pairs, each twice. Threads thus meet both new keys and keys already asked for.
    for (int i = 0; i < 400; ++i)
      inputs.append({QStringLiteral("let a%1 = \"s\" // c\nfoo.bar(%1)\n").arg(i % 50),
                     langs[i % langs.size()]});
    const QList<HighlightedCode> results = QtConcurrent::blockingMapped(
        inputs, [](const QPair<QString, QString>& in) {
          return SyntaxHighlighter::highlight(in.first, in.second);
        });
    for (int i = 0; i < inputs.size(); ++i) {
      // blockingMapped() keeps the order of its inputs, so results[i] belongs to inputs[i]. The
      // reference is computed afterwards on the test's own thread by colorize(), which is handed
      // the tag in lower case.
      const HighlightedCode fresh =
          SyntaxHighlighter::colorize(inputs[i].first, inputs[i].second.toLower());
      QCOMPARE(results[i].runs, fresh.runs);
    }
  }
};

QTEST_GUILESS_MAIN(TestSyntaxHighlighter)
#include "tst_syntax_highlighter.moc"
