#include "artifacts/text_styles.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QTest>

using namespace korvantis;

// A weight the family has no face of asks for the weight of the face that
// draws it, so that fonts drawn alike share one font engine; what is drawn
// is what the weight as asked draws.
class TextStylesTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void weightsLandOnTheFaceThatDrawsThem_data() {
    QTest::addColumn<bool>("monospaced");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("expected");
    // DejaVu has a book and a bold face, nothing between them.
    for (const bool mono : {false, true}) {
      const char* family = mono ? "mono" : "sans";
      QTest::addRow("%s normal", family) << mono << int(QFont::Normal) << int(QFont::Normal);
      QTest::addRow("%s medium", family) << mono << int(QFont::Medium) << int(QFont::Normal);
      QTest::addRow("%s demibold", family) << mono << int(QFont::DemiBold) << int(QFont::Bold);
      QTest::addRow("%s bold", family) << mono << int(QFont::Bold) << int(QFont::Bold);
    }
  }
  void weightsLandOnTheFaceThatDrawsThem() {
    QFETCH(bool, monospaced);
    QFETCH(int, asked);
    QFETCH(int, expected);
    const QFont font = monospaced ? monospacedFont(13, QFont::Weight(asked)) : systemFont(13, QFont::Weight(asked));
    QCOMPARE(int(font.weight()), expected);
    QFont asItWas(font);
    asItWas.setWeight(QFont::Weight(asked));
    QCOMPARE(QFontInfo(font).styleName(), QFontInfo(asItWas).styleName());
    const QString sample = QStringLiteral("Готово — Ready, 0123 WMmw");
    QCOMPARE(QFontMetrics(font).horizontalAdvance(sample), QFontMetrics(asItWas).horizontalAdvance(sample));
  }
};

QTEST_MAIN(TextStylesTest)
#include "tst_text_styles.moc"
