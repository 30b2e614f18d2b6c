// The output tab's search goes to its hits: Enter or Down in the search
// field brings the next occurrence of the query in the selected task's
// output into view and marks it, Shift+Enter or Up the one before, round
// past either end; a hit in code is marked in its code card, opened when
// the hit lies below the lines a closed card shows.
#include "artifacts/code_text_view.h"
#include "artifacts/markdown_text_view.h"
#include "base/clock.h"
#include "agents/agent_store.h"
#include "orchestration/app_view_model.h"
#include "support/temp_home.h"
#include "ui/chat/output_logic.h"
#include "ui/chat/output_tab_view.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace korvantis;

namespace {

enum class Key { enter, shiftEnter, down, up };

// An output of many lines of prose around a code block; the query occurs
// four times, each written in a case of its own: in the prose near the
// start, in the prose a few screens down, on the tenth line of the code,
// and near the end.
QString outputWithHits() {
  QString out;
  const auto prose = [&out](int from, int to, int hitAt, const QString& hit) {
    for (int i = from; i < to; ++i)
      out += QStringLiteral("Строка %1 вывода, проверен модуль parser_%1%2.\n\n")
                 .arg(i)
                 .arg(i == hitAt ? QStringLiteral(" — ") + hit : QString());
  };
  prose(0, 40, 12, QStringLiteral("Искомое"));
  prose(40, 160, 130, QStringLiteral("ИСКОМОЕ"));
  out += QStringLiteral("```cpp\n");
  for (int i = 0; i < 14; ++i) out += i == 9 ? QStringLiteral("// искомое\n") : QStringLiteral("int v%1 = %1;\n").arg(i);
  out += QStringLiteral("```\n\n");
  prose(160, 260, 230, QStringLiteral("ИскомоЕ"));
  return out;
}

// A reply that ends in a code block of 41 lines, the query on its last:
// the hit lies in a closed code card of the last card in the tab's list.
QString outputEndingInCode() {
  QString out = QStringLiteral("Вот код:\n```python\n");
  for (int i = 1; i <= 40; ++i) out += QStringLiteral("value_%1 = compute(%1)\n").arg(i);
  return out + QStringLiteral("target = \"искомое\"\n```\nГотово.\n");
}

// A shown output tab over one finished task, selected, with the given
// output; the search open with the query typed.
struct SearchedTab {
  test::TempHome home;
  AppViewModel vm{std::make_unique<AgentStore>()};
  ManualClock clock;
  OutputSearchState search;
  OutputTabView tab{vm, false, search, clock};

  explicit SearchedTab(const QString& output = outputWithHits()) {
    LocalAgent by;
    by.id = by.name = by.binary = QStringLiteral("a");
    by.icon = QStringLiteral("cpu");
    vm.agentVM().setLocalAgents({by});
    TaskItem task;
    task.id = QUuid::createUuid();
    task.text = QStringLiteral("обзор");
    task.agent = by;
    task.state = TaskState::done;
    task.outputPreview = output;
    task.createdAt = QDateTime::currentDateTimeUtc();
    vm.setTaskQueue({task});
    vm.setSelectedTaskID(task.id);
    tab.resize(900, 500);
    tab.show();
    search.setOpen(true);
    search.setText(QStringLiteral("искомое"));
    settle();
  }

  void settle() {
    for (int i = 0; i < 4; ++i) {
      clock.advance(50);
      QCoreApplication::processEvents();
    }
  }

  QWidget* viewport() const { return tab.findChild<QScrollArea*>()->viewport(); }

  // The marked characters as shown, wherever they are marked, and whether
  // each mark lies inside the view.
  struct Mark {
    QString text;
    bool inView = false;
  };
  QList<Mark> marks() const {
    QList<Mark> found;
    const QRect view = viewport()->rect();
    for (MarkdownTextView* prose : tab.findChildren<MarkdownTextView*>()) {
      const QString marked = prose->markedText();
      if (marked.isEmpty()) continue;
      const int y = prose->mapTo(viewport(), QPoint(0, 0)).y() + int(prose->markTop());
      found.append({marked, prose->isVisible() && y >= view.top() && y < view.bottom()});
    }
    for (CodeTextView* code : tab.findChildren<CodeTextView*>()) {
      const QList<QTextEdit::ExtraSelection> selections = code->extraSelections();
      if (selections.isEmpty()) continue;
      const QRect at = code->cursorRect(selections.first().cursor).translated(code->viewport()->mapTo(viewport(), QPoint(0, 0)));
      found.append({selections.first().cursor.selectedText(), code->isVisible() && view.contains(at.center())});
    }
    return found;
  }
};

}  // namespace

class OutputSearchHitsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void eachStepMarksItsHitInView_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<QList<Key>>("keys");
    QTest::addColumn<QStringList>("marked");  // after each key
    const QString hits = outputWithHits();
    QTest::newRow("Enter, Enter: the first hit, then the next a few screens down")
        << hits << QList<Key>{Key::enter, Key::enter} << QStringList{"Искомое", "ИСКОМОЕ"};
    QTest::newRow("Down to the hit in code below the lines of a closed card")
        << hits << QList<Key>{Key::down, Key::down, Key::down} << QStringList{"Искомое", "ИСКОМОЕ", "искомое"};
    QTest::newRow("round past the last hit to the first")
        << hits << QList<Key>{Key::enter, Key::enter, Key::enter, Key::enter, Key::enter}
        << QStringList{"Искомое", "ИСКОМОЕ", "искомое", "ИскомоЕ", "Искомое"};
    QTest::newRow("Shift+Enter from the start: the last hit, then the one before")
        << hits << QList<Key>{Key::shiftEnter, Key::shiftEnter} << QStringList{"ИскомоЕ", "искомое"};
    QTest::newRow("Up goes back")
        << hits << QList<Key>{Key::enter, Key::enter, Key::up} << QStringList{"Искомое", "ИСКОМОЕ", "Искомое"};
    QTest::newRow("the first Enter opens a closed code card at the end of the list and shows its last line")
        << outputEndingInCode() << QList<Key>{Key::enter, Key::enter} << QStringList{"искомое", "искомое"};
  }

  void eachStepMarksItsHitInView() {
    QFETCH(QString, output);
    QFETCH(QList<Key>, keys);
    QFETCH(QStringList, marked);
    SearchedTab shown(output);
    QVERIFY(QTest::qWaitForWindowExposed(&shown.tab));
    shown.settle();  // the code cards painted are built, as a user finds them
    const int hitCount = int(output.count(QStringLiteral("искомое"), Qt::CaseInsensitive));
    QCOMPARE(shown.tab.searchBar()->countText(), QStringLiteral("%1 совп.").arg(hitCount));
    QScrollBar* bar = shown.tab.verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());  // the tab stands at its bottom
    QLineEdit* field = shown.tab.searchBar()->field();
    for (int i = 0; i < keys.size(); ++i) {
      switch (keys[i]) {
        case Key::enter: QTest::keyClick(field, Qt::Key_Return); break;
        case Key::shiftEnter: QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier); break;
        case Key::down: QTest::keyClick(field, Qt::Key_Down); break;
        case Key::up: QTest::keyClick(field, Qt::Key_Up); break;
      }
      shown.settle();
      const QList<SearchedTab::Mark> marks = shown.marks();
      QCOMPARE(marks.size(), 1);
      QCOMPARE(marks.first().text, marked[i]);
      QVERIFY2(marks.first().inView, qPrintable(QStringLiteral("step %1: the view at %2 of %3").arg(i).arg(bar->value()).arg(bar->maximum())));
      // The query stays in the field, which keeps the keys.
      QCOMPARE(field->text(), QStringLiteral("искомое"));
      QCOMPARE(QApplication::focusWidget(), field);
    }
    // A new query starts from the first hit again; closing the search
    // leaves nothing marked.
    shown.search.setText(QStringLiteral("ИСКОМОЕ"));
    QTest::keyClick(field, Qt::Key_Return);
    shown.settle();
    QCOMPARE(shown.marks().size(), 1);
    const QString first = QStringLiteral("искомое");
    QCOMPARE(shown.marks().first().text, output.mid(output.indexOf(first, 0, Qt::CaseInsensitive), first.size()));
    shown.search.setOpen(false);
    QVERIFY(shown.marks().isEmpty());
  }
};

QTEST_MAIN(OutputSearchHitsTest)
#include "tst_output_search_hits.moc"
