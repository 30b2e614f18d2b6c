// Escape sequences of terminal output rendered into styled runs.
#include "process/ansi_renderer.h"

#include <QFont>
#include <QtTest>

using namespace korvantis;

namespace {

// Swaps the placeholders for the real control bytes. Spelling them out in a literal would be
// fragile, as C++ reads as many hex digits as follow: "\x1bb" is one escape, not ESC and a "b".
// The match is case-sensitive and hits every occurrence, so sample text must not hold these
// capitals for itself.
QString expand(QString text) {
  return text.replace(QStringLiteral("ESC"), QStringLiteral("\x1b"))
      .replace(QStringLiteral("BEL"), QStringLiteral("\x07"));
}

// Flattens a run to "text|foreground|background|flags", so that a failed comparison shows all
// four. Colours keep their alpha, as dimming shows there. An unset background needs its own word:
// its default brush would read as black, like a real black one.
QString describe(const StyledRun& run) {
  const QTextCharFormat& f = run.format;
  QString flags;
  if (f.fontWeight() == QFont::Bold) flags += QLatin1Char('B');
  if (f.fontItalic()) flags += QLatin1Char('I');
  if (f.fontUnderline()) flags += QLatin1Char('U');
  const QString bg = f.hasProperty(QTextFormat::BackgroundBrush)
                         ? f.background().color().name(QColor::HexArgb)
                         : QStringLiteral("none");
  return QStringLiteral("%1|%2|%3|%4")
      .arg(run.text, f.foreground().color().name(QColor::HexArgb), bg, flags);
}

// One string per run, so comparing the lists also checks where one run ends and the next begins.
QStringList describe(const StyledText& text) {
  QStringList out;
  for (const StyledRun& run : text.runs) out << describe(run);
  return out;
}

// Expected runs get their format from ansiAttributes, not from literal colours: a row states which
// style the input must lead to, and a change in ansiAttributes moves the expectation with it.
QString run(const QString& text, const ANSIStyleState& s = {}) {
  return describe(StyledRun{text, ansiAttributes(s.foreground, s.background, s.bold, s.italic,
                                                 s.underline, s.dim, s.inverse)});
}

ANSIStyleState styled(std::optional<QColor> fg, bool bold = false) {
  ANSIStyleState s;
  s.foreground = fg;
  s.bold = bold;
  return s;
}

// Channels run from 0 to 1.
QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

}  // namespace

// The slots test at several levels: whole strings, one parameter list handed to handleCSISequence,
// the 256-colour lookup, the final format, and chunks fed to an ANSIRenderer. QtTest calls a slot
// once per row of its "_data" partner. Slots build their own state, so they may run alone or in
// any order.
class TestAnsiRenderer : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Values are streamed in the order of the columns, and renders fetches them by the same names.
  void renders_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("runs");
    QTest::addColumn<bool>("clear");

    // 38 without 5 does nothing, 2 is dim, 10 and 20 do nothing, 30 is black.
    ANSIStyleState dimBlack;
    dimBlack.dim = true;
    dimBlack.foreground = rgb(0.05, 0.05, 0.05);
    ANSIStyleState inverse;
    inverse.inverse = true;
    ANSIStyleState inverseDim = inverse;
    inverseDim.dim = true;
    ANSIStyleState bg;
    bg.background = rgb(0.1, 0.42, 0.15);
    bg.underline = true;
    ANSIStyleState italicBold;
    italicBold.italic = true;
    italicBold.bold = true;

    QTest::newRow("plain") << "hello world" << QStringList{run("hello world")} << false;
    // No text means no run at all, not one run with empty text.
    QTest::newRow("empty") << "" << QStringList{} << false;
    QTest::newRow("bold red then reset")
        << "ESC[1;31merrESC[0mok"
        << QStringList{run("err", styled(rgb(0.86, 0.25, 0.25), true)), run("ok")} << false;
    // The pieces are 1, nothing and 31: bold goes on, the empty piece counts as 0 and takes it
    // off, then red is set. So x is red but not bold.
    QTest::newRow("empty piece resets")
        << "ESC[1;;31mx" << QStringList{run("x", styled(rgb(0.86, 0.25, 0.25)))} << false;
    QTest::newRow("ESC[m resets") << "ESC[1mESC[mx" << QStringList{run("x")} << false;
    // 196 - 16 = 180 = 5*36 + 0*6 + 0: red at its top level, green and blue at none.
    QTest::newRow("256 cube") << "ESC[38;5;196mx" << QStringList{run("x", styled(rgb(1, 0, 0)))}
                              << false;
    // The expectation asks the lookup itself, so this row checks that the index arrives; palette
    // pins the ends of the grey ramp.
    QTest::newRow("256 grey") << "ESC[38;5;244mx"
                              << QStringList{run("x", styled(ansi256Color(244)))} << false;
    QTest::newRow("truecolour not read")
        << "ESC[38;2;10;20;30mx" << QStringList{run("x", dimBlack)} << false;
    QTest::newRow("background and underline") << "ESC[42;4mx" << QStringList{run("x", bg)} << false;
    QTest::newRow("italic wins over bold")
        << "ESC[1;3mx" << QStringList{run("x", italicBold)} << false;
    QTest::newRow("inverse without colours")
        << "ESC[7mx" << QStringList{run("x", inverse)} << false;
    QTest::newRow("inverse dim") << "ESC[7;2mx" << QStringList{run("x", inverseDim)} << false;
    // Clearing is only reported. The "a" before the sequence stays, and as no style changed, both
    // letters share one run.
    QTest::newRow("clear 2J") << "aESC[2Jb" << QStringList{run("ab")} << true;
    QTest::newRow("J alone") << "ESC[Jx" << QStringList{run("x")} << false;
    QTest::newRow("3J") << "ESC[3Jx" << QStringList{run("x")} << false;
    QTest::newRow("OSC with bell") << "aESC]0;titleBELb" << QStringList{run("ab")} << false;
    // ST is ESC and a backslash. The literal's "\\b" is that backslash and then the letter b, not
    // a backspace.
    QTest::newRow("OSC with ST") << "aESC]0;titleESC\\b" << QStringList{run("ab")} << false;
    // Inside a command an escape that does not start the terminator is
    // dropped alone: a bell or a terminator right after it still ends it.
    QTest::newRow("OSC escape then bell") << "aESC]0;tESCBELb" << QStringList{run("ab")} << false;
    // The first ESC is dropped alone; the second one and the backslash form the terminator.
    QTest::newRow("OSC escape then ST")
        << "aESC]0;tESCESC\\b" << QStringList{run("ab")} << false;
    QTest::newRow("OSC escape then other") << "aESC]0;tESCxBELb" << QStringList{run("ab")}
                                           << false;
    QTest::newRow("OSC unfinished") << "aESC]0;title" << QStringList{run("a")} << false;
    // The escape takes one character with it, here the bracket, so B is shown as text.
    QTest::newRow("other escape") << "ESC(B" << QStringList{run("B")} << false;
    // The emoji is two UTF-16 units. Both must go with the escape, or half a surrogate pair would
    // be left between a and b.
    QTest::newRow("escape and a wide character") << "aESC\U0001F600b" << QStringList{run("ab")}
                                                 << false;
    QTest::newRow("CR LF") << "a\r\nb" << QStringList{run("a\nb")} << false;
    QTest::newRow("lone CR") << "50%\r60%" << QStringList{run("50%\r60%")} << false;
    // A CR at the very end has no LF to join, and must still come out.
    QTest::newRow("CR last") << "50%\r" << QStringList{run("50%\r")} << false;
    // The tilde does not end the sequence; the x does, so only y is left.
    QTest::newRow("tilde is a parameter") << "ESC[3~xy" << QStringList{run("y")} << false;
    QTest::newRow("unfinished CSI dropped") << "aESC[31" << QStringList{run("a")} << false;
    QTest::newRow("escape last") << "aESC" << QStringList{run("a")} << false;
    QTest::newRow("control characters kept") << "a\x07\bb" << QStringList{run("a\x07\bb")} << false;
    // A parameter is an optional sign and digits: a blank makes it 0, and a
    // value beyond the table is a code without effect, never a reset.
    QTest::newRow("blank parameter is 0")
        << "ESC[1mESC[ 1mx" << QStringList{run("x")} << false;
    // The blank turns the 2 into 0, so this is no request to clear.
    QTest::newRow("blank before 2J") << "ESC[ 2Jx" << QStringList{run("x")} << false;
    QTest::newRow("signed 2J") << "ESC[+2Jx" << QStringList{run("x")} << true;
    QTest::newRow("huge code does nothing")
        << "ESC[1;99999999999mx" << QStringList{run("x", styled(std::nullopt, true))} << false;
    QTest::newRow("huge 256 index is white")
        << "ESC[38;5;99999999999mx" << QStringList{run("x", styled(rgb(1, 1, 1)))} << false;
    QTest::newRow("bright and default fg")
        << "ESC[91maESC[39mb" << QStringList{run("a", styled(rgb(1.0, 0.42, 0.42))), run("b")}
        << false;
  }

  void renders() {
    QFETCH(QString, input);
    QFETCH(QStringList, runs);
    QFETCH(bool, clear);
    const ANSIRendered r = ansiAttributedString(expand(input));
    QCOMPARE(describe(r.text), runs);
    QCOMPARE(r.clearRequested, clear);
  }

  // Every row of the code table, from the initial style (or from the style
  // that the codes before the last one set).
  void sgrCodes_data() {
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QString>("state");  // foreground|background|flags
    const auto c = [](double r, double g, double b) { return rgb(r, g, b).name(); };
    const QString none = QStringLiteral("-");
    // The parameters also serve as the row's name. Flags must be given in the order B, D, I, U, V,
    // in which sgrCodes collects them.
    const auto row = [&](const char* parameters, const QString& fg, const QString& bg,
                         const char* flags) {
      QTest::newRow(parameters) << QString::fromLatin1(parameters)
                                << fg + QLatin1Char('|') + bg + QLatin1Char('|') +
                                       QString::fromLatin1(flags);
    };
    row("1", none, none, "B");
    row("2", none, none, "D");
    row("3", none, none, "I");
    row("4", none, none, "U");
    row("7", none, none, "V");
    row("1;2;3;4;7;31;41;0", none, none, "");
    // 21 acts like 22: it ends both bold and dim, and leaves the other three flags.
    row("1;2;3;4;7;21", none, none, "IUV");
    row("1;2;3;4;7;22", none, none, "IUV");
    row("1;2;3;4;7;23", none, none, "BDUV");
    row("1;2;3;4;7;24", none, none, "BDIV");
    row("1;2;3;4;7;27", none, none, "BDIU");
    row("30", c(0.05, 0.05, 0.05), none, "");
    row("31", c(0.86, 0.25, 0.25), none, "");
    row("32", c(0.2, 0.8, 0.38), none, "");
    row("33", c(0.95, 0.8, 0.22), none, "");
    row("34", c(0.32, 0.52, 0.96), none, "");
    row("35", c(0.78, 0.35, 0.9), none, "");
    row("36", c(0.2, 0.78, 0.92), none, "");
    row("37", c(0.82, 0.82, 0.82), none, "");
    row("31;39", none, none, "");
    row("40", none, c(0, 0, 0), "");
    row("41", none, c(0.52, 0.1, 0.1), "");
    row("42", none, c(0.1, 0.42, 0.15), "");
    row("43", none, c(0.5, 0.4, 0.05), "");
    row("44", none, c(0.14, 0.24, 0.55), "");
    row("45", none, c(0.44, 0.14, 0.55), "");
    row("46", none, c(0.1, 0.38, 0.5), "");
    row("47", none, c(0.75, 0.75, 0.75), "");
    row("41;49", none, none, "");
    row("90", c(0.45, 0.45, 0.45), none, "");
    row("91", c(1.0, 0.42, 0.42), none, "");
    row("92", c(0.4, 1.0, 0.52), none, "");
    row("93", c(1.0, 0.96, 0.42), none, "");
    row("94", c(0.52, 0.72, 1.0), none, "");
    row("95", c(0.9, 0.56, 1.0), none, "");
    row("96", c(0.4, 0.92, 1.0), none, "");
    row("97", c(1, 1, 1), none, "");
    // Indexes below 16 have colours of their own: 9 is not the bright red of code 91.
    row("38;5;9", c(0.95, 0.38, 0.38), none, "");
    row("48;5;21", none, c(0, 0, 1), "");
    // Without an index the colour is left as it was.
    row("38;5", none, none, "");
    // The 4 is used up as the index, so it does not underline. Reading goes on after it, and 1
    // sets bold.
    row("48;5;4;1", none, c(0.26, 0.42, 0.78), "B");
    row("5;6;8;9;100;107;53", none, none, "");
  }
  void sgrCodes() {
    QFETCH(QString, parameters);
    QFETCH(QString, state);
    ANSIStyleState s;
    bool clear = false;
    // Skips the text parser: the style and the clear flag are passed in and changed in place.
    handleCSISequence(parameters, QLatin1Char('m'), s, clear);
    QString flags;
    if (s.bold) flags += QLatin1Char('B');
    if (s.dim) flags += QLatin1Char('D');
    if (s.italic) flags += QLatin1Char('I');
    if (s.underline) flags += QLatin1Char('U');
    if (s.inverse) flags += QLatin1Char('V');
    const auto name = [](const std::optional<QColor>& color) {
      return color ? color->name() : QStringLiteral("-");
    };
    QCOMPARE(name(s.foreground) + QLatin1Char('|') + name(s.background) + QLatin1Char('|') + flags,
             state);
    QVERIFY(!clear);
  }

  void palette_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QColor>("color");
    const double fixed[16][3] = {
        {0.05, 0.05, 0.05}, {0.75, 0.2, 0.2},   {0.17, 0.68, 0.3},  {0.78, 0.65, 0.17},
        {0.26, 0.42, 0.78}, {0.6, 0.27, 0.72},  {0.17, 0.62, 0.74}, {0.72, 0.72, 0.72},
        {0.35, 0.35, 0.35}, {0.95, 0.38, 0.38}, {0.33, 0.9, 0.48},  {0.96, 0.92, 0.4},
        {0.47, 0.62, 0.96}, {0.82, 0.5, 0.97},  {0.37, 0.88, 0.97}, {1.0, 1.0, 1.0}};
    for (int i = 0; i < 16; ++i)
      QTest::addRow("palette %d", i) << i << rgb(fixed[i][0], fixed[i][1], fixed[i][2]);
    QTest::newRow("cube 16") << 16 << rgb(0, 0, 0);
    QTest::newRow("cube 231") << 231 << rgb(1, 1, 1);
    // 67 - 16 = 51 = 1*36 + 2*6 + 3. Levels 1, 2 and 3 stand for 95, 135 and 175; each level above
    // 0 is 55 + 40 * level.
    QTest::newRow("cube 67") << 67 << rgb(95 / 255.0, 135 / 255.0, 175 / 255.0);
    QTest::newRow("grey 232") << 232 << rgb(8 / 255.0, 8 / 255.0, 8 / 255.0);
    // The ramp climbs by 10 a step: 8 + 23 * 10 = 238.
    QTest::newRow("grey 255") << 255 << rgb(238 / 255.0, 238 / 255.0, 238 / 255.0);
    QTest::newRow("above") << 300 << rgb(1, 1, 1);
  }

  void palette() {
    QFETCH(int, code);
    QFETCH(QColor, color);
    // Names compare 8 bits a channel, so finer rounding differences between the two colours do not
    // count.
    QCOMPARE(ansi256Color(code).name(QColor::HexArgb), color.name(QColor::HexArgb));
  }

  // The last two arguments are dim and inverse. With no colours set, inverse gives black text on
  // the default text colour, and dim lowers the opacity of that text.
  void dimmedTextHasLowerOpacity() {
    const QTextCharFormat f =
        ansiAttributes(std::nullopt, std::nullopt, false, false, false, true, true);
    // rgb() fills the top byte with full opacity, so it is masked off before comparing with 0.
    QCOMPARE(f.foreground().color().rgb() & 0xffffff, 0u);  // black
    QVERIFY(qAbs(f.foreground().color().alphaF() - 0.55) < 0.01);
    QCOMPARE(f.background().color().name(), ansiDefaultTextColor().name());
    QCOMPARE(f.fontPointSize(), kTerminalFontPointSize);
  }

  // A stream split anywhere renders as if it had come in one piece: the
  // style, a half-read sequence and a CR before LF carry over.
  void streamSplitAnywhere() {
    const QString whole =
        expand("aESC[1;31mredESC]0;tBELxESC[0m\r\nnext 50%\rESC[38;5;28mgreenESC[2J!");
    const ANSIRendered once = ansiAttributedString(whole);
    // Both parts are non-empty at every cut, and each cut gets a fresh renderer, so no state leaks
    // from the one before.
    for (int cut = 1; cut < whole.size(); ++cut) {
      ANSIRenderer renderer;
      StyledText joined;
      bool clear = false;
      for (const QString& part : {whole.left(cut), whole.mid(cut)}) {
        const ANSIRendered r = renderer.render(part);
        joined.append(r.text);
        // The request may come with either part, depending on the cut, so one sighting is enough.
        clear = clear || r.clearRequested;
      }
      // Must come after the last part, as text still held back belongs at the end.
      joined.append(renderer.finish().text);
      // A cut inside a word yields two pieces of one style, so this holds only if append merges
      // neighbours that look alike.
      QCOMPARE(describe(joined), describe(once.text));
      QCOMPARE(clear, once.clearRequested);
    }
  }

  void styleCarriesOverChunks() {
    ANSIRenderer renderer;
    // This chunk has no text to show, so its result is dropped; what matters is the green it
    // leaves in the renderer.
    renderer.render(expand("ESC[32m"));
    const ANSIRendered r = renderer.render(QStringLiteral("x"));
    QCOMPARE(describe(r.text), QStringList{run("x", styled(rgb(0.2, 0.8, 0.38)))});
  }
};

// Runs under a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestAnsiRenderer)
#include "tst_ansi_renderer.moc"
