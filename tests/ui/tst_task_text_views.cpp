// The views that show a line or two of a task's text (the output tab's
// prompt banner, the sidebar's task row, a collapsed history card) hold the
// head of a long pasted task, not all of it: a label that held megabytes
// would lay them out at every layout.
#include "artifacts/history_card.h"
#include "base/text_head.h"
#include "model/chat_view_model.h"
#include "orchestration/app_view_model.h"
#include "support/temp_home.h"
#include "ui/chat/output_logic.h"
#include "ui/chat/output_tab_view.h"
#include "ui/window/mini_task_row.h"

#include <QApplication>
#include <QTest>

using namespace korvantis;

namespace {

enum class Place { banner, taskRow, historyCard };

// A task pasted from a long document, of at least `characters`: many lines,
// or one line of them all.
QString pastedTask(qsizetype characters, bool lines) {
  const QChar end = lines ? QLatin1Char('\n') : QLatin1Char(' ');
  QString text = QStringLiteral("Первая строка задачи 🚀 first line") + end + QStringLiteral("Second line of the task") + end;
  for (int i = 0; text.size() < characters; ++i)
    text += QStringLiteral("Пункт %1: проверь модуль parser_%1 и исправь ошибки 🙂").arg(i) + end;
  return text + QStringLiteral("The last line");
}

// What the place holds of a task whose text is `text`, while it runs.
QString heldText(Place place, const QString& text) {
  if (place == Place::historyCard) {
    TaskItem task;
    task.id = QUuid::createUuid();
    task.text = text;
    task.state = TaskState::done;
    HistoryCard card(task, {}, {}, AppLanguage::ru);
    card.resize(600, 120);
    card.show();
    return card.taskText()->text();
  }
  if (place == Place::taskRow) {
    MiniTaskRow row;
    TaskItem task;
    task.id = QUuid::createUuid();
    task.text = text;
    task.state = TaskState::running;
    row.setItem(task, true, {});
    row.resize(240, 40);
    row.show();
    return row.taskText();
  }
  test::TempHome home;
  AppViewModel vm(std::make_unique<AgentStore>());
  OutputSearchState search;
  OutputTabView tab(vm, false, search);
  tab.resize(900, 500);
  tab.show();
  ChatMessage ask;
  ask.id = QUuid::createUuid();
  ask.role = MessageRole::user;
  ask.text = text;
  vm.chat().setMessages({ask});
  vm.setIsSending(true);
  if (!tab.showsBanner()) return QStringLiteral("(no banner)");
  return tab.bannerText();
}

}  // namespace

class TaskTextViewsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void aLongTaskIsHeldByItsHead_data() {
    QTest::addColumn<Place>("place");
    QTest::addColumn<bool>("lines");
    QTest::addColumn<QString>("expected");  // empty: its first kTextHeadCharacters
    QTest::newRow("banner, many lines: its first two")
        << Place::banner << true << QStringLiteral("Первая строка задачи 🚀 first line\nSecond line of the task");
    QTest::newRow("banner, one long line") << Place::banner << false << QString();
    QTest::newRow("task row, many lines") << Place::taskRow << true << QString();
    QTest::newRow("task row, one long line") << Place::taskRow << false << QString();
    QTest::newRow("history card, many lines: its first two")
        << Place::historyCard << true << QStringLiteral("Первая строка задачи 🚀 first line\nSecond line of the task");
  }
  void aLongTaskIsHeldByItsHead() {
    QFETCH(Place, place);
    QFETCH(bool, lines);
    QFETCH(QString, expected);
    const QString text = pastedTask(2 * 1024 * 1024, lines);
    const QString held = heldText(place, text);
    if (!expected.isEmpty()) {
      QCOMPARE(held, expected);
    } else {
      // (One less when the last would be half of an emoji.)
      QVERIFY2(held.size() == kTextHeadCharacters || held.size() == kTextHeadCharacters - 1,
               qPrintable(QString::number(held.size())));
      QVERIFY(text.startsWith(held));
    }
    // A short task is held whole.
    QCOMPARE(heldText(place, QStringLiteral("Проверь парсер 🔧")), QStringLiteral("Проверь парсер 🔧"));
  }
};

QTEST_MAIN(TaskTextViewsTest)
#include "tst_task_text_views.moc"
