// The persistent agents' records and their JSON: the configuration, the
// triggers, the memory entries and the short text of a trigger.
#include "base/dates.h"
#include "persistent/persistent_agent_records.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace korvantis;

namespace {

// Text that doesn't parse, or whose top level is not an object, gives an empty object, so a typo
// in a test string acts like "{}".
QJsonObject object(const QByteArray& json) { return QJsonDocument::fromJson(json).object(); }

// The agentCompleted trigger gets a random id, so two calls give unequal configurations; a test
// has to keep one result and compare with that. apiConfigID and modelID are left unset on purpose
// for the check on absent keys.
PersistentAgentConfig sampleConfig() {
  PersistentAgentConfig c;
  c.id = QUuid(QStringLiteral("{0e0c3e8a-1b2c-4d5e-8f90-a1b2c3d4e5f6}"));
  c.name = QStringLiteral("Ревьюер");
  c.role = QStringLiteral("Check the build");
  c.backendType = AgentBackendType::cli;
  c.cliAgentID = QStringLiteral("builtin-claude");
  c.allowedTools = {QStringLiteral("read_file")};
  // The order matters: the round trip test reads the manual trigger at index 3.
  c.triggers = {AgentTrigger::cron(300, QStringLiteral("5 min")), AgentTrigger::fileChanged(QStringLiteral("/tmp/a b")),
                AgentTrigger::agentCompleted(QUuid::createUuid()), AgentTrigger::manual()};
  c.maxIterationsPerRun = 25;
  c.memoryEnabled = true;
  c.isEnabled = false;
  // The 250 ms make the encoded number of seconds fractional, so a round trip that dropped the
  // fraction would fail.
  c.createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, 30, 15, 250), Qt::UTC);
  return c;
}

// Left without its closing brace so that a test can append either "}" or more keys and then the
// brace.
const QByteArray kConfigJson =
    R"({"id":"0e0c3e8a-1b2c-4d5e-8f90-a1b2c3d4e5f6","name":"n","role":"r","backendType":"api",)"
    R"("allowedTools":[],"triggers":[],"maxIterationsPerRun":3,"memoryEnabled":true,"isEnabled":true,"createdAt":0)";

}  // namespace

// Lets the test data tables hold an AgentTrigger in a column. The macro has to stand outside any
// namespace, hence the full name.
Q_DECLARE_METATYPE(korvantis::AgentTrigger)

class PersistentAgentRecordsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void configurationRoundTripsAndLeavesAbsentKeysOut() {
    const PersistentAgentConfig c = sampleConfig();
    const QJsonObject json = *c.toJson();
    // Ids are written in upper case without braces, although the sample was built from lower-case
    // text.
    QCOMPARE(json.value("id").toString(), QStringLiteral("0E0C3E8A-1B2C-4D5E-8F90-A1B2C3D4E5F6"));
    QCOMPARE(json.value("backendType").toString(), QStringLiteral("cli"));
    // An unset optional field is left out, not written as null.
    QVERIFY(!json.contains("apiConfigID") && !json.contains("modelID"));
    QCOMPARE(json.value("cliAgentID").toString(), QStringLiteral("builtin-claude"));
    QCOMPARE(json.value("createdAt").toDouble(), referenceSeconds(c.createdAt));
    QCOMPARE(json.value("triggers").toArray().at(3).toObject(), QJsonObject({{"manual", QJsonObject()}}));
    // Covers every field at once, including the milliseconds and the random agent id within the
    // triggers.
    QCOMPARE(PersistentAgentConfig::fromJson(json), std::optional<PersistentAgentConfig>(c));
    // The same with the optional keys set to null; lower-case ids read too.
    QJsonObject nulls = object(kConfigJson + "}");
    nulls.insert("apiConfigID", QJsonValue::Null);
    nulls.insert("modelID", QJsonValue::Null);
    nulls.insert("cliAgentID", QJsonValue::Null);
    const std::optional<PersistentAgentConfig> read = PersistentAgentConfig::fromJson(nulls);
    QVERIFY(read);
    QVERIFY(!read->apiConfigID && !read->modelID && !read->cliAgentID);
    // Here the three keys are absent instead of null, and the result must be the same.
    QCOMPARE(PersistentAgentConfig::fromJson(object(kConfigJson + "}")), read);
    // 2001-01-01T00:00:00Z is the number 0; createdAt alone makes two unequal.
    QCOMPARE(read->createdAt, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    PersistentAgentConfig later = *read;
    // One millisecond is enough, so equality doesn't round to seconds.
    later.createdAt = later.createdAt.addMSecs(1);
    QVERIFY(later != *read);
  }

  // Each failing row changes one thing in the complete configuration. The replaced text must match
  // kConfigJson exactly: if it doesn't, replace() changes nothing and the row decodes. Keep both
  // in step when the constant is edited.
  void configurationDecodingIsStrict_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("decodes");
    QTest::newRow("complete") << kConfigJson + "}" << true;
    QTest::newRow("unknown key ignored") << kConfigJson + R"(,"extra":1})" << true;
    QTest::newRow("upper-case backend") << QByteArray(kConfigJson).replace("\"api\"", "\"API\"") + "}" << false;
    QTest::newRow("name missing") << QByteArray(kConfigJson).replace("\"name\":\"n\",", "") + "}" << false;
    // A JSON number alone is not enough; 3 decodes, but 3.5 is refused rather than cut to 3.
    QTest::newRow("iterations fractional") << QByteArray(kConfigJson).replace(":3,", ":3.5,") + "}" << false;
    QTest::newRow("iterations as text") << QByteArray(kConfigJson).replace(":3,", ":\"3\",") + "}" << false;
    // The key may be absent or null, but a value that is not an id fails the whole configuration.
    QTest::newRow("bad api config id") << kConfigJson + R"(,"apiConfigID":"nope"})" << false;
    QTest::newRow("date as text") << QByteArray(kConfigJson).replace("\"createdAt\":0", "\"createdAt\":\"0\"") + "}" << false;
    // A single trigger that doesn't decode takes the configuration down with it instead of being
    // skipped.
    QTest::newRow("bad trigger") << QByteArray(kConfigJson).replace("\"triggers\":[]", "\"triggers\":[{}]") + "}" << false;
  }
  void configurationDecodingIsStrict() {
    QFETCH(QByteArray, json);
    QFETCH(bool, decodes);
    QCOMPARE(PersistentAgentConfig::fromJson(object(json)).has_value(), decodes);
  }

  // An empty `error` means that the message is not checked, not that there is none. Only the rows
  // with no known case or with two of them expect a particular text.
  void triggerDecoding_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<std::optional<AgentTrigger>>("expected");
    QTest::addColumn<QString>("error");
    const QString keys = QString::fromLatin1(kInvalidTriggerKeysMessage);
    const QUuid b(QStringLiteral("{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}"));
    using T = std::optional<AgentTrigger>;
    QTest::newRow("manual") << QByteArray(R"({"manual":{}})") << T(AgentTrigger::manual()) << QString();
    QTest::newRow("manual with keys") << QByteArray(R"({"manual":{"x":1}})") << T(AgentTrigger::manual()) << QString();
    // Keys that name no trigger case are not counted, so "other" beside "cron" does no harm, while
    // "cron" beside "manual" below fails.
    QTest::newRow("integer interval, other key") << QByteArray(R"({"cron":{"intervalSeconds":300,"label":"x"},"other":1})")
                                                 << T(AgentTrigger::cron(300.0, "x")) << QString();
    QTest::newRow("file") << QByteArray(R"({"fileChanged":{"path":"/a"}})") << T(AgentTrigger::fileChanged("/a")) << QString();
    QTest::newRow("agent, lower case") << QByteArray(R"({"agentCompleted":{"agentID":"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"}})")
                                       << T(AgentTrigger::agentCompleted(b)) << QString();
    QTest::newRow("two cases") << QByteArray(R"({"cron":{"intervalSeconds":1,"label":""},"manual":{}})") << T() << keys;
    QTest::newRow("empty") << QByteArray("{}") << T() << keys;
    QTest::newRow("manual not an object") << QByteArray(R"({"manual":true})") << T() << QString();
    QTest::newRow("cron without label") << QByteArray(R"({"cron":{"intervalSeconds":1}})") << T() << QString();
    QTest::newRow("file without path") << QByteArray(R"({"fileChanged":{}})") << T() << QString();
    QTest::newRow("agent without id") << QByteArray(R"({"agentCompleted":{}})") << T() << QString();
  }
  void triggerDecoding() {
    QFETCH(QByteArray, json);
    QFETCH(std::optional<AgentTrigger>, expected);
    QFETCH(QString, error);
    QString why;
    // std::nullopt stands for a failed decode, so this one comparison serves the good and the bad
    // rows.
    QCOMPARE(AgentTrigger::fromJson(object(json), &why), expected);
    if (!error.isEmpty()) QCOMPARE(why, error);
    // What decodes encodes back to its canonical shape and decodes again.
    if (expected) QCOMPARE(AgentTrigger::fromJson(*expected->toJson()), expected);
  }

  void triggerDisplayNames_data() {
    QTest::addColumn<AgentTrigger>("trigger");
    QTest::addColumn<QString>("text");
    QTest::newRow("timer") << AgentTrigger::cron(300, "5 min") << "5 min";
    // An empty label is shown as it is; no text is made up from the 60 seconds.
    QTest::newRow("timer without label") << AgentTrigger::cron(60, "") << "";
    QTest::newRow("file, long path unshortened") << AgentTrigger::fileChanged("/very/long/path/Файл.txt")
                                                 << "File: /very/long/path/Файл.txt";
    QTest::newRow("agent") << AgentTrigger::agentCompleted(QUuid::createUuid()) << "Agent completed";
    QTest::newRow("manual") << AgentTrigger::manual() << "Manual";
  }
  void triggerDisplayNames() {
    QFETCH(AgentTrigger, trigger);
    QFETCH(QString, text);
    QCOMPARE(trigger.displayName(), text);
  }

  // JSON has no number for infinity. The one trigger makes its configuration fail to encode, and
  // that in turn fails the whole list, so no partial output comes back.
  void timerWithoutFiniteIntervalDoesNotEncode() {
    PersistentAgentConfig c = sampleConfig();
    c.triggers = {AgentTrigger::cron(qInf(), "x")};
    QVERIFY(!c.toJson());
    QVERIFY(!encodePersistentAgents({c}));
  }

  void filesAreCompactArrays() {
    const PersistentAgentConfig c = sampleConfig();
    // Encoding gives an optional, which can be read directly here because the sample's interval is
    // finite. The same configuration twice is fine: repeated ids are neither refused nor merged.
    const QByteArray bytes = *encodePersistentAgents({c, c});
    QVERIFY(bytes.startsWith("[{") && !bytes.contains('\n'));
    QCOMPARE(decodePersistentAgents(bytes)->size(), 2);
    // An empty list still encodes to a valid array, which keeps it apart from a failure.
    QCOMPARE(*encodePersistentAgents({}), QByteArray("[]"));
    QVERIFY(!decodePersistentAgents(R"({"a":1})"));

    // One second after the start of 2001, so the timestamp below must be 1.0.
    AgentMemoryEntry entry{QUuid::createUuid(), QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1), Qt::UTC),
                           MemoryEntryType::observation, QStringLiteral("seen")};
    const QByteArray memory = encodeMemoryEntries({entry});
    // Cuts off the outer brackets, since object() reads only an object: "[{...}]" of n bytes
    // becomes the n - 2 bytes between them. This works only because the list has a single entry.
    QCOMPARE(object(memory.mid(1, memory.size() - 2)).value("timestamp").toDouble(), 1.0);
    const std::optional<QList<AgentMemoryEntry>> back = decodeMemoryEntries(memory);
    QVERIFY(back && back->size() == 1);
    QCOMPARE(back->first().type, MemoryEntryType::observation);
    QCOMPARE(back->first().content, QStringLiteral("seen"));
    // One entry without its content fails the whole list.
    QVERIFY(!decodeMemoryEntries(QByteArray(memory).replace("\"content\":\"seen\",", "")));
  }
};

// Runs the tests with a core application and no GUI. The .moc include after it is needed because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(PersistentAgentRecordsTest)
#include "tst_persistent_agent_records.moc"
