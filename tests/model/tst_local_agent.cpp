/*
 * Checks the agent records and the router that picks one for a task against values written out in
 * full. sample() supplies a custom agent that the JSON, argument and routing edge tests alter,
 * while builtIn() reaches into the shared list by position, so the order of that list matters to
 * the field and colour tests and to routing ties. The tests keep no state between them. A change
 * to a built-in agent has to be made in the expected rows as well.
 */
#include "model/local_agent.h"
#include "model/task_router.h"

#include <QJsonArray>
#include <QSet>
#include <QTest>
#include <thread>

using namespace korvantis;

namespace {
// Fills the fields by position, so reordering them in LocalAgent would shift the values. isEnabled
// is false, unlike in the built-in agents, so a reader that always gave true would be noticed.
LocalAgent sample() {
  return LocalAgent{QStringLiteral("custom-1"), QStringLiteral("Aider"), QStringLiteral("aider"),
                    {QStringLiteral("--message"), QStringLiteral("{task}")}, QStringLiteral("terminal"),
                    QStringLiteral("Pair programming"), {QStringLiteral("pair")}, false};
}
// index runs from 0 to 4. The result refers into the shared list, so a test that wants to alter an
// agent copies it first, as agentColors does.
const LocalAgent& builtIn(int index) { return LocalAgent::builtInAgents().at(index); }
}  // namespace

// Qt Test calls a function ending in _data for the rows and then runs the test of the same name
// once per row. Columns are fetched by the name and type they were added with.
class LocalAgentTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void jsonRoundTripUsesTheStoredKeys() {
    const LocalAgent agent = sample();
    const QJsonObject json = agent.toJson();
    QCOMPARE(json.value(QStringLiteral("binary")).toString(), QStringLiteral("aider"));
    QCOMPARE(json.value(QStringLiteral("arguments")).toArray().size(), 2);
    QCOMPARE(json.value(QStringLiteral("isEnabled")).toBool(), false);
    // The exact count makes a key added to toJson fail here, even if fromJson would ignore it.
    QCOMPARE(json.size(), 8);
    QCOMPARE(LocalAgent::fromJson(json), agent);
    // Equal agents must hash alike, or a lookup in a QSet or QHash would miss them.
    QCOMPARE(qHash(*LocalAgent::fromJson(json)), qHash(agent));
  }

  void readingFails_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");  // Undefined: remove the key
    // Each of the eight keys is required: a missing one fails the whole read and is not filled
    // with a default.
    for (const char* key : {"id", "name", "binary", "arguments", "icon", "description", "keywords",
                            "isEnabled"})
      QTest::newRow(key) << QString::fromLatin1(key) << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("number in arguments") << QStringLiteral("arguments") << QJsonValue(QJsonArray{1});
    QTest::newRow("text for isEnabled") << QStringLiteral("isEnabled") << QJsonValue(QStringLiteral("true"));
    QTest::newRow("null name") << QStringLiteral("name") << QJsonValue(QJsonValue::Null);
  }
  void readingFails() {
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QJsonObject json = sample().toJson();
    // Undefined cannot occur in JSON text, so it is free to mean removal; a null is inserted like
    // any other value and tests a key that is present with the wrong type.
    if (value.isUndefined())
      json.remove(key);
    else
      json.insert(key, value);
    QCOMPARE(LocalAgent::fromJson(json), std::nullopt);
  }

  void builtInCatalogue() {
    const auto& agents = LocalAgent::builtInAgents();
    QStringList ids;
    for (const auto& a : agents) {
      ids << a.id;
      QVERIFY(a.isEnabled);
      // contains() wants an element equal to {task}, which is also the only form buildArguments
      // replaces.
      QVERIFY(a.arguments.contains(QStringLiteral("{task}")));
      // Routing looks for keywords in the lowered text, so one with a capital letter could never
      // match.
      for (const auto& k : a.keywords) QCOMPARE(k, k.toLower());
    }
    // The order counts as well as the ids: routing gives a tie to the earlier agent and takes the
    // first when nothing matches.
    QCOMPARE(ids, (QStringList{QStringLiteral("builtin-claude"), QStringLiteral("builtin-codex"),
                               QStringLiteral("builtin-gemini"), QStringLiteral("builtin-qwen"),
                               QStringLiteral("builtin-glm5")}));
    QCOMPARE(builtIn(1).buildArguments(QStringLiteral("t")),
             (QStringList{QStringLiteral("exec"), QStringLiteral("--skip-git-repo-check"),
                          QStringLiteral("--ephemeral"), QStringLiteral("--color"),
                          QStringLiteral("never"), QStringLiteral("t")}));
    QCOMPARE(builtIn(4).binary, QStringLiteral("glm"));
    QCOMPARE(builtIn(4).name, QStringLiteral("GLM 5"));
    // Built once, shared: two threads racing for the first use see one list.
    const LocalAgent* a = nullptr;
    const LocalAgent* b = nullptr;
    std::thread t1([&] { a = &LocalAgent::builtInAgents().first(); });
    std::thread t2([&] { b = &LocalAgent::builtInAgents().first(); });
    t1.join();
    t2.join();
    // Compares addresses, not contents, so equal copies would fail. The threads write a and b
    // without a lock, so both joins have to come before the pointers are read.
    QCOMPARE(a, b);
    QCOMPARE(a, &agents.first());
  }

  // Every field of the five built-in agents, as users and stored files see them.
  void builtInAgentFields_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("binary");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QStringList>("keywords");
    // Splits at a bar because some keywords contain a blank, such as "текст для", which has to
    // stay one keyword.
    auto words = [](const char* text) {
      return QString::fromUtf8(text).split(QLatin1Char('|'));
    };
    QTest::newRow("claude") << 0 << "builtin-claude" << "Claude" << "claude" << words("-p|{task}")
                            << "text.magnifyingglass"
                            << QStringLiteral("Анализ, ревью, документация, объяснения")
                            << words("review|ревью|документа|анализ|security|безопас|объясни|"
                                     "расскажи|опиши|сравни|проверь|почему|переведи|резюме|summary");
    QTest::newRow("codex") << 1 << "builtin-codex" << "Codex" << "codex"
                           << words("exec|--skip-git-repo-check|--ephemeral|--color|never|{task}")
                           << "chevron.left.forwardslash.chevron.right"
                           << QStringLiteral("Архитектура, рефакторинг, инженерные задачи")
                           << words("swift|xcode|macos|архитект|тест|рефактор|cli|kotlin|java|"
                                    "typescript|react|dockerfile|баг|ошибк|исправь|почини|дебаг|debug");
    QTest::newRow("gemini") << 2 << "builtin-gemini" << "Gemini" << "gemini" << words("-p|{task}|--yolo")
                            << "sparkles" << QStringLiteral("UI, идеи, креатив, контент, дизайн")
                            << words("дизайн|ui|ux|frontend|анимац|контент|презента|изображен|вёрстк|"
                                     "верстк|layout|придумай|идея|креатив|текст для");
    QTest::newRow("qwen") << 3 << "builtin-qwen" << "Qwen" << "qwen"
                          << words("-p|{task}|--auth-type|qwen-oauth") << "bolt.fill"
                          << QStringLiteral("Быстрый код, прототипы, скрипты, автоматизация")
                          << words("python|скрипт|прототип|быстро|автоматизац|бот|flask|django|"
                                   "fastapi|bash|shell|парс|pandas|напиши код|напиши функц");
    QTest::newRow("glm5") << 4 << "builtin-glm5" << "GLM 5" << "glm" << words("-p|{task}")
                          << "brain.head.profile"
                          << QStringLiteral("Математика, логика, алгоритмы, глубокий reasoning")
                          << words("матем|алгоритм|логик|reasoning|доказ|теорем|оптимизац|сложн|"
                                   "глубок|рассужд|китайск|chinese|analysis");
  }
  void builtInAgentFields() {
    QFETCH(int, index);
    QFETCH(QString, id);
    QFETCH(QString, name);
    QFETCH(QString, binary);
    QFETCH(QStringList, arguments);
    QFETCH(QString, icon);
    QFETCH(QString, description);
    QFETCH(QStringList, keywords);
    // A sixth agent makes each row fail here until the count is raised, a reminder to give it a
    // row of its own.
    QCOMPARE(LocalAgent::builtInAgents().size(), 5);
    const LocalAgent& agent = builtIn(index);
    QCOMPARE(agent.id, id);
    QCOMPARE(agent.name, name);
    QCOMPARE(agent.binary, binary);
    QCOMPARE(agent.arguments, arguments);
    QCOMPARE(agent.icon, icon);
    QCOMPARE(agent.description, description);
    QCOMPARE(agent.keywords, keywords);
    QVERIFY(agent.isEnabled);
  }

  void buildArguments_data() {
    QTest::addColumn<QStringList>("templ");
    QTest::addColumn<QString>("task");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("placeholder") << QStringList{QStringLiteral("-p"), QStringLiteral("{task}")}
                                 << QStringLiteral("add a login form")
                                 << QStringList{QStringLiteral("-p"), QStringLiteral("add a login form")};
    QTest::newRow("no placeholder") << QStringList{QStringLiteral("--yolo")} << QStringLiteral("x")
                                    << QStringList{QStringLiteral("--yolo")};
    // The placeholder counts only as a whole element, so this one passes through with its braces.
    QTest::newRow("inside a longer element")
        << QStringList{QStringLiteral("--prompt={task}")} << QStringLiteral("x")
        << QStringList{QStringLiteral("--prompt={task}")};
    // The task fills each placeholder as one argument, with its blanks, quotes and line break
    // unchanged.
    QTest::newRow("twice, never split or quoted")
        << QStringList{QStringLiteral("{task}"), QStringLiteral("{task}")}
        << QStringLiteral("it's \"two\" words\nand a line")
        << QStringList{QStringLiteral("it's \"two\" words\nand a line"),
                       QStringLiteral("it's \"two\" words\nand a line")};
    QTest::newRow("empty template") << QStringList{} << QStringLiteral("x") << QStringList{};
  }
  void buildArguments() {
    QFETCH(QStringList, templ);
    QFETCH(QString, task);
    QFETCH(QStringList, expected);
    LocalAgent agent = sample();
    agent.arguments = templ;
    QCOMPARE(agent.buildArguments(task), expected);
  }

  void agentColors() {
    // The fractions carry the rounding of QColor's own storage; whole thousandths can be compared
    // exactly.
    auto rgb = [](const LocalAgent& a) {
      const QColor c = agentColor(a);
      return QList<int>{qRound(c.redF() * 1000), qRound(c.greenF() * 1000), qRound(c.blueF() * 1000),
                        qRound(c.alphaF() * 1000)};
    };
    QCOMPARE(rgb(builtIn(0)), (QList<int>{851, 467, 24, 1000}));
    QCOMPARE(rgb(builtIn(1)), (QList<int>{133, 773, 369, 1000}));
    QCOMPARE(rgb(builtIn(2)), (QList<int>{388, 400, 945, 1000}));
    QCOMPARE(rgb(builtIn(3)), rgb(builtIn(0)));
    QCOMPARE(rgb(builtIn(4)), (QList<int>{659, 333, 969, 1000}));
    // Only the id counts: a custom agent named like a built-in one gets the default.
    LocalAgent custom = builtIn(1);
    // The copy differs from codex only in its id and gets the same colour as gemini, which is thus
    // also the default.
    custom.id = QStringLiteral("custom-codex");
    QCOMPARE(rgb(custom), rgb(builtIn(2)));
  }

  void route_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("codex by three keywords") << QStringLiteral("Почини баг в Xcode") << QStringLiteral("builtin-codex");
    QTest::newRow("no match: first") << QStringLiteral("hello") << QStringLiteral("builtin-claude");
    QTest::newRow("tie: earlier wins") << QStringLiteral("review the python script") << QStringLiteral("builtin-claude");
    // "ui" inside "build" gives gemini one point and nobody else any.
    QTest::newRow("substring inside a word") << QStringLiteral("build the app") << QStringLiteral("builtin-gemini");
    // Only "теорем" is found, as "докажи" does not contain "доказ"; one point is enough against
    // zeros.
    QTest::newRow("cyrillic capitals lowered") << QStringLiteral("ДОКАЖИ ТЕОРЕМУ") << QStringLiteral("builtin-glm5");
    // claude has two keywords here and qwen one. Counted by occurrence, python would give qwen
    // three and the win.
    QTest::newRow("keyword counts once") << QStringLiteral("python python python, review and summary")
                                         << QStringLiteral("builtin-claude");
    QTest::newRow("phrase keyword") << QStringLiteral("Напиши код для бота") << QStringLiteral("builtin-qwen");
    // claude scores one for review, codex two for swift and xcode, so position in the list decides
    // only between equal scores.
    QTest::newRow("more keywords beat an earlier candidate")
        << QStringLiteral("review the swift code in xcode") << QStringLiteral("builtin-codex");
    // "ui" gives gemini one point and "алгоритм" gives glm5 one; gemini is at position 2 and glm5
    // at 4.
    QTest::newRow("equal non-zero scores: earlier wins")
        << QStringLiteral("Алгоритм для UI") << QStringLiteral("builtin-gemini");
  }
  void route() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const auto chosen = TaskRouter().route(text, LocalAgent::builtInAgents());
    QVERIFY(chosen);
    QCOMPARE(chosen->id, expected);
  }

  void routeEdgeCases() {
    // With no agents there is no first one to fall back on, so the result is empty.
    QCOMPARE(TaskRouter().route(QStringLiteral("anything"), {}), std::nullopt);
    // A keyword with a capital letter never matches.
    LocalAgent upper = sample();
    upper.id = QStringLiteral("upper");
    upper.keywords = {QStringLiteral("Pair")};
    LocalAgent lower = sample();
    lower.id = QStringLiteral("lower");
    lower.keywords = {QStringLiteral("pair")};
    // The text becomes "pair up", which gives upper 0 and lower 1. upper stands first, so it would
    // win if its keyword matched too. Both copies keep isEnabled false from sample(), so the
    // expected answer also means that route does not pass over disabled agents.
    QCOMPARE(TaskRouter().route(QStringLiteral("Pair up"), {upper, lower})->id, QStringLiteral("lower"));
  }
};

QTEST_GUILESS_MAIN(LocalAgentTest)
#include "tst_local_agent.moc"
