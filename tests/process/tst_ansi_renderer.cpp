// Escape sequences of terminal output rendered into styled runs.
#include "process/ansi_renderer.h"

#include <QFont>
#include <QtTest>

using namespace korvantis;

namespace {

QString expand(QString text) {
  return text.replace(QStringLiteral("ESC"), QStringLiteral("\x1b"))
      .replace(QStringLiteral("BEL"), QStringLiteral("\x07"));
}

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

QStringList describe(const StyledText& text) {
  QStringList out;
  for (const StyledRun& run : text.runs) out << describe(run);
  return out;
}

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

QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

}  // namespace

class TestAnsiRenderer : public QObject {
  Q_OBJECT
 private Q_SLOTS:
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
    QTest::newRow("empty") << "" << QStringList{} << false;
    QTest::newRow("bold red then reset")
        << "ESC[1;31merrESC[0mok"
        << QStringList{run("err", styled(rgb(0.86, 0.25, 0.25), true)), run("ok")} << false;
    QTest::newRow("empty piece resets")
        << "ESC[1;;31mx" << QStringList{run("x", styled(rgb(0.86, 0.25, 0.25)))} << false;
    QTest::newRow("ESC[m resets") << "ESC[1mESC[mx" << QStringList{run("x")} << false;
    QTest::newRow("256 cube") << "ESC[38;5;196mx" << QStringList{run("x", styled(rgb(1, 0, 0)))}
                              << false;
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
    QTest::newRow("clear 2J") << "aESC[2Jb" << QStringList{run("ab")} << true;
    QTest::newRow("J alone") << "ESC[Jx" << QStringList{run("x")} << false;
    QTest::newRow("3J") << "ESC[3Jx" << QStringList{run("x")} << false;
    QTest::newRow("OSC with bell") << "aESC]0;titleBELb" << QStringList{run("ab")} << false;
    QTest::newRow("OSC with ST") << "aESC]0;titleESC\\b" << QStringList{run("ab")} << false;
    // Inside a command an escape that does not start the terminator is
    // dropped alone: a bell or a terminator right after it still ends it.
    QTest::newRow("OSC escape then bell") << "aESC]0;tESCBELb" << QStringList{run("ab")} << false;
    QTest::newRow("OSC escape then ST")
        << "aESC]0;tESCESC\\b" << QStringList{run("ab")} << false;
    QTest::newRow("OSC escape then other") << "aESC]0;tESCxBELb" << QStringList{run("ab")}
                                           << false;
    QTest::newRow("OSC unfinished") << "aESC]0;title" << QStringList{run("a")} << false;
    QTest::newRow("other escape") << "ESC(B" << QStringList{run("B")} << false;
    QTest::newRow("escape and a wide character") << "aESC\U0001F600b" << QStringList{run("ab")}
                                                 << false;
    QTest::newRow("CR LF") << "a\r\nb" << QStringList{run("a\nb")} << false;
    QTest::newRow("lone CR") << "50%\r60%" << QStringList{run("50%\r60%")} << false;
    QTest::newRow("CR last") << "50%\r" << QStringList{run("50%\r")} << false;
    QTest::newRow("tilde is a parameter") << "ESC[3~xy" << QStringList{run("y")} << false;
    QTest::newRow("unfinished CSI dropped") << "aESC[31" << QStringList{run("a")} << false;
    QTest::newRow("escape last") << "aESC" << QStringList{run("a")} << false;
    QTest::newRow("control characters kept") << "a\x07\bb" << QStringList{run("a\x07\bb")} << false;
    // A parameter is an optional sign and digits: a blank makes it 0, and a
    // value beyond the table is a code without effect, never a reset.
    QTest::newRow("blank parameter is 0")
        << "ESC[1mESC[ 1mx" << QStringList{run("x")} << false;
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

  void palette_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QColor>("color");
    QTest::newRow("palette 1") << 1 << rgb(0.75, 0.2, 0.2);
    QTest::newRow("palette 15") << 15 << rgb(1, 1, 1);
    QTest::newRow("cube 16") << 16 << rgb(0, 0, 0);
    QTest::newRow("cube 231") << 231 << rgb(1, 1, 1);
    QTest::newRow("cube 67") << 67 << rgb(95 / 255.0, 135 / 255.0, 175 / 255.0);
    QTest::newRow("grey 232") << 232 << rgb(8 / 255.0, 8 / 255.0, 8 / 255.0);
    QTest::newRow("grey 255") << 255 << rgb(238 / 255.0, 238 / 255.0, 238 / 255.0);
    QTest::newRow("above") << 300 << rgb(1, 1, 1);
  }

  void palette() {
    QFETCH(int, code);
    QFETCH(QColor, color);
    QCOMPARE(ansi256Color(code).name(QColor::HexArgb), color.name(QColor::HexArgb));
  }

  void dimmedTextHasLowerOpacity() {
    const QTextCharFormat f =
        ansiAttributes(std::nullopt, std::nullopt, false, false, false, true, true);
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
    for (int cut = 1; cut < whole.size(); ++cut) {
      ANSIRenderer renderer;
      StyledText joined;
      bool clear = false;
      for (const QString& part : {whole.left(cut), whole.mid(cut)}) {
        const ANSIRendered r = renderer.render(part);
        joined.append(r.text);
        clear = clear || r.clearRequested;
      }
      joined.append(renderer.finish().text);
      QCOMPARE(describe(joined), describe(once.text));
      QCOMPARE(clear, once.clearRequested);
    }
  }

  void styleCarriesOverChunks() {
    ANSIRenderer renderer;
    renderer.render(expand("ESC[32m"));
    const ANSIRendered r = renderer.render(QStringLiteral("x"));
    QCOMPARE(describe(r.text), QStringList{run("x", styled(rgb(0.2, 0.8, 0.38)))});
  }
};

QTEST_GUILESS_MAIN(TestAnsiRenderer)
#include "tst_ansi_renderer.moc"
