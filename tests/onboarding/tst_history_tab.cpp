// The History tab on the view model: empty states in their order, the
// search field and its clear button, the session cards (hits, expansion,
// restore, delete), the task cards (reuse against retry, bookmarks), and
// long lists that build only the rows in view.
#include "artifacts/history_card.h"
#include "base/ids.h"
#include "onboarding/archived_sessions.h"
#include "onboarding/history_session_card.h"
#include "onboarding/history_tab_view.h"
#include "ui/common/lazy_column.h"
#include "model/session_archive_store.h"
#include "orchestration/app_view_model.h"
#include "support/temp_home.h"
#include "ui/window/empty_state_view.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace korvantis;
using test::archivedMessage;
using test::archivedSession;

namespace {

TaskItem task(const QString& text, TaskState state, int minute, bool bookmarked = false) {
  TaskItem t;
  t.id = newUuid();
  t.text = text;
  t.state = state;
  t.agent = LocalAgent::builtInAgents().first();
  t.createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC).addSecs(60 * minute);
  t.isBookmarked = bookmarked;
  return t;
}

struct Fixture {
  test::TempHome home;
  AppViewModel vm{std::make_unique<AgentStore>()};
  std::unique_ptr<HistoryTabView> tab;
  Fixture() {
    // The launch's own loads land first: the archive read from disk (empty)
    // and the session restore. A read that lands later adds nothing, since
    // the folder is empty and sessions already listed stay.
    for (int i = 0; i < 2000 && vm.isRestoringSession; ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::msleep(1);
    }
    vm.sessionArchiveStore().waitForIdle();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    vm.setArchivedSessions({});
    vm.setAppLanguage(AppLanguage::en);
  }
  HistoryTabView& open(const QString& search = QString()) {
    tab = std::make_unique<HistoryTabView>(vm, false, search);
    tab->resize(800, 600);
    tab->show();
    QCoreApplication::processEvents();
    return *tab;
  }
  void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
};

QString emptyTitle(const HistoryTabView& tab) { return tab.emptyState() ? tab.emptyState()->title() : QString(); }

// The sessions as archive files in the home's data folder, each a minute
// older than the one before.
void writeArchives(test::TempHome& home, const QList<ArchivedSession>& sessions) {
  for (int i = 0; i < sessions.size(); ++i) {
    ArchivedSession s = sessions.at(i);
    s.createdAt = s.createdAt.addSecs(-60 * i);
    home.writeFile(QStringLiteral(".local/share/Korvantis/sessions/") + uuidText(s.id) + QStringLiteral(".json"),
                   SessionArchiveStore::encode(s));
  }
}

}  // namespace

class HistoryTabTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Which empty state shows: an empty archive or no finished task wins over
  // a query; a query that matches nothing offers to clear it.
  void emptyStates_data() {
    QTest::addColumn<bool>("tasks");
    QTest::addColumn<bool>("haveData");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("title");
    QTest::newRow("no sessions") << false << false << "" << "No saved sessions";
    QTest::newRow("no sessions, query") << false << false << "zzz" << "No saved sessions";
    QTest::newRow("sessions, no match") << false << true << "zzz" << "Nothing found";
    QTest::newRow("no finished task") << true << false << "" << "No tasks";
    QTest::newRow("no finished task, query") << true << false << "zzz" << "No tasks";
    QTest::newRow("tasks, no match") << true << true << "zzz" << "Nothing found";
    QTest::newRow("sessions, blank query") << false << true << "  \n" << "";
  }
  void emptyStates() {
    QFETCH(bool, tasks);
    QFETCH(bool, haveData);
    QFETCH(QString, search);
    QFETCH(QString, title);
    Fixture f;
    // Running and queued tasks never count as finished.
    QList<TaskItem> queue = {task("running", TaskState::running, 1), task("queued", TaskState::queued, 2)};
    if (haveData) {
      f.vm.setArchivedSessions({archivedSession("Landing", {archivedMessage("hello")})});
      queue << task("done", TaskState::done, 3);
    }
    f.vm.setTaskQueue(queue);
    HistoryTabView& tab = f.open(search);
    if (tasks) tab.setSelectedSection(HistoryTabView::HistorySection::tasks);
    // The sessions' search answers from a worker.
    QTRY_VERIFY(!tab.isSearchingSessions());
    QTRY_COMPARE(emptyTitle(tab), title);
    QCOMPARE(tab.clearButton()->isVisible(), !search.isEmpty());
    if (title == QLatin1String("Nothing found")) {
      QVERIFY(tab.emptyState()->actionButton());
      QCOMPARE(tab.emptyState()->actionButton()->text(), QStringLiteral("Clear search"));
      QSignalSpy edited(&tab, &HistoryTabView::historySearchChanged);
      tab.emptyState()->actionButton()->click();
      QCOMPARE(tab.historySearch(), QString());
      QCOMPARE(edited.size(), 1);
      QVERIFY(!tab.emptyState());
    } else if (!title.isEmpty()) {
      QVERIFY(!tab.emptyState()->actionButton());
    }
  }

  // Typing filters at once; the text goes to the window and comes back from
  // it; switching sections keeps it.
  void searchFieldAndSections() {
    Fixture f;
    f.vm.setArchivedSessions({archivedSession("Landing page", {archivedMessage("hello")}), archivedSession("Refactor", {archivedMessage("Разбери ЛОГИН")})});
    f.vm.setTaskQueue({task("Исправь логин", TaskState::done, 1), task("Write docs", TaskState::failed, 2)});
    HistoryTabView& tab = f.open();
    QCOMPARE(tab.shownSessions(), (QList<int>{0, 1}));
    QSignalSpy edited(&tab, &HistoryTabView::historySearchChanged);
    QTest::keyClicks(tab.searchField(), QStringLiteral("ref"));
    QCOMPARE(edited.size(), 3);
    QTRY_COMPARE(tab.shownSessions(), QList<int>{1});
    tab.searchField()->clear();
    tab.searchField()->insert(QStringLiteral("ЛоГиН"));  // as typed
    QCOMPARE(edited.last().first().toString(), QStringLiteral("ЛоГиН"));
    QTRY_COMPARE(tab.shownSessions(), QList<int>{1});
    QVERIFY(tab.clearButton()->isVisible());
    tab.setSelectedSection(HistoryTabView::HistorySection::tasks);
    QCOMPARE(tab.historySearch(), QStringLiteral("ЛоГиН"));
    QCOMPARE(tab.shownTasks(), QList<int>{0});
    tab.setHistorySearch(QStringLiteral("docs"));  // from the window
    QCOMPARE(tab.searchField()->text(), QStringLiteral("docs"));
    QCOMPARE(tab.shownTasks(), QList<int>{1});
    tab.clearButton()->click();
    QCOMPARE(tab.shownTasks(), (QList<int>{1, 0}));
    QVERIFY(!tab.clearButton()->isVisible());
    QCOMPARE(tab.searchField()->placeholderText(), QStringLiteral("Search…"));
  }

  // A card says when its session was archived in the short time style:
  // hours and minutes the locale's way, never seconds.
  void cardTimeIsShort_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("time");
    QTest::newRow("C") << QLocale::c() << QStringLiteral("17:37");
    QTest::newRow("Russian") << QLocale(QLocale::Russian, QLocale::Russia) << QStringLiteral("17:37");
  }
  void cardTimeIsShort() {
    QFETCH(QLocale, locale);
    QFETCH(QString, time);
    const QLocale before;
    QLocale::setDefault(locale);
    Fixture f;
    ArchivedSession s = archivedSession(QStringLiteral("Deploy"), {archivedMessage("hi")});
    s.createdAt = QDateTime(QDate(2025, 3, 1), QTime(17, 37, 16)).toUTC();  // 17:37:16 here
    f.vm.setArchivedSessions({s});
    HistoryTabView& tab = f.open();
    HistorySessionCard* card = tab.sessionCard(s.id);
    QLocale::setDefault(before);
    QVERIFY(card);
    const QString date = locale.toString(QDate(2025, 3, 1), QStringLiteral("d MMM yyyy"));
    QVERIFY2(card->metaText().startsWith(date + QStringLiteral(", ") + time + QStringLiteral(" · ")),
             qPrintable(card->metaText()));
  }

  // A collapsed card under a query shows up to three hits and counts the
  // rest; expanding it shows messages instead; one card at a time.
  void sessionCards() {
    Fixture f;
    QList<ChatMessage> messages = {archivedMessage("started", MessageRole::system)};
    for (int i = 0; i < 5; ++i) messages << archivedMessage(QStringLiteral("deploy step %1").arg(i), i % 2 ? MessageRole::assistant : MessageRole::user);
    QList<ChatMessage> many;
    for (int i = 0; i < 21; ++i) many << archivedMessage(QStringLiteral("m%1").arg(i), i % 2 ? MessageRole::assistant : MessageRole::user);
    many << archivedMessage("system note", MessageRole::system);
    f.vm.setArchivedSessions({archivedSession("Deploy", messages, 0), archivedSession("Long", many, 3),
                              archivedSession("System only", {archivedMessage("only system", MessageRole::system)})});
    HistoryTabView& tab = f.open(QStringLiteral("DEPLOY"));
    const QUuid deploy = f.vm.archivedSessions().at(0).id;
    const QUuid longOne = f.vm.archivedSessions().at(1).id;
    const QUuid systemOnly = f.vm.archivedSessions().at(2).id;
    QTRY_COMPARE(tab.shownSessions(), QList<int>{0});
    HistorySessionCard* card = tab.sessionCard(deploy);
    QVERIFY(card);
    QTRY_COMPARE(card->hitTexts(), QStringList({"deploy step 0", "deploy step 1", "deploy step 2", "and 2 more…"}));
    QVERIFY(card->metaText().endsWith(QStringLiteral(" · 6 msgs")));  // no task label for 0 tasks
    tab.toggleExpanded(deploy);
    f.settle();
    QVERIFY(card->isExpanded());
    QVERIFY(card->hitTexts().isEmpty());
    QCOMPARE(card->messageTexts().size(), 5);  // the system message is not listed
    card->expandButton()->click();
    f.settle();
    QVERIFY(!card->isExpanded());
    QCOMPARE(card->hitTexts().size(), 4);

    tab.clearSearch();
    f.settle();
    HistorySessionCard* longCard = tab.sessionCard(longOne);
    QVERIFY(longCard);
    QVERIFY(longCard->metaText().endsWith(QStringLiteral(" · 22 msgs · 3 tasks")));
    QTest::mouseClick(longCard->header(), Qt::LeftButton, {}, QPoint(40, 10));  // the header itself toggles
    f.settle();
    QCOMPARE(tab.expandedSessionID(), std::optional<QUuid>(longOne));
    QCOMPARE(longCard->messageTexts().size(), 21);
    QCOMPARE(longCard->messageTexts().last(), QStringLiteral("1 more messages…"));
    tab.toggleExpanded(systemOnly);  // collapses the other
    f.settle();
    QVERIFY(!longCard->isExpanded());
    QCOMPARE(tab.sessionCard(systemOnly)->messageTexts(), QStringList{"No messages"});
  }

  // Restore and delete go to the view model once each, without asking.
  void restoreAndDelete() {
    Fixture f;
    f.vm.chat().setMessages({archivedMessage("current work")});
    f.vm.setArchivedSessions({archivedSession("Old work", {archivedMessage("old")})});
    HistoryTabView& tab = f.open();
    const QUuid old = f.vm.archivedSessions().first().id;
    tab.sessionCard(old)->restoreButton()->click();
    f.settle();
    // The working session went to the archive first; the restored one stays listed.
    QCOMPARE(f.vm.archivedSessions().size(), 2);
    QCOMPARE(f.vm.archivedSessions().at(1).id, old);
    QCOMPARE(f.vm.chat().messages().first().text, QStringLiteral("old"));
    QCOMPARE(tab.shownSessions().size(), 2);
    tab.sessionCard(old)->deleteButton()->click();
    f.settle();
    QCOMPARE(f.vm.archivedSessions().size(), 1);
    QVERIFY(f.vm.archivedSessions().first().id != old);
    QCOMPARE(tab.shownSessions().size(), 1);
    QVERIFY(!tab.sessionCard(old));
  }

  // Reusing a done task fills the composer; a failed one is sent again.
  void reuseAndRetry() {
    Fixture f;
    f.vm.setTaskQueue({task("Done task", TaskState::done, 1), task("Failed task", TaskState::failed, 2)});
    f.vm.chat().setDraftTask(QStringLiteral("unsent"));
    HistoryTabView& tab = f.open();
    tab.setSelectedSection(HistoryTabView::HistorySection::tasks);
    const QUuid done = f.vm.taskQueue().at(0).id;
    const QUuid failed = f.vm.taskQueue().at(1).id;
    tab.taskCard(done)->retryButton()->click();
    QCOMPARE(f.vm.chat().draftTask(), QStringLiteral("Done task"));
    QCOMPARE(f.vm.taskQueue().size(), 2);  // nothing sent
    tab.taskCard(failed)->retryButton()->click();
    // Sent again: the task's text is the user's newest message.
    QTRY_VERIFY(!f.vm.chat().messages().isEmpty());
    QCOMPARE(f.vm.chat().messages().first().role, MessageRole::user);
    QCOMPARE(f.vm.chat().messages().first().text, QStringLiteral("Failed task"));
    f.vm.cancelSend();
  }

  // A bookmark moves the task to the top at once.
  void bookmarkMovesTheTask() {
    Fixture f;
    f.vm.setTaskQueue({task("older", TaskState::done, 1), task("newer", TaskState::done, 2)});
    HistoryTabView& tab = f.open();
    tab.setSelectedSection(HistoryTabView::HistorySection::tasks);
    QCOMPARE(tab.shownTasks(), (QList<int>{1, 0}));
    const QUuid older = f.vm.taskQueue().at(0).id;
    tab.taskCard(older)->bookmarkButton()->click();
    f.settle();
    QVERIFY(f.vm.taskQueue().at(0).isBookmarked);
    QCOMPARE(tab.shownTasks(), (QList<int>{0, 1}));
    QVERIFY(tab.taskCard(older)->item().isBookmarked);
  }

  // Thousands of rows: only those in view are built, laid out one below the
  // other without overlap, and scrolling builds the next ones.
  void longListsBuildOnlyTheRowsInView() {
    Fixture f;
    QList<TaskItem> queue;
    for (int i = 0; i < 3000; ++i) queue << task(QStringLiteral("Task number %1").arg(i), TaskState::done, i);
    f.vm.setTaskQueue(queue);
    HistoryTabView& tab = f.open();
    tab.setSelectedSection(HistoryTabView::HistorySection::tasks);
    f.settle();
    LazyColumn* list = tab.list();
    QVERIFY(list);
    QVERIFY2(list->builtCount() > 3 && list->builtCount() < 40, qPrintable(QString::number(list->builtCount())));
    QVERIFY(list->contentHeight() > 3000 * 40);
    // The visible cards follow each other 10 apart.
    QList<QRect> shown;
    for (int row = 0; row < 5; ++row) {
      QWidget* w = list->widgetFor(list->keys().at(row));
      QVERIFY(w && w->isVisible());
      shown << w->geometry();
    }
    for (int i = 1; i < shown.size(); ++i) QCOMPARE(shown[i].top(), shown[i - 1].bottom() + 1 + 10);
    list->scrollTo(list->contentHeight() / 2);
    f.settle();
    QVERIFY(list->builtCount() < 40);
    QVERIFY(!list->widgetFor(list->keys().first()));
  }

  // Archives listed from their files, two with a long reply: opening the
  // tab, expanding a card, searching and leaving decode none of their
  // snapshots on the window's thread. The cards show each archive's summary,
  // made when it was listed; the search reads the files on a worker; what is
  // shown is cut as the previews say.
  void largeArchivesAreNotDecodedOnTheWindowsThread() {
    test::TempHome home;
    const QString reply = QStringLiteral("Раздел о входе: форма, кнопка, проверка пароля. ").repeated(40000);
    const QList<ArchivedSession> written = {
        archivedSession(QStringLiteral("Login page"), {archivedMessage("Сверстай вход"), archivedMessage(reply + QStringLiteral("NEEDLE"), MessageRole::assistant)}),
        archivedSession(QStringLiteral("Pricing page"), {archivedMessage("Сверстай цены"), archivedMessage(reply, MessageRole::assistant)}),
        archivedSession(QStringLiteral("Needle notes"), {archivedMessage("short")})};
    writeArchives(home, written);
    AppViewModel vm{std::make_unique<AgentStore>()};
    QTRY_COMPARE(vm.archivedSessions().size(), 3);
    vm.setAppLanguage(AppLanguage::en);
    const auto noneDecoded = [&] {
      for (const ArchivedSession& s : vm.archivedSessions())
        if (s.snapshot.isDecoded()) return false;
      return true;
    };
    QVERIFY(noneDecoded());
    auto tab = std::make_unique<HistoryTabView>(vm, false, QString());
    tab->resize(800, 600);
    tab->show();
    QCoreApplication::processEvents();
    const QUuid login = written.at(0).id;
    tab->toggleExpanded(login);
    QCoreApplication::processEvents();
    HistorySessionCard* card = tab->sessionCard(login);
    QVERIFY(card);
    QCOMPARE(card->title(), QStringLiteral("Login page"));
    QCOMPARE(card->messageTexts(), QStringList({QStringLiteral("Сверстай вход"), reply.left(200)}));
    tab->toggleExpanded(login);
    QTest::keyClicks(tab->searchField(), QStringLiteral("needle"));
    // The reply that holds the word at its very end, and the title.
    QTRY_COMPARE(tab->shownSessions(), (QList<int>{0, 2}));
    // The line that matched, from a little before the word.
    QTRY_COMPARE(tab->sessionCard(login)->hitTexts(), QStringList{QStringLiteral("…") + reply.right(30) + QStringLiteral("NEEDLE")});
    QVERIFY(tab->sessionCard(written.at(2).id)->hitTexts().isEmpty());
    QVERIFY(!tab->isSearchingSessions());
    QVERIFY(noneDecoded());
    tab.reset();  // the tab is left
    QCoreApplication::processEvents();
    QVERIFY(noneDecoded());
  }

  // A query typed while the search of the one before still reads the
  // archives: only the newest query's answer is shown, then and afterwards.
  void aNewQueryShowsOnlyItsOwnAnswer() {
    test::TempHome home;
    const QString filler = QStringLiteral("The form checks the name, then the password. ").repeated(60000);
    const QList<ArchivedSession> written = {
        archivedSession(QStringLiteral("First"), {archivedMessage("one"), archivedMessage(filler + QStringLiteral("alpha"), MessageRole::assistant)}),
        archivedSession(QStringLiteral("Second"), {archivedMessage("two"), archivedMessage(filler + QStringLiteral("beta"), MessageRole::assistant)}),
        archivedSession(QStringLiteral("Third"), {archivedMessage("three alpha beta")})};
    writeArchives(home, written);
    AppViewModel vm{std::make_unique<AgentStore>()};
    QTRY_COMPARE(vm.archivedSessions().size(), 3);
    auto tab = std::make_unique<HistoryTabView>(vm, false, QString());
    tab->resize(800, 600);
    tab->show();
    tab->setHistorySearch(QStringLiteral("alpha"));
    QVERIFY(tab->isSearchingSessions());
    tab->setHistorySearch(QStringLiteral("beta"));
    QTRY_VERIFY(!tab->isSearchingSessions());
    QTRY_COMPARE(tab->shownSessions(), (QList<int>{1, 2}));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCOMPARE(tab->shownSessions(), (QList<int>{1, 2}));
    QTRY_COMPARE(tab->sessionCard(written.at(1).id)->hitTexts(),
                 QStringList{QStringLiteral("…") + filler.right(30) + QStringLiteral("beta")});
    QTRY_COMPARE(tab->sessionCard(written.at(2).id)->hitTexts(), QStringList{QStringLiteral("three alpha beta")});
  }

  // Leaving the tab and opening it again lists and finds the same; a
  // launch over archives changed on disk since lists and finds what the
  // files hold now.
  void reopeningListsWhatIsOnDisk() {
    test::TempHome home;
    const QString filler = QStringLiteral("Раздел о входе: форма, кнопка. ").repeated(20000);
    const QString folder = QStringLiteral(".local/share/Korvantis/sessions/");
    ArchivedSession login = archivedSession(QStringLiteral("Login"), {archivedMessage(filler + QStringLiteral("needle"), MessageRole::assistant)});
    ArchivedSession other = archivedSession(QStringLiteral("Other"), {archivedMessage(QStringLiteral("no match here"))});
    other.createdAt = other.createdAt.addSecs(-60);
    home.writeFile(folder + uuidText(login.id) + QStringLiteral(".json"), SessionArchiveStore::encode(login));
    home.writeFile(folder + uuidText(other.id) + QStringLiteral(".json"), SessionArchiveStore::encode(other));
    const auto shownTitles = [](const AppViewModel& vm, const HistoryTabView& tab) {
      QStringList titles;
      for (const int i : tab.shownSessions()) titles << vm.archivedSessions().at(i).title;
      return titles;
    };
    {
      AppViewModel vm{std::make_unique<AgentStore>()};
      QTRY_COMPARE(vm.archivedSessions().size(), 2);
      for (int round = 0; round < 2; ++round) {
        auto tab = std::make_unique<HistoryTabView>(vm, false, QStringLiteral("needle"));
        tab->show();
        QTRY_VERIFY(!tab->isSearchingSessions());
        QTRY_COMPARE(shownTitles(vm, *tab), QStringList{QStringLiteral("Login")});
        QTRY_COMPARE(tab->sessionCard(login.id)->hitTexts(),
                     QStringList{QStringLiteral("…") + filler.right(30) + QStringLiteral("needle")});
      }
    }
    // Written again, in place: the needle moved to the other session.
    login.snapshot->messages.first().text = filler + QStringLiteral("threads");
    other.snapshot->messages.first().text = QStringLiteral("the needle is here now");
    home.writeFile(folder + uuidText(login.id) + QStringLiteral(".json"), SessionArchiveStore::encode(login));
    home.writeFile(folder + uuidText(other.id) + QStringLiteral(".json"), SessionArchiveStore::encode(other));
    AppViewModel vm{std::make_unique<AgentStore>()};
    QTRY_COMPARE(vm.archivedSessions().size(), 2);
    auto tab = std::make_unique<HistoryTabView>(vm, false, QStringLiteral("needle"));
    tab->show();
    QTRY_VERIFY(!tab->isSearchingSessions());
    QTRY_COMPARE(shownTitles(vm, *tab), QStringList{QStringLiteral("Other")});
    QTRY_COMPARE(tab->sessionCard(other.id)->hitTexts(), QStringList{QStringLiteral("the needle is here now")});
  }

  // Session cards stay one below the other when one of them grows.
  void expandingKeepsTheCardsApart() {
    Fixture f;
    QList<ArchivedSession> sessions;
    for (int s = 0; s < 3; ++s) {
      QList<ChatMessage> messages;
      for (int i = 0; i < 10; ++i) messages << archivedMessage(QStringLiteral("message %1 of session %2").arg(i).arg(s));
      sessions << archivedSession(QStringLiteral("Session %1").arg(s), messages);
    }
    f.vm.setArchivedSessions(sessions);
    HistoryTabView& tab = f.open();
    tab.toggleExpanded(sessions.at(1).id);
    f.settle();
    QList<QRect> shown;
    for (const ArchivedSession& s : sessions) {
      HistorySessionCard* card = tab.sessionCard(s.id);
      QVERIFY(card && card->isVisible());
      shown << card->geometry();
    }
    QCOMPARE(shown[0].top(), 14);
    QVERIFY(shown[0].height() >= 30);  // a whole header
    for (int i = 1; i < shown.size(); ++i) QCOMPARE(shown[i].top(), shown[i - 1].bottom() + 1 + 8);
    QVERIFY(shown[1].height() > 3 * shown[0].height());
  }
};

QTEST_MAIN(HistoryTabTest)
#include "tst_history_tab.moc"
