// The history tab's rules as tables: the query, matching, the order of
// finished tasks, the filters, the bounded previews and their texts, and the
// search index following changed texts.
#include "base/ids.h"
#include "onboarding/history_query.h"

#include <QTest>

using namespace korvantis;

namespace {

// The minute counts from 09:00 UTC on one fixed day, so a test sets the age order by number alone.
// The agent's name is searched too: with the default "Claude", queries such as "d" and "de" match
// each task built without another name.
TaskItem task(const QString& text, TaskState state, qint64 minute, bool bookmarked = false,
              const QString& agent = QStringLiteral("Claude")) {
  TaskItem t;
  t.id = newUuid();
  t.text = text;
  t.state = state;
  t.agent.name = agent;
  t.createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC).addSecs(60 * minute);
  t.isBookmarked = bookmarked;
  return t;
}

// Author and timestamp keep their defaults, since these tests look only at text, role and
// position.
ChatMessage message(const QString& text, MessageRole role = MessageRole::user) {
  ChatMessage m;
  m.id = newUuid();
  m.role = role;
  m.text = text;
  return m;
}

// The snapshot is held in memory, which lets a test change its messages after building the
// session.
ArchivedSession session(const QString& title, QList<ChatMessage> messages) {
  ArchivedSession s;
  s.id = newUuid();
  s.title = title;
  SessionSnapshot snapshot;
  snapshot.messages = std::move(messages);
  s.snapshot = snapshot;
  return s;
}

// Lets an expected order be written as texts rather than numbers. The positions must come from
// filtering this same queue.
QStringList texts(const QList<TaskItem>& queue, const QList<int>& positions) {
  QStringList out;
  for (int i : positions) out << queue.at(i).text;
  return out;
}

}  // namespace

// Qt Test runs a slot named x once for each row that x_data adds, so the two names must stay
// paired, and each QFETCH must repeat a column's name and type. Tests that search make their own
// index, so no state passes between them.
class HistoryQueryTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void query_data() {
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("query");
    QTest::newRow("trimmed") << QStringLiteral("  Deploy \n") << QStringLiteral("deploy");
    QTest::newRow("inner blanks kept") << QStringLiteral(" a  B ") << QStringLiteral("a  b");
    // Only the outer blanks go; the two between the letters stay, because the query is later
    // matched as one piece.
    QTest::newRow("Cyrillic case") << QStringLiteral("ОШИБКА Ёлки") << QStringLiteral("ошибка ёлки");
    // E and the combining accent are two code units that become one, so five units in give four
    // out.
    QTest::newRow("decomposed accent composed") << QStringLiteral("CAFE\u0301") << QStringLiteral("caf\u00e9");
    // A null QString equals an empty one, so the comparison holds for either.
    QTest::newRow("blank only") << QStringLiteral(" \n\t  ") << QString();
    QTest::newRow("empty") << QString() << QString();
  }
  void query() {
    QFETCH(QString, search);
    QFETCH(QString, query);
    QCOMPARE(historyQuery(search), query);
  }

  void matching_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("matches");
    QTest::newRow("Latin case") << "Fix the LOGIN test" << "login" << true;
    QTest::newRow("Cyrillic case") << "Исправь ОШИБКУ в форме" << "ошибку" << true;
    QTest::newRow("decomposed text, composed query") << "Cafe\u0301 menu" << "caf\u00e9" << true;
    QTest::newRow("composed text, decomposed query") << "Caf\u00e9 menu" << "CAFE\u0301" << true;
    // Case and composition are evened out, but e and é remain different letters.
    QTest::newRow("accents count") << "Cafe menu" << "café" << false;
    // The text has two blanks where the query has one, so the query is not found as a substring.
    QTest::newRow("one piece, blanks included") << "login  test" << "login test" << false;
    QTest::newRow("empty query") << "anything" << "" << true;
  }
  void matching() {
    QFETCH(QString, text);
    QFETCH(QString, search);
    QFETCH(bool, matches);
    // The text goes in raw, while the query must already have gone through historyQuery.
    QCOMPARE(historyTextMatches(text, historyQuery(search)), matches);
    // The index gives the same answer.
    HistorySearchIndex index;
    // The agent is named "x" so that the answer depends on the text and not on the default name.
    const QList<TaskItem> queue = {task(text, TaskState::done, 0, false, QStringLiteral("x"))};
    QCOMPARE(filterHistoryTasks(queue, historyQuery(search), index).size(), (matches || search.isEmpty()) ? 1 : 0);
  }

  // Bookmarked first, then newest; equal keys keep the queue order; tasks
  // still queued or running never show.
  void finishedOrder() {
    // The running and queued tasks have the latest minutes, 9 and 10, so they would lead the
    // unstarred tasks if state were ignored. Bookmarks come first by minute (7, 0), then the
    // others (8, 5, 5, 1), where same-a stays ahead of same-b by queue position.
    const QList<TaskItem> queue = {
        task("old", TaskState::done, 1),           task("running", TaskState::running, 9),
        task("same-a", TaskState::failed, 5),      task("starred-old", TaskState::done, 0, true),
        task("same-b", TaskState::done, 5),        task("queued", TaskState::queued, 10),
        task("starred-new", TaskState::failed, 7, true), task("new", TaskState::done, 8)};
    HistorySearchIndex index;
    QCOMPARE(texts(queue, filterHistoryTasks(queue, QString(), index)),
             QStringList({"starred-new", "starred-old", "new", "same-a", "same-b", "old"}));
    QCOMPARE(texts(queue, filterHistoryTasks(queue, historyQuery("SAME"), index)), QStringList({"same-a", "same-b"}));
    // The text does match here; the task is left out for its state alone.
    QVERIFY(filterHistoryTasks(queue, historyQuery("running"), index).isEmpty());
  }

  // A task matches through its agent's name alone; the index follows a
  // changed text and a changed queue.
  void tasksByAgentAndChangedTexts() {
    QList<TaskItem> queue = {task("Сверстай лендинг", TaskState::done, 1, false, "Gemini CLI"),
                             task("Fix login", TaskState::done, 2, false, "Codex")};
    HistorySearchIndex index;
    QCOMPARE(texts(queue, filterHistoryTasks(queue, historyQuery("gemini"), index)), QStringList{"Сверстай лендинг"});
    QCOMPARE(texts(queue, filterHistoryTasks(queue, historyQuery("ЛЕНДИНГ"), index)), QStringList{"Сверстай лендинг"});
    // The id stays the same while the text changes, so an index that trusted the id alone would
    // still search "Fix login".
    queue[1].text = QStringLiteral("Сделай лендинг");
    QCOMPARE(texts(queue, filterHistoryTasks(queue, historyQuery("лендинг"), index)),
             QStringList({"Сделай лендинг", "Сверстай лендинг"}));
    // No text changes here, only the order: the bookmark puts the task of minute 1 above that of
    // minute 2, so an order kept from before would be wrong.
    queue[0].isBookmarked = true;
    QCOMPARE(texts(queue, filterHistoryTasks(queue, QString(), index)), QStringList({"Сверстай лендинг", "Сделай лендинг"}));
  }

  // Typing on narrows the last result; deleting or a changed list starts
  // over: every answer equals a fresh index's.
  void growingAndShrinkingQueries() {
    QList<TaskItem> queue = {task("deploy api", TaskState::done, 1), task("data import", TaskState::done, 2),
                             task("landing", TaskState::done, 3), task("dart", TaskState::failed, 4)};
    QList<ArchivedSession> sessions = {session("Deploy", {message("data")}), session("Other", {message("dart board")})};
    HistorySearchIndex index;
    // Going from "dat" back to "da" must bring "dart" back, which a result narrowed to "data
    // import" no longer holds. "de" matches all four tasks through the agent's name, "dep" leaves
    // only "deploy api", and the empty query restores everything.
    const QStringList typed = {"d", "da", "dat", "da", "d", "de", "dep", "", "dar"};
    // The lists change at the end of the first round, and the second asks the same index again, so
    // answers kept from the first would show up as differences.
    for (int round = 0; round < 2; ++round) {
      for (const QString& text : typed) {
        // A new index for each query has no earlier result to narrow, which makes its answer the
        // reference.
        HistorySearchIndex fresh;
        const QString query = historyQuery(text);
        QCOMPARE(filterHistoryTasks(queue, query, index), filterHistoryTasks(queue, query, fresh));
        QCOMPARE(filterHistorySessions(sessions, query, index), filterHistorySessions(sessions, query, fresh));
        for (const ArchivedSession& s : sessions)
          QCOMPARE(historySearchHits(s, query, index), historySearchHits(s, query, fresh));
      }
      queue[2].text = QStringLiteral("dashboard");  // a changed list
      sessions.append(session("Dashboard", {}));
      sessions[0].snapshot->messages.append(message("dashboard data"));
    }
  }

  void sessionsFilter() {
    const QList<ArchivedSession> sessions = {
        session("Landing page", {message("hello")}),
        session("Refactor", {message("Разбери ЛОГИН"), message("ok", MessageRole::assistant)}),
        session("Empty", {}),
        session("System only", {message("login failed", MessageRole::system)})};
    HistorySearchIndex index;
    // An empty query keeps every session, even the one without messages.
    QCOMPARE(filterHistorySessions(sessions, QString(), index), (QList<int>{0, 1, 2, 3}));
    QCOMPARE(filterHistorySessions(sessions, historyQuery("landing"), index), QList<int>{0});
    QCOMPARE(filterHistorySessions(sessions, historyQuery("логин"), index), QList<int>{1});
    // Session 1 holds the word in Cyrillic, which Latin letters do not match; session 3 is found
    // through its system message.
    QCOMPARE(filterHistorySessions(sessions, historyQuery("login"), index), QList<int>{3});
    QVERIFY(filterHistorySessions(sessions, historyQuery("nothing"), index).isEmpty());
  }

  // Up to three hits in conversation order, of any role, the rest counted.
  void hits_data() {
    QTest::addColumn<int>("matching");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("more");
    QTest::newRow("3") << 3 << 3 << 0;
    QTest::newRow("5") << 5 << 3 << 2;
    QTest::newRow("1") << 1 << 1 << 0;
  }
  void hits() {
    QFETCH(int, matching);
    QFETCH(int, shown);
    QFETCH(int, more);
    QList<ChatMessage> messages;
    // Each match follows a message that does not match, so the hits stand at positions 1, 3, 5 and
    // so on. With 5 matches among 10 messages, 3 are shown and 2 counted: the rest counts hits,
    // not messages.
    for (int i = 0; i < matching; ++i) {
      messages << message(QStringLiteral("other %1").arg(i));
      messages << message(QStringLiteral("deploy step %1").arg(i), i == 0 ? MessageRole::system : MessageRole::assistant);
    }
    const ArchivedSession s = session("s", messages);
    HistorySearchIndex index;
    const HistoryCut cut = historySearchHits(s, historyQuery("DEPLOY"), index);
    QCOMPARE(cut.shown.size(), shown);
    QCOMPARE(cut.more, more);
    QCOMPARE(cut.shown.first(), 1);  // the system message counts
    // A blank query has no hits to show, although the same query keeps every session in the
    // filter.
    QVERIFY(historySearchHits(s, historyQuery("  "), index).shown.isEmpty());
  }

  // Up to 20 messages that are not system messages, the rest counted.
  void expandedMessages_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("more");
    QTest::newRow("20") << 20 << 20 << 0;
    QTest::newRow("21") << 21 << 20 << 1;
    QTest::newRow("0") << 0 << 0 << 0;
  }
  void expandedMessages() {
    QFETCH(int, count);
    QFETCH(int, shown);
    QFETCH(int, more);
    // System messages stand at the start and, from four messages on, at position 5. They must not
    // enter the count either: with 20 others the list holds 22 messages, yet none are left over.
    QList<ChatMessage> messages = {message("started", MessageRole::system)};
    for (int i = 0; i < count; ++i) {
      messages << message(QStringLiteral("m%1").arg(i), i % 2 ? MessageRole::assistant : MessageRole::user);
      if (i == 3) messages << message("note", MessageRole::system);
    }
    const HistoryCut cut = historySessionMessages(messages);
    QCOMPARE(cut.shown.size(), shown);
    QCOMPARE(cut.more, more);
    for (int i : cut.shown) QVERIFY(messages.at(i).role != MessageRole::system);
  }

  // Cuts count what the user sees as one character.
  void cuts_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("hitLength");
    QTest::addColumn<int>("messageLength");
    QTest::newRow("120") << 120 << 120 << 120;
    QTest::newRow("121") << 121 << 120 << 121;
    QTest::newRow("200") << 200 << 120 << 200;
    QTest::newRow("201") << 201 << 120 << 200;
  }
  void cuts() {
    QFETCH(int, length);
    QFETCH(int, hitLength);
    QFETCH(int, messageLength);
    const QString letter = QStringLiteral("e\u0301");  // two code units, one character
    // 121 letters are 242 code units, and the hit text keeps 120 letters, or 240 units. Counting
    // units would stop after 60 letters. The accents must also come back uncomposed, as they were
    // in the text.
    const QString text = letter.repeated(length);
    QCOMPARE(historyHitText(text), letter.repeated(hitLength));
    QCOMPARE(historyMessageText(text), letter.repeated(messageLength));
  }

  // A hit shows the line that matched, not the message's first lines: from
  // its first character that is no blank, cut to 120 characters; a match
  // far into a long line is shown with a little of what comes before it,
  // after an ellipsis.
  void hitLine_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    const QString ten = QStringLiteral("abcdefghij");
    // The match starts at 300, after thirty times ten letters, and the line is 506 long.
    const QString longLine = ten.repeated(30) + QStringLiteral("needle") + ten.repeated(20);
    // Lowered, the two leading letters take four units, so the match is at 304 in the lowered text
    // but at 302 in the original. The cut has to be placed by the original position.
    const QString grown = QStringLiteral("\u0130\u0130") + longLine;  // each lowers to two units
    QTest::newRow("second line") << "Plan:\nThe login form checks the name.\nDone." << "LOGIN"
                                 << "The login form checks the name.";
    QTest::newRow("indented line") << "fn main() {\n    let login = 1;\n}" << "login" << "let login = 1;";
    QTest::newRow("first line") << "login first\nsecond" << "login" << "login first";
    // The carriage return before the line feed must not stay at the end of the shown line.
    QTest::newRow("line feeds after carriage returns") << "a\r\nthe login page\r\nb" << "login"
                                                        << "the login page";
    QTest::newRow("Cyrillic, other case") << "Итог\nСверстай ЛОГИН заново" << "логин" << "Сверстай ЛОГИН заново";
    // The shown part starts 30 before the match, at 270. The ellipsis counts towards the 120,
    // which leaves 119 characters of the line.
    QTest::newRow("far into a long line") << "intro\n" + longLine << "needle"
                                          << QStringLiteral("…") + longLine.mid(300 - 30, 119);
    // The match is at the very start, so there is no ellipsis: 7 characters and 113 more make 120.
    QTest::newRow("near the start of a long line") << "needle " + QString(500, QLatin1Char('x')) << "needle"
                                                   << "needle " + QString(113, QLatin1Char('x'));
    QTest::newRow("letters that grow when lowered")
        << "top\n" + grown << "needle" << QStringLiteral("…") + grown.mid(302 - 30, 119);
    // The match runs over two lines, and the one where it starts is shown.
    QTest::newRow("query over a line break") << "first\nx\n\"quoted\" more" << "x\n\"quoted" << "x";
    QTest::newRow("no match") << "plain text" << "zzz" << "plain text";
  }
  void hitLine() {
    QFETCH(QString, text);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    // The expected line keeps the text's own case; lowering serves only to find the match.
    QCOMPARE(historyHitLine(text, historyQuery(typed)), expected);
  }

  void moreTexts() {
    QCOMPARE(historyMoreHitsText(2, AppLanguage::en), QStringLiteral("and 2 more…"));
    QCOMPARE(historyMoreHitsText(2, AppLanguage::ru), QStringLiteral("и ещё 2…"));
    QCOMPARE(historyMoreMessagesText(1, AppLanguage::en), QStringLiteral("1 more messages…"));
    QCOMPARE(historyMoreMessagesText(1, AppLanguage::ru), QStringLiteral("ещё 1 сообщений…"));
  }
};

// Runs with a QCoreApplication only, which is enough while no test here creates a widget.
QTEST_GUILESS_MAIN(HistoryQueryTest)
#include "tst_history_query.moc"
