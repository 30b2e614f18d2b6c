// The wrapped label of the History hits and the cards: every mark of its
// lines is drawn inside it, also the low line of "_" that small fonts put
// under their descent (a name such as "parser_7305" must not read "parser 7305").
#include "ui/window/line_limited_label.h"
#include "ui/window/theme.h"

#include <QApplication>
#include <QImage>
#include <QTest>

using namespace korvantis;

namespace {

// Rows of the label, from `fromRow` down, that hold any ink.
int inkedRowsFrom(LineLimitedLabel& label, int fromRow) {
  QImage image(label.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // The label's own drawing only, not the window's background behind it.
  label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  int rows = 0;
  for (int y = fromRow; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(line[x]) > 0) {
        ++rows;
        break;
      }
  }
  return rows;
}

}  // namespace

class LineLimitedLabelTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void lowMarksAreDrawn_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("lastLine");  // index of the line that holds only "_"
    const auto style = [](theme::TextStyle s) { return int(s); };
    QTest::newRow("caption2, one line") << style(theme::TextStyle::caption2) << 2 << QStringLiteral("_") << 0;
    QTest::newRow("caption2, last of two lines")
        << style(theme::TextStyle::caption2) << 2 << QStringLiteral("hit\n_") << 1;
    QTest::newRow("caption, unlimited") << style(theme::TextStyle::caption) << 0 << QStringLiteral("a\nb\n_") << 2;
    QTest::newRow("callout") << style(theme::TextStyle::callout) << 4 << QStringLiteral("_") << 0;
  }
  void lowMarksAreDrawn() {
    QFETCH(int, style);
    QFETCH(int, maxLines);
    QFETCH(QString, text);
    QFETCH(int, lastLine);
    LineLimitedLabel label(maxLines, theme::font(theme::TextStyle(style)), Qt::white);
    label.setText(text);
    label.resize(200, label.heightForWidth(200));
    QCOMPARE(label.shownLines().size(), lastLine + 1);
    // The line of "_" alone: whatever is drawn below the lines above it is its ink.
    const int lineTop = lastLine * label.fontMetrics().lineSpacing();
    QVERIFY2(inkedRowsFrom(label, lineTop) > 0,
             qPrintable(QStringLiteral("nothing of \"_\" is drawn in a label %1 px tall").arg(label.height())));
    QVERIFY(label.minimumSizeHint().height() >= label.heightForWidth(200) - lastLine * label.fontMetrics().lineSpacing());
  }
};

QTEST_MAIN(LineLimitedLabelTest)
#include "tst_line_limited_label.moc"
