// The column the long lists are shown in: widgets only near sight, widgets
// with state of their own kept for when their row comes back, others reused
// or given back to their owner, and the end of a long column reachable.
#include "ui/common/lazy_column.h"

#include <QPointer>
#include <QScrollBar>
#include <QtTest>

using namespace korvantis;

namespace {

constexpr int kRowHeight = 40;

class Card : public QWidget {
 public:
  Card(int row, QWidget* parent) : QWidget(parent), row(row) { setFixedHeight(kRowHeight); }
  int row;
  bool holdsState = false;
};

QStringList keysOf(int count) {
  QStringList keys;
  for (int i = 0; i < count; ++i) keys << QStringLiteral("row-%1").arg(i);
  return keys;
}

bool inSight(QWidget* widget, LazyColumn& column) {
  return widget && widget->isVisible() &&
         QRect(widget->mapTo(column.viewport(), QPoint(0, 0)), widget->size()).intersects(column.viewport()->rect());
}

void letDeletesHappen() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

}  // namespace

class TestLazyColumn : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Cards made by the column (the History and Artifacts way): a card with
  // state is the same widget when scrolled back to; the others are reused,
  // so scrolling through a thousand rows makes few; the thumb dragged to
  // the bottom shows the last row; a kept card goes with its row.
  void keptCardsComeBackAndTheOthersAreReused() {
    int reused = 0;
    LazyColumn::Source source;
    source.make = [](int row, QWidget* parent) { return new Card(row, parent); };
    source.update = [](QWidget* widget, int row) { static_cast<Card*>(widget)->row = row; };
    source.keep = [](QWidget* widget) { return static_cast<Card*>(widget)->holdsState; };
    source.reuse = [&reused](QWidget* widget, int row) {
      static_cast<Card*>(widget)->row = row;
      ++reused;
    };
    LazyColumn column(std::move(source), QMargins(14, 14, 14, 14), 10);
    column.resize(400, 300);
    column.show();
    QVERIFY(QTest::qWaitForWindowExposed(&column));
    const QStringList keys = keysOf(1000);
    column.setRows(keys);
    column.place();

    // Unmeasured rows count as tall as the measured ones.
    QCOMPARE(column.contentHeight(), qint64(14 + 1000 * kRowHeight + 999 * 10 + 14));
    auto* second = static_cast<Card*>(column.widgetFor(keys.at(2)));
    QVERIFY(inSight(second, column));
    second->holdsState = true;
    const QPointer<QWidget> kept = second;

    QScrollBar* bar = column.verticalScrollBar();
    for (int step = 1; step <= 20; ++step) {
      bar->setValue(bar->maximum() * step / 20);
      column.place();
    }
    QVERIFY2(column.madeCount() < 40, qPrintable(QString::number(column.madeCount())));
    QVERIFY2(reused > 200, qPrintable(QString::number(reused)));
    QVERIFY(column.builtCount() < 40);
    auto* last = static_cast<Card*>(column.widgetFor(keys.last()));
    QVERIFY(inSight(last, column));
    QCOMPARE(last->row, 999);
    QCOMPARE(column.widgetFor(keys.at(2)), kept.data());
    QVERIFY(!kept->isVisible());

    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    column.place();
    QCOMPARE(column.widgetFor(keys.at(2)), kept.data());
    QVERIFY(inSight(kept, column));

    // Rows in another order: each card shows its row's new place.
    QStringList reversed(keys.crbegin(), keys.crend());
    column.setRows(reversed);
    column.place();
    for (QWidget* widget : column.builtWidgets())
      QCOMPARE(column.widgetFor(reversed.at(static_cast<Card*>(widget)->row)), widget);
    QCOMPARE(static_cast<Card*>(kept.data())->row, 997);

    QStringList without = keys;
    without.removeAt(2);
    column.setRows(without);
    letDeletesHappen();
    QVERIFY(!kept);
  }

  // A run of rows comes or goes (a reply's artifacts arriving, its task
  // leaving), or gives way to another (a reply's streamed artifacts to the
  // stored ones, a row moved up): the rows around keep their widgets, which
  // show their rows' new places; the view stays on the row at its top, at
  // the same place, or at the column's end; the column is as tall as its
  // rows.
  void aRunOfRowsComesOrGoes_data() {
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("count");  // below 0: rows taken away
    QTest::addColumn<int>("replaced");  // rows from `at` the new ones take the place of
    QTest::addColumn<bool>("moved");  // the run's last row moved to its top, instead of new rows
    QTest::addColumn<int>("viewAt");  // the row at the view's top; -1: the column's end
    QTest::newRow("added above the view") << 1 << 300 << 0 << false << 500;
    QTest::newRow("added just above the view") << 500 << 40 << 0 << false << 500;
    QTest::newRow("added below the first row, the view at the top") << 1 << 300 << 0 << false << 0;
    QTest::newRow("added below the view") << 600 << 300 << 0 << false << 500;
    QTest::newRow("added at the end, the view there") << 1000 << 300 << 0 << false << -1;
    QTest::newRow("added at the top, the view at the end") << 0 << 300 << 0 << false << -1;
    QTest::newRow("taken away above the view") << 1 << -300 << 0 << false << 500;
    QTest::newRow("taken away below the view") << 600 << -300 << 0 << false << 500;
    QTest::newRow("taken away at the end, the view there") << 700 << -300 << 0 << false << -1;
    QTest::newRow("replaced above the view") << 1 << 300 << 300 << false << 500;
    QTest::newRow("replaced by more above the view") << 1 << 400 << 300 << false << 500;
    QTest::newRow("replaced by fewer above the view") << 1 << 100 << 300 << false << 500;
    QTest::newRow("replaced below the first row, the view at the top") << 1 << 300 << 300 << false << 0;
    QTest::newRow("replaced below the view") << 600 << 100 << 300 << false << 500;
    QTest::newRow("replaced at the end, the view there") << 700 << 300 << 300 << false << -1;
    QTest::newRow("the row at the view's top moved up") << 300 << 201 << 201 << true << 500;
    QTest::newRow("a row below the view moved above it") << 1 << 700 << 700 << true << 500;
  }
  void aRunOfRowsComesOrGoes() {
    QFETCH(int, at);
    QFETCH(int, count);
    QFETCH(int, replaced);
    QFETCH(bool, moved);
    QFETCH(int, viewAt);
    LazyColumn::Source source;
    source.make = [](int row, QWidget* parent) { return new Card(row, parent); };
    source.update = [](QWidget* widget, int row) { static_cast<Card*>(widget)->row = row; };
    source.reuse = [](QWidget* widget, int row) { static_cast<Card*>(widget)->row = row; };
    LazyColumn column(std::move(source), QMargins(14, 14, 14, 14), 10);
    column.resize(400, 300);
    column.show();
    QVERIFY(QTest::qWaitForWindowExposed(&column));
    QStringList keys = keysOf(1000);
    column.setRows(keys);
    column.place();
    const qint64 end = column.contentHeight() - column.viewport()->height();
    column.scrollTo(viewAt < 0 ? end : 14 + viewAt * qint64(kRowHeight + 10) + 7);
    const LazyColumn::Place before = column.shownPlace();
    QHash<QString, QWidget*> shown;
    for (QWidget* widget : column.rowWidgets()) shown.insert(keys.at(static_cast<Card*>(widget)->row), widget);

    QStringList added;
    if (moved) added << keys.at(at + replaced - 1) << keys.mid(at, replaced - 1);
    else
      for (int i = 0; i < count; ++i) added << QStringLiteral("new-%1").arg(i);
    if (replaced > 0) {
      QVERIFY(column.replaceRows(at, replaced, added));
      keys.remove(at, replaced);
      for (int i = 0; i < count; ++i) keys.insert(at + i, added.at(i));
    } else if (count > 0) {
      QVERIFY(column.insertRows(at, added));
      for (int i = 0; i < count; ++i) keys.insert(at + i, added.at(i));
    } else {
      QVERIFY(column.removeRows(at, -count));
      keys.remove(at, -count);
    }
    column.place();
    QCOMPARE(column.keys(), keys);
    QCOMPARE(column.rowCount(), keys.size());
    for (int i : {0, at - 1, at, at + std::max(count, 0), int(keys.size()) - 1})
      if (i >= 0 && i < keys.size()) QCOMPARE(column.indexOf(keys.at(i)), i);
    // Every row measures as tall as the rows shown.
    const qint64 n = keys.size();
    QCOMPARE(column.contentHeight(), 14 + n * kRowHeight + (n - 1) * 10 + 14);
    if (viewAt < 0) {
      QVERIFY(column.followsEnd());
      QCOMPARE(column.scrollTop(), column.contentHeight() - column.viewport()->height());
      QVERIFY(inSight(column.widgetFor(keys.last()), column));
    } else {
      QCOMPARE(column.shownPlace(), before);
      if (at <= viewAt && count > 0 && !moved) QVERIFY(!inSight(column.widgetFor(added.first()), column));
      if (viewAt == 0) QVERIFY(inSight(column.widgetFor(added.first()), column));
    }
    for (QWidget* widget : column.rowWidgets()) {
      const int row = static_cast<Card*>(widget)->row;
      QCOMPARE(column.rowWidget(row), widget);
      // A row that stays in sight keeps its widget.
      const QString key = keys.at(row);
      if (shown.contains(key)) QCOMPARE(widget, shown.value(key));
    }
  }

  // A run that would hold a key twice, or lie outside the rows, changes
  // nothing.
  void aRunThatDoesNotFitIsRefused() {
    LazyColumn column(LazyColumn::Source{}, QMargins(), 0);
    const QStringList keys = keysOf(10);
    column.setRows(keys);
    QVERIFY(!column.insertRows(3, {QStringLiteral("new"), keys.at(5)}));
    QVERIFY(!column.insertRows(3, {QStringLiteral("new"), QStringLiteral("new")}));
    QVERIFY(!column.insertRows(11, {QStringLiteral("new")}));
    QVERIFY(!column.removeRows(8, 3));
    QVERIFY(!column.removeRows(-1, 1));
    // A key of a row outside the run replaced.
    QVERIFY(!column.replaceRows(3, 2, {keys.at(3), keys.at(6)}));
    QVERIFY(!column.replaceRows(3, 2, {QStringLiteral("new"), QStringLiteral("new")}));
    QVERIFY(!column.replaceRows(9, 2, {QStringLiteral("new")}));
    QCOMPARE(column.keys(), keys);
    QCOMPARE(column.indexOf(keys.at(9)), 9);
    QCOMPARE(column.indexOf(QStringLiteral("new")), -1);
  }

  // Widgets the owner holds (the chat's way): the column gives each back
  // with its key when it goes far out of sight, and asks for it again
  // when it comes back.
  void anOwnersWidgetsAreGivenBack() {
    QHash<QString, QWidget*> owned;
    QStringList givenBack;
    QStringList keys = keysOf(300);
    LazyColumn* column = nullptr;
    LazyColumn::Source source;
    source.make = [&](int row, QWidget* parent) {
      QWidget*& widget = owned[keys.at(row)];
      if (!widget) widget = new Card(row, parent);
      return widget;
    };
    source.release = [&](const QString& key, QWidget* widget) {
      QCOMPARE(owned.value(key), widget);
      QVERIFY(!widget->isVisible());
      givenBack << key;
    };
    LazyColumn list(std::move(source), QMargins(14, 14, 14, 14), 8);
    column = &list;
    list.setReach(0);
    list.resize(400, 300);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    list.setRows(keys);
    list.place();
    QWidget* first = list.widgetFor(keys.first());
    QVERIFY(inSight(first, *column));

    list.scrollTo(list.contentHeight());
    list.place();
    QVERIFY(givenBack.contains(keys.first()));
    QVERIFY(!list.widgetFor(keys.first()));
    QVERIFY(inSight(list.widgetFor(keys.last()), *column));

    list.scrollTo(0);
    list.place();
    QCOMPARE(list.widgetFor(keys.first()), first);
    QVERIFY(inSight(first, *column));
    QVERIFY(!owned.isEmpty());
    qDeleteAll(owned);
  }

  // A column taller than the scroll bar counts in pixels (2^30), of rows
  // estimated far taller than they turn out: the thumb dragged to a row
  // (the bar's step that holds the row's top, which begins above it) shows
  // that row at the view's top once it and the rows around are measured,
  // wherever the row is.
  void aDragPastTheBarsPixelsLandsOnTheRowItPointsAt_data() {
    QTest::addColumn<int>("target");
    QTest::newRow("a row in the first third") << 300;
    QTest::newRow("a row in the middle") << 1001;
    QTest::newRow("a row near the end") << 1990;
  }
  void aDragPastTheBarsPixelsLandsOnTheRowItPointsAt() {
    QFETCH(int, target);
    constexpr qint64 kEstimate = 1000003;  // a row's estimate; each is measured kRowHeight
    constexpr int kRows = 2000;
    constexpr int kInset = 14, kSpacing = 10;
    LazyColumn::Source source;
    source.make = [](int row, QWidget* parent) { return new Card(row, parent); };
    source.estimate = [](int, int) { return kEstimate; };
    LazyColumn column(std::move(source), QMargins(kInset, kInset, kInset, kInset), kSpacing);
    column.resize(400, 300);
    column.show();
    QVERIFY(QTest::qWaitForWindowExposed(&column));
    column.setRows(keysOf(kRows));
    column.place();
    QVERIFY(column.barUnit() > 1);
    // The rows shown at the top so far are measured, the others estimated.
    int measured = 0;
    while (column.rowWidget(measured)) ++measured;
    QVERIFY(measured > 0 && measured < 30);
    const auto topOf = [&](int row) {
      return kInset + measured * qint64(kRowHeight + kSpacing) + (row - measured) * (kEstimate + kSpacing);
    };
    // A row whose top falls inside a step of the bar, not at its start.
    while (topOf(target) % column.barUnit() == 0) ++target;
    const qint64 rowTop = topOf(target);

    QScrollBar* bar = column.verticalScrollBar();
    bar->setSliderDown(true);
    bar->setValue(int(rowTop / column.barUnit()));
    bar->setSliderDown(false);
    column.place();
    QCoreApplication::processEvents();
    auto* top = dynamic_cast<Card*>(column.viewport()->childAt(50, 1));
    QVERIFY2(top, "no row at the view's top");
    QCOMPARE(top->row, target);
  }
};

QTEST_MAIN(TestLazyColumn)
#include "tst_lazy_column.moc"
