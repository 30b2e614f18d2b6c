// The artifacts tab over a long reply's artifacts: it builds cards only for
// the rows in and near sight, and the rows in sight show the right
// artifacts after a scroll, a filter switch, a pin and new artifacts. Its
// scroll bar spans the whole list: a drag to the bottom, End or Ctrl+End
// show the last artifact, Home and Ctrl+Home the first, whatever the filter.
// New artifacts, and a task's leaving, leave the view where it was.
#include "artifacts/artifact_card.h"
#include "artifacts/artifacts_tab_view.h"
#include "artifacts/diff_card_view.h"
#include "orchestration/app_view_model.h"
#include "support/artifact_centre_stand_in.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cmath>

using namespace korvantis;

namespace {

constexpr int kArtifacts = 20000;
// Cards a 700-pixel high list may hold: those in sight and some around.
constexpr int kMostCards = 60;

TaskArtifact artifact(int n) {
  static const ArtifactKind kinds[] = {ArtifactKind::command, ArtifactKind::log, ArtifactKind::note,
                                       ArtifactKind::file, ArtifactKind::diff};
  TaskArtifact a;
  a.id = QUuid::createUuid();
  a.kind = kinds[n % 5];
  a.title = QStringLiteral("Артефакт №%1 — очень длинный заголовок сборки 🚀 с кириллицей и日本語 & <b>").arg(n);
  a.content = a.kind == ArtifactKind::diff
                  ? QStringLiteral("--- a/f%1.txt\n+++ b/f%1.txt\n@@ -1 +1 @@\n-старый\n+новый %1\n").arg(n)
                  : QStringLiteral("make target_%1\nстрока 2\nline 3").arg(n);
  a.createdAt = QDateTime(QDate(2026, 1, 1), QTime(10, 0), Qt::UTC);
  return a;
}

using Centre = test::ArtifactCentreStandIn;

// The artifact a row's card shows.
TaskArtifact shownArtifact(QWidget* row) {
  if (auto* card = row->findChild<ArtifactCard*>()) return card->artifact();
  if (auto* diff = row->findChild<DiffCardView*>()) return diff->model().artifact();
  return {};
}

// The list's scroll area (the chips scroll sideways only).
QAbstractScrollArea* listArea(QWidget* view) {
  for (auto* area : view->findChildren<QAbstractScrollArea*>())
    if (area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn) return area;
  return nullptr;
}

// Moves the list to `fraction` of its range, as a drag of the scroll bar
// does; `settle`: again until the range settles (rows measured on the way
// change it), as a user drags again to reach the end.
void scrollTo(QWidget* view, double fraction, bool settle = false) {
  QScrollBar* bar = listArea(view)->verticalScrollBar();
  for (int i = 0; i < 20; ++i) {
    bar->setValue(int(bar->maximum() * fraction));
    QApplication::processEvents();
    if (!settle || bar->value() == int(bar->maximum() * fraction)) break;
  }
}

// The rows visible in the list's viewport, top to bottom.
QList<QWidget*> rowsInSight(ArtifactsTabView& view) {
  QWidget* viewport = listArea(&view)->viewport();
  QList<QWidget*> seen;
  for (QWidget* row : view.rows()) {
    if (!row->isVisible()) continue;
    const QRect r(row->mapTo(viewport, QPoint(0, 0)), row->size());
    if (r.intersects(viewport->rect())) seen << row;
  }
  std::sort(seen.begin(), seen.end(), [viewport](QWidget* a, QWidget* b) {
    return a->mapTo(viewport, QPoint(0, 0)).y() < b->mapTo(viewport, QPoint(0, 0)).y();
  });
  return seen;
}

// The artifact a row in sight shows, by its place in the list.
qsizetype placeOf(ArtifactsTabView& view, const QList<TaskArtifact>& expected, bool last) {
  const QList<QWidget*> seen = rowsInSight(view);
  return seen.isEmpty() ? -1 : expected.indexOf(shownArtifact(last ? seen.last() : seen.first()));
}

// The tab over kArtifacts artifacts, shown.
struct FullTab {
  Centre centre = filled();
  ArtifactsTabView view{centre.source()};
  FullTab() {
    view.resize(900, 700);
    view.show();
  }
  static Centre filled() {
    Centre centre;
    centre.artifacts.reserve(kArtifacts);
    for (int i = 0; i < kArtifacts; ++i) centre.artifacts << artifact(i);
    return centre;
  }
};

int cardCount(QWidget* view) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return int(view->findChildren<ArtifactCard*>().size() + view->findChildren<DiffCardView*>().size());
}

}  // namespace

class ArtifactCenterViewTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void buildsOnlyTheRowsNearSight_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("filter");
    // Where the rows in sight start in the list (-1: at its end; -2: neither
    // at its start nor at its end).
    QTest::addColumn<int>("first");
    QTest::newRow("opened") << "open" << int(ArtifactCenterFilter::all) << 0;
    QTest::newRow("scrolled to the middle") << "middle" << int(ArtifactCenterFilter::all) << -2;
    QTest::newRow("scrolled to the end") << "end" << int(ArtifactCenterFilter::all) << -1;
    QTest::newRow("switched to the commands") << "filter" << int(ArtifactCenterFilter::command) << 0;
    QTest::newRow("an artifact far down pinned") << "pin" << int(ArtifactCenterFilter::all) << 0;
    QTest::newRow("a new task's artifacts arrived") << "new" << int(ArtifactCenterFilter::all) << 0;
  }
  void buildsOnlyTheRowsNearSight() {
    QFETCH(QString, step);
    QFETCH(int, filter);
    QFETCH(int, first);
    FullTab tab;
    Centre& centre = tab.centre;
    ArtifactsTabView& view = tab.view;
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    std::optional<TaskArtifact> pinned;
    if (step == QLatin1String("middle")) scrollTo(&view, 0.5);
    if (step == QLatin1String("end")) scrollTo(&view, 1.0, true);
    if (step == QLatin1String("filter")) view.chips().at(filter)->click();
    if (step == QLatin1String("pin")) {
      scrollTo(&view, 0.6);
      QTRY_VERIFY(!rowsInSight(view).isEmpty() &&
                  !(shownArtifact(rowsInSight(view).first()) == centre.artifacts.first()));
      const QList<QWidget*> seen = rowsInSight(view);
      pinned = shownArtifact(seen.last());
      seen.last()->findChild<QToolButton*>(QStringLiteral("pinButton"))->click();
      scrollTo(&view, 0);
    }
    if (step == QLatin1String("new")) {
      QList<TaskArtifact> arrived;
      for (int i = 0; i < 50; ++i) arrived << artifact(kArtifacts + i);
      centre.artifacts = arrived + centre.artifacts;
      view.refresh();
    }
    QApplication::processEvents();

    // The rows in sight are a run of the list, in its order, once the list
    // has placed them.
    const QList<TaskArtifact> expected = centre.items(ArtifactCenterFilter(filter));
    const auto aRun = [&] {
      const QList<QWidget*> seen = rowsInSight(view);
      const qsizetype at = seen.isEmpty() ? -1 : expected.indexOf(shownArtifact(seen.first()));
      if (seen.size() < 3 || at < 0 || at + seen.size() > expected.size()) return false;
      for (qsizetype i = 0; i < seen.size(); ++i)
        if (!(shownArtifact(seen.at(i)) == expected.at(at + i))) return false;
      return true;
    };
    QTRY_VERIFY(aRun());
    QVERIFY2(cardCount(&view) <= kMostCards, qPrintable(QString::number(cardCount(&view))));
    const QList<QWidget*> seen = rowsInSight(view);
    const qsizetype at = expected.indexOf(shownArtifact(seen.first()));
    if (first >= 0) QCOMPARE(at, qsizetype(first));
    if (first == -1) QCOMPARE(at + seen.size(), expected.size());
    if (first == -2) QVERIFY(at > 0 && at + seen.size() < expected.size());
    if (pinned) {
      QCOMPARE(shownArtifact(seen.first()), *pinned);
      QCOMPARE(seen.first()->findChild<QToolButton*>(QStringLiteral("pinButton"))->property("symbol").toString(),
               QStringLiteral("pin.fill"));
    }
  }

  void scrollBarSpansTheList_data() {
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("how");
    QTest::newRow("thumb dragged to the bottom") << int(ArtifactCenterFilter::all) << "drag";
    QTest::newRow("End after a click in the list") << int(ArtifactCenterFilter::all) << "End";
    QTest::newRow("Ctrl+End after a click in the list") << int(ArtifactCenterFilter::all) << "Ctrl+End";
    QTest::newRow("commands: thumb dragged to the bottom") << int(ArtifactCenterFilter::command) << "drag";
    QTest::newRow("diffs: End after a click in the list") << int(ArtifactCenterFilter::diff) << "End";
  }
  void scrollBarSpansTheList() {
    QFETCH(int, filter);
    QFETCH(QString, how);
    FullTab tab;
    Centre& centre = tab.centre;
    ArtifactsTabView& view = tab.view;
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    if (filter != int(ArtifactCenterFilter::all)) view.chips().at(filter)->click();
    const QList<TaskArtifact> expected = centre.items(ArtifactCenterFilter(filter));
    QTRY_COMPARE(placeOf(view, expected, false), 0);
    QScrollBar* bar = listArea(&view)->verticalScrollBar();

    // Once, as a user does: the thumb let go at the bottom, or one key.
    const bool keys = how != QLatin1String("drag");
    const Qt::KeyboardModifiers ctrl = how.startsWith(QLatin1String("Ctrl")) ? Qt::ControlModifier : Qt::NoModifier;
    if (keys) {
      QLabel* text = rowsInSight(view).first()->findChild<QLabel*>(QStringLiteral("artifactContent"));
      QWidget* clicked = text ? static_cast<QWidget*>(text) : rowsInSight(view).first();
      QTest::mouseClick(clicked, Qt::LeftButton, {}, QPoint(5, 5));
      QTRY_VERIFY(QApplication::focusWidget());
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, ctrl);
    } else {
      bar->setSliderDown(true);
      bar->setSliderPosition(bar->maximum());
      QApplication::processEvents();
      bar->setSliderDown(false);
    }
    QTRY_COMPARE(placeOf(view, expected, true), expected.size() - 1);
    QTRY_COMPARE(bar->value(), bar->maximum());
    QApplication::processEvents();
    QCOMPARE(placeOf(view, expected, true), expected.size() - 1);
    QCOMPARE(bar->value(), bar->maximum());

    // Page Up moves a page back; Home goes to the top.
    if (keys) {
      const qsizetype lastFirst = placeOf(view, expected, false);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp);
      QTRY_VERIFY(placeOf(view, expected, false) < lastFirst);
      QVERIFY(placeOf(view, expected, false) > expected.size() - 40);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home, ctrl);
    } else {
      bar->setSliderDown(true);
      bar->setSliderPosition(0);
      QApplication::processEvents();
      bar->setSliderDown(false);
    }
    QTRY_COMPARE(placeOf(view, expected, false), 0);
    QCOMPARE(bar->value(), 0);
  }

  // A reply's artifacts arrive (newest first, after the pinned ones) or its
  // task leaves with its artifacts, in a long list: the view keeps its
  // place. At the top it shows the newest cards; in the middle the card at
  // the top stays where it was; at the end it stays at the end. The cards
  // that stay in sight are the same widgets.
  void keepsItsPlaceAsArtifactsComeAndGo_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("change");
    // "replaced": a reply's streamed artifacts give way to the same ones
    // stored under new ids when it ends; "moved": an artifact repeated by a
    // new reply goes to the top under the new one's id.
    for (const char* where : {"top", "middle", "end"})
      for (const char* change : {"arrive", "arrive after a pin", "leave", "replaced", "moved"})
        QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(where, change))) << where << change;
    QTest::newRow("in the reply, replaced") << QStringLiteral("in the reply") << QStringLiteral("replaced");
  }
  void keepsItsPlaceAsArtifactsComeAndGo() {
    QFETCH(QString, where);
    QFETCH(QString, change);
    constexpr int kReply = 5000;
    FullTab tab;
    Centre& centre = tab.centre;
    ArtifactsTabView& view = tab.view;
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    if (change == QLatin1String("arrive after a pin")) {
      centre.pins.insert(AppViewModel::artifactKey(centre.artifacts.at(kArtifacts / 2)));
      view.refresh();
    }
    // The reply that leaves came in with the rest.
    QList<TaskArtifact> reply;
    for (int i = 0; i < kReply; ++i) reply << artifact(kArtifacts + i);
    if (change == QLatin1String("leave") || change == QLatin1String("replaced")) {
      centre.artifacts = reply + centre.artifacts;
      view.refresh();
    }
    QApplication::processEvents();
    QList<TaskArtifact> expected = centre.items(ArtifactCenterFilter::all);
    QTRY_COMPARE(placeOf(view, expected, false), 0);
    QScrollBar* bar = listArea(&view)->verticalScrollBar();
    if (where == QLatin1String("middle")) scrollTo(&view, 0.5);
    if (where == QLatin1String("end")) scrollTo(&view, 1.0, true);
    if (where == QLatin1String("in the reply")) scrollTo(&view, 0.1);
    QTRY_VERIFY(!rowsInSight(view).isEmpty());
    QApplication::processEvents();
    QWidget* viewport = listArea(&view)->viewport();
    QWidget* topCard = rowsInSight(view).first();
    const TaskArtifact topArtifact = shownArtifact(topCard);
    const int topY = topCard->mapTo(viewport, QPoint(0, 0)).y();

    TaskArtifact newest = reply.first();
    if (change == QLatin1String("leave")) {
      centre.artifacts.remove(0, kReply);
    } else if (change == QLatin1String("replaced")) {
      for (qsizetype i = 0; i < kReply; ++i) centre.artifacts[i].id = QUuid::createUuid();
      newest = centre.artifacts.first();
    } else if (change == QLatin1String("moved")) {
      newest = centre.artifacts.takeAt(kArtifacts * 3 / 4);
      newest.id = QUuid::createUuid();
      centre.artifacts.prepend(newest);
    } else {
      centre.artifacts = reply + centre.artifacts;
    }
    view.refresh();
    QApplication::processEvents();
    expected = centre.items(ArtifactCenterFilter::all);
    QCOMPARE(view.items(), expected);
    const QList<QWidget*> seen = rowsInSight(view);
    QVERIFY(seen.size() >= 3);
    const qsizetype at = expected.indexOf(shownArtifact(seen.first()));
    QVERIFY(at >= 0 && at + seen.size() <= expected.size());
    for (qsizetype i = 0; i < seen.size(); ++i) QCOMPARE(shownArtifact(seen.at(i)), expected.at(at + i));
    if (where == QLatin1String("top")) {
      QCOMPARE(at, 0);
      // The newest cards in sight, below the pinned one.
      if (change != QLatin1String("leave"))
        QCOMPARE(shownArtifact(seen.at(centre.pins.isEmpty() ? 0 : 1)), newest);
    } else if (where == QLatin1String("middle")) {
      QCOMPARE(seen.first(), topCard);
      QCOMPARE(shownArtifact(seen.first()), topArtifact);
      QCOMPARE(seen.first()->mapTo(viewport, QPoint(0, 0)).y(), topY);
    } else if (where == QLatin1String("in the reply")) {
      // The stored copy of the card at the top, at the same place.
      TaskArtifact stored = topArtifact;
      stored.id = expected.at(at).id;
      QCOMPARE(shownArtifact(seen.first()), stored);
      QVERIFY(stored.id != topArtifact.id);
      QCOMPARE(seen.first()->mapTo(viewport, QPoint(0, 0)).y(), topY);
    } else {
      QCOMPARE(at + seen.size(), expected.size());
      QCOMPARE(bar->value(), bar->maximum());
    }
  }

  // The thumb's place says where the view is in the list, and stays where
  // it was let go while the rows around are measured.
  void thumbSaysWhereTheViewIs_data() {
    QTest::addColumn<double>("fraction");
    QTest::newRow("a quarter") << 0.25;
    QTest::newRow("the middle") << 0.5;
    QTest::newRow("near the end") << 0.9;
  }
  void thumbSaysWhereTheViewIs() {
    QFETCH(double, fraction);
    FullTab tab;
    Centre& centre = tab.centre;
    ArtifactsTabView& view = tab.view;
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QList<TaskArtifact> expected = centre.items(ArtifactCenterFilter::all);
    QScrollBar* bar = listArea(&view)->verticalScrollBar();
    bar->setSliderDown(true);
    bar->setSliderPosition(int(bar->maximum() * fraction));
    QApplication::processEvents();
    bar->setSliderDown(false);
    QTRY_VERIFY(placeOf(view, expected, false) > 0);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    const double thumb = double(bar->value()) / bar->maximum();
    const double place = double(placeOf(view, expected, false)) / expected.size();
    QVERIFY2(std::abs(thumb - fraction) < 0.02, qPrintable(QString::number(thumb)));
    QVERIFY2(std::abs(place - fraction) < 0.05, qPrintable(QString::number(place)));
  }
};

QTEST_MAIN(ArtifactCenterViewTest)
#include "tst_artifact_center_view.moc"
