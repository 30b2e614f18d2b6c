// test-labels: xvfb screen
// Symbols as the user sees them. Every symbol of the icon table draws a
// picture of its own (neither nothing nor the fallback icon), and the symbols
// whose look is easily lost keep their telling parts where they belong; a
// sheet of all symbols, names beside them, is saved to look at (into
// KORVANTIS_SCREENSHOT_DIR when set, else the working folder).
#include "ui/window/appearance.h"
#include "ui/window/symbol_icon.h"
#include "ui/window/theme.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>

using namespace korvantis;

namespace {

// A symbol drawn in white, as the views tint them, size × size pixels.
QImage tinted(const QString& symbol, int size) {
  return symbolPixmap(symbol, Qt::white, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

int inkPixels(const QImage& image) {
  int ink = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ink += qAlpha(image.pixel(x, y)) > 96;
  return ink;
}

// The share of pixels whose coverage differs clearly between two pictures.
double difference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 1.0;
  int differing = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) differing += std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))) > 96;
  return double(differing) / (a.width() * a.height());
}

const QString kUnknown = QStringLiteral("no.such.symbol");

QString screenshotDir() {
  const QString dir = qEnvironmentVariable("KORVANTIS_SCREENSHOT_DIR");
  return dir.isEmpty() ? QDir::currentPath() : dir;
}

}  // namespace

class SymbolsAndPopoversTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { applyDarkAppearance(*qApp); }

  void everySymbolDrawsItself() {
    const QStringList names = symbolNames();
    QVERIFY(!names.isEmpty());
    QStringList faults;
    for (const int size : {16, 32}) {
      const QImage fallback = tinted(kUnknown, size);
      for (const QString& name : names) {
        const QImage image = tinted(name, size);
        if (inkPixels(image) < size * size / 40)
          faults << QStringLiteral("%1 is empty at %2").arg(name).arg(size);
        else if (difference(image, fallback) < 0.04)
          faults << QStringLiteral("%1 draws as the fallback at %2").arg(name).arg(size);
      }
    }

    // The sheet: the theme's colours at 16 pixels, the tinted shape at 32,
    // and the name.
    const int columns = 4, cellWidth = 330, cellHeight = 40;
    const int rows = int((names.size() + columns - 1) / columns);
    QImage sheet(columns * cellWidth, rows * cellHeight, QImage::Format_ARGB32);
    sheet.fill(theme::deepest());
    QPainter p(&sheet);
    p.setPen(theme::primaryText());
    p.setFont(theme::systemFont(11));
    for (int i = 0; i < names.size(); ++i) {
      const QPoint at((i % columns) * cellWidth, (i / columns) * cellHeight);
      p.drawPixmap(at + QPoint(6, 12), symbolIconPixmap(names[i], 16));
      p.drawPixmap(at + QPoint(28, 4), symbolPixmap(names[i], Qt::white, 32));
      p.drawText(QRect(at + QPoint(68, 0), QSize(cellWidth - 72, cellHeight)), Qt::AlignVCenter, names[i]);
    }
    p.end();
    const QString path = screenshotDir() + QStringLiteral("/symbol-sheet.png");
    QVERIFY(sheet.save(path));
    qInfo("symbol sheet: %s", qPrintable(path));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
  }

  // Points of a symbol drawn on a 16-unit square that must be covered
  // (`ink`) or left open (`holes`): the box of a ticked square, the inside
  // of an empty one, the mark cut out of a filled sign.
  void symbolsKeepTheirTellingParts_data() {
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QList<QPointF>>("ink");
    QTest::addColumn<QList<QPointF>>("holes");
    using P = QList<QPointF>;
    QTest::newRow("lightning") << QStringLiteral("bolt.fill") << P{{7.5, 8}, {9.2, 2.2}} << P{{3, 3}, {13, 13}};
    QTest::newRow("warning sign with its mark")
        << QStringLiteral("exclamationmark.triangle.fill") << P{{3.5, 13}, {8, 3.5}, {11, 12}} << P{{8, 7.5}, {8, 12}};
    QTest::newRow("error sign with its cross")
        << QStringLiteral("xmark.octagon.fill") << P{{1.5, 8}, {8, 1.5}, {14.5, 8}} << P{{8, 8}, {6.2, 6.2}};
    QTest::newRow("ticked box") << QStringLiteral("checkmark.square.fill") << P{{2.5, 2.5}, {13.5, 13.5}}
                                << P{{7.1, 10.5}};
    QTest::newRow("ticked circle") << QStringLiteral("checkmark.circle.fill") << P{{1.5, 8}, {8, 14.5}}
                                   << P{{7.1, 10.5}};
    QTest::newRow("empty box") << QStringLiteral("square") << P{{1.65, 8}, {8, 14.35}} << P{{8, 8}, {5, 5}};
    QTest::newRow("dotted circle") << QStringLiteral("circle.dotted") << P{{8, 1.8}, {14.2, 8}}
                                   << P{{8, 8}, {10.37, 2.27}, {5.63, 13.73}};
    QTest::newRow("arrow to the right") << QStringLiteral("arrow.right") << P{{3.5, 8}, {12.5, 8}}
                                        << P{{3.5, 3.5}, {3.5, 12.5}};
    QTest::newRow("arrow up") << QStringLiteral("arrow.up") << P{{8, 12.5}, {8, 3.5}} << P{{3.5, 12.5}, {12.5, 12.5}};
    QTest::newRow("flame") << QStringLiteral("flame.fill") << P{{8, 8}, {11, 9}, {4.2, 12}}
                           << P{{8, 13}, {13, 4.5}, {2, 2}};
    QTest::newRow("crown") << QStringLiteral("crown.fill") << P{{3.5, 14}, {12.5, 14}, {8, 4.5}}
                           << P{{5, 4}, {11, 4}};
  }

  void symbolsKeepTheirTellingParts() {
    QFETCH(QString, symbol);
    QFETCH(QList<QPointF>, ink);
    QFETCH(QList<QPointF>, holes);
    const int scale = 2;
    const QImage image = tinted(symbol, 16 * scale);
    const auto alphaAt = [&](const QPointF& p) { return qAlpha(image.pixel((p * scale).toPoint())); };
    for (const QPointF& p : ink)
      QVERIFY2(alphaAt(p) > 160, qPrintable(QStringLiteral("nothing at %1,%2").arg(p.x()).arg(p.y())));
    for (const QPointF& p : holes)
      QVERIFY2(alphaAt(p) < 60, qPrintable(QStringLiteral("covered at %1,%2").arg(p.x()).arg(p.y())));
  }
};

QTEST_MAIN(SymbolsAndPopoversTest)
#include "tst_symbols_and_popovers.moc"
