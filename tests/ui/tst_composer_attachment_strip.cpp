// The composer's strip of attached files when the chips are wider than the
// composer: the chip just attached is shown, and a mouse wheel over the
// strip brings every other chip into view, so each can be read and removed.
#include "model/chat_view_model.h"
#include "orchestration/app_view_model.h"
#include "support/temp_home.h"
#include "ui/chat/composer_attachments.h"
#include "ui/chat/composer_view.h"

#include <QApplication>
#include <QScrollArea>
#include <QTest>
#include <QWheelEvent>

using namespace korvantis;

namespace {

AttachedFile fileNamed(const QString& name) {
  AttachedFile file;
  file.id = QUuid::createUuid();
  file.name = name;
  file.size = 2048;
  return file;
}

// The strip's chips, in list order.
QList<QWidget*> chips(QScrollArea* strip) {
  QList<QWidget*> out;
  for (QWidget* chip : strip->widget()->findChildren<QWidget*>(QStringLiteral("chip"), Qt::FindDirectChildrenOnly))
    if (!chip->isHidden()) out << chip;
  std::sort(out.begin(), out.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
  return out;
}

// Whether the whole chip lies inside what the strip shows.
bool inView(QScrollArea* strip, QWidget* chip) {
  const QRect shown(chip->mapTo(strip->viewport(), QPoint(0, 0)), chip->size());
  return strip->viewport()->rect().contains(shown);
}

void turnWheel(QScrollArea* strip, QPoint angle, QPoint pixels, int notches) {
  const QPointF at(strip->viewport()->width() / 2.0, strip->viewport()->height() / 2.0);
  for (int n = 0; n < notches; ++n) {
    QWheelEvent wheel(at, strip->viewport()->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(strip->viewport(), &wheel);
  }
}

}  // namespace

class ComposerAttachmentStripTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void chipsBeyondTheEdgeAreReachable_data() {
    QTest::addColumn<QPoint>("towardsStart");  // the wheel's angle delta per notch
    QTest::addColumn<QPoint>("pixels");        // a touchpad's pixel delta, or none
    QTest::newRow("mouse wheel turned up") << QPoint(0, 120) << QPoint();
    QTest::newRow("wheel tilted left") << QPoint(120, 0) << QPoint();
    QTest::newRow("touchpad swiped") << QPoint(0, 120) << QPoint(0, 40);
  }
  void chipsBeyondTheEdgeAreReachable() {
    QFETCH(QPoint, towardsStart);
    QFETCH(QPoint, pixels);
    test::TempHome home;
    AppViewModel vm(std::make_unique<AgentStore>());
    ComposerView composer(vm, false, {});
    composer.resize(620, 200);
    composer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&composer));
    auto* strip = composer.attachments()->findChild<QScrollArea*>();
    QVERIFY(strip);

    QList<AttachedFile> files{fileNamed(QStringLiteral("очень_длинное_имя_файла_с_кириллицей_для_проверки_полосы.txt")),
                              fileNamed(QStringLiteral("ملف_باسم_عربي_طويل_جدا_للاختبار_في_الشريط.json")),
                              fileNamed(QStringLiteral("日本語の非常に長いファイル名の例です_テスト用の名前.md"))};
    vm.chat().setAttachedFiles(files);
    QTRY_COMPARE(chips(strip).size(), 3);
    QTRY_VERIFY(inView(strip, chips(strip).last()));
    QVERIFY2(!inView(strip, chips(strip).first()), "the chips should not fit the strip for this check");

    turnWheel(strip, towardsStart, pixels, 40);
    QTRY_VERIFY(inView(strip, chips(strip).first()));
    QVERIFY(!inView(strip, chips(strip).last()));

    turnWheel(strip, -towardsStart, -pixels, 40);
    QTRY_VERIFY(inView(strip, chips(strip).last()));

    // A file attached later is shown at once, wherever the strip was turned.
    turnWheel(strip, towardsStart, pixels, 40);
    files << fileNamed(QStringLiteral("one_more_file_attached_after_scrolling_back.py"));
    vm.chat().setAttachedFiles(files);
    QTRY_COMPARE(chips(strip).size(), 4);
    QTRY_VERIFY(inView(strip, chips(strip).last()));
  }
};

QTEST_MAIN(ComposerAttachmentStripTest)
#include "tst_composer_attachment_strip.moc"
