// Team-flow nodes, edges and agents: their JSON with its silent repairs.
#include "base/ids.h"
#include "teamflow/team_flow_records.h"

#include <QJsonDocument>
#include <QTest>

using namespace korvantis;

namespace {

// Upper-case on purpose: fixtures below spell the same id in lower case, and comparing against
// this text shows that uuidText() gives the upper-case form without braces.
const char* kId = "6F1C2B0E-8A3D-4C1E-9B7A-0D2E3F4A5B6C";

// Aborts the run on a fixture that does not parse. Otherwise a typo would give an empty object,
// which TeamFlowAgent::fromJson reads as a valid local agent.
QJsonObject object(const QByteArray& json) {
  const QJsonDocument doc = QJsonDocument::fromJson(json);
  if (!doc.isObject()) qFatal("fixture is not an object: %s", json.constData());
  return doc.object();
}

const LocalAgent& builtIn(const char* id) {
  for (const LocalAgent& a : LocalAgent::builtInAgents())
    if (a.id == QLatin1String(id)) return a;
  // qFatal does not return, so the function needs no return value after the loop.
  qFatal("no built-in agent %s", id);
}

}  // namespace

// QTest runs each private slot as a test; a slot named with the suffix _data fills the table of
// rows for the test it is named after, which then runs once per row.
class TeamFlowRecordsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The id is the one required member. A missing agent becomes builtin-codex here, whereas an
  // agent object that is present but empty becomes builtin-claude (see localAgentByName).
  void nodeWithOnlyIdTakesFallbacks() {
    const auto node = TeamFlowNode::fromJson(object(R"({"id": "6f1c2b0e-8a3d-4c1e-9b7a-0d2e3f4a5b6c"})"));
    QVERIFY(node);
    QCOMPARE(uuidText(node->id), QString::fromLatin1(kId));
    QCOMPARE(*node->agent.localAgent(), builtIn("builtin-codex"));
    QCOMPARE(node->role, TeamFlowNodeRole::implementation);
    QCOMPARE(node->note, QString());
    QCOMPARE(node->x, 0.5);
    QCOMPARE(node->y, 0.5);
    QCOMPARE(node->timeoutSeconds, 120);
  }

  // Each row holds bare JSON members, without braces, that the test splices in after a valid id. A
  // defect costs only the member it is in: the node still loads, with that member's fallback.
  void nodeDefectsAreRepairedSilently_data() {
    QTest::addColumn<QByteArray>("members");
    QTest::addColumn<QString>("agentId");
    QTest::addColumn<int>("role");
    QTest::addColumn<double>("x");
    // QTest checks the cell type against the column at run time, so the rows must write
    // qint64(120); a plain 120 would be an int and abort.
    QTest::addColumn<qint64>("timeout");
    QTest::newRow("agent as bare text") << QByteArray(R"("agent": "claude")") << "local:builtin-codex"
                                        << int(TeamFlowNodeRole::implementation) << 0.5 << qint64(120);
    // TeamFlowAgent::fromJson gives no agent for this object, and the node answers that with its
    // own fallback instead of failing.
    QTest::newRow("api agent without config")
        << QByteArray(R"("agent": {"kind": "api", "apiModelID": "m"})") << "local:builtin-codex"
        << int(TeamFlowNodeRole::implementation) << 0.5 << qint64(120);
    QTest::newRow("unknown kind") << QByteArray(R"("agent": {"kind": "remote"})") << "local:builtin-codex"
                                  << int(TeamFlowNodeRole::implementation) << 0.5 << qint64(120);
    // Raw values are matched with their case, so "Planning" is an unknown role and becomes
    // implementation.
    QTest::newRow("capitalised role") << QByteArray(R"("role": "Planning")") << "local:builtin-codex"
                                      << int(TeamFlowNodeRole::implementation) << 0.5 << qint64(120);
    // A number outside the canvas is kept as it is: 1.5 stays 1.5. Just a missing or non-numeric x
    // turns into 0.5.
    QTest::newRow("every role: fix, x outside canvas")
        << QByteArray(R"("role": "fix", "x": 1.5, "timeoutSeconds": 45)") << "local:builtin-codex"
        << int(TeamFlowNodeRole::fix) << 1.5 << qint64(45);
    // A timeout of 1.5 is a number but not a whole one; it falls back to 120 and is not cut to 1.
    QTest::newRow("wrong types") << QByteArray(R"("role": 3, "x": "left", "note": 7, "timeoutSeconds": 1.5)")
                                 << "local:builtin-codex" << int(TeamFlowNodeRole::implementation) << 0.5
                                 << qint64(120);
    QTest::newRow("local agent by text gemini")
        << QByteArray(R"("agent": {"localAgent": "gemini"}, "role": "review")") << "local:builtin-gemini"
        << int(TeamFlowNodeRole::review) << 0.5 << qint64(120);
  }
  void nodeDefectsAreRepairedSilently() {
    QFETCH(QByteArray, members);
    QFETCH(QString, agentId);
    QFETCH(int, role);
    QFETCH(double, x);
    QFETCH(qint64, timeout);
    const auto node = TeamFlowNode::fromJson(object("{\"id\": \"" + QByteArray(kId) + "\", " + members + "}"));
    QVERIFY(node);
    QCOMPARE(node->agent.id(), agentId);
    QCOMPARE(int(node->role), role);
    QCOMPARE(node->x, x);
    QCOMPARE(node->timeoutSeconds, timeout);
  }

  // An unreadable id is the defect that is not repaired. Edges name their ends by node id, so an
  // invented one would leave them pointing at nothing.
  void nodeWithoutReadableIdFails_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("missing") << QByteArray(R"({"role": "fix"})");
    QTest::newRow("not a uuid") << QByteArray(R"({"id": "node-1"})");
    QTest::newRow("number") << QByteArray(R"({"id": 5})");
  }
  void nodeWithoutReadableIdFails() {
    QFETCH(QByteArray, json);
    QCOMPARE(TeamFlowNode::fromJson(object(json)).has_value(), false);
  }

  // A bare name is matched against the binary as well as the short id, so "glm" and "glm5" both
  // give builtin-glm5. Without a kind the agent counts as local, and an unknown name gives
  // builtin-claude.
  void localAgentByName_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("agentId");
    QTest::newRow("binary gemini") << QByteArray(R"({"localAgent": "gemini"})") << "builtin-gemini";
    QTest::newRow("short id glm5") << QByteArray(R"({"kind": "local", "localAgent": "glm5"})") << "builtin-glm5";
    QTest::newRow("binary glm") << QByteArray(R"({"localAgent": "glm"})") << "builtin-glm5";
    QTest::newRow("unknown name") << QByteArray(R"({"localAgent": "cursor"})") << "builtin-claude";
    QTest::newRow("empty object") << QByteArray("{}") << "builtin-claude";
    QTest::newRow("malformed agent object")
        << QByteArray(R"({"localAgent": {"id": "x"}})") << "builtin-claude";
  }
  void localAgentByName() {
    QFETCH(QByteArray, json);
    QFETCH(QString, agentId);
    const auto agent = TeamFlowAgent::fromJson(object(json));
    QVERIFY(agent);
    QCOMPARE(agent->kind(), TeamFlowAgent::Kind::local);
    QCOMPARE(agent->localAgent()->id, agentId);
  }

  void apiAgents() {
    const QByteArray minimal = R"({"kind": "api", "apiConfigID": "6f1c2b0e-8a3d-4c1e-9b7a-0d2e3f4a5b6c"})";
    const auto agent = TeamFlowAgent::fromJson(object(minimal));
    QVERIFY(agent);
    const TeamFlowAgent::Api* api = agent->apiAgent();
    QVERIFY(api);
    QCOMPARE(api->modelID, QString());
    QCOMPARE(api->label, QStringLiteral("API"));
    QCOMPARE(api->provider, ApiProvider::unknown);
    QCOMPARE(agent->id(), QStringLiteral("api:") + QLatin1String(kId));

    QVERIFY(!TeamFlowAgent::fromJson(object(R"({"kind": "api"})")));
    // A provider that is absent reads as unknown, but one that is present and not recognised
    // rejects the whole agent, even with a valid config id.
    QVERIFY(!TeamFlowAgent::fromJson(object(
        R"({"kind": "api", "apiConfigID": "6F1C2B0E-8A3D-4C1E-9B7A-0D2E3F4A5B6C", "apiProvider": "mistral"})")));

    // The model is trimmed before it joins the id: "   " leaves just "api:" and the config, while
    // " x " adds "|x".
    const QUuid config = QUuid::createUuid();
    QCOMPARE(TeamFlowAgent::api(config, QStringLiteral("   "), QStringLiteral("L"), ApiProvider::openai).id(),
             QStringLiteral("api:") + uuidText(config));
    QCOMPARE(TeamFlowAgent::api(config, QStringLiteral(" x "), QStringLiteral("L"), ApiProvider::openai).id(),
             QStringLiteral("api:") + uuidText(config) + QStringLiteral("|x"));
  }

  // Covers both agent kinds with each role, so a role or agent field lost in either direction
  // shows up as an unequal node.
  void recordsRoundTrip() {
    const QList<TeamFlowAgent> agents{
        TeamFlowAgent::local(builtIn("builtin-qwen")),
        TeamFlowAgent::api(QUuid::createUuid(), QStringLiteral("claude-sonnet"), QStringLiteral("Sonnet"),
                           ApiProvider::anthropic)};
    for (const TeamFlowAgent& agent : agents) {
      for (TeamFlowNodeRole role : allTeamFlowNodeRoles()) {
        // The values are positional, so this line depends on the order in which TeamFlowNode
        // declares its fields.
        TeamFlowNode node{QUuid::createUuid(), agent, role, QStringLiteral("заметка"), 0.1, 0.9, 600};
        const QJsonObject json = node.toJson();
        // QJsonObject returns its keys sorted, hence the alphabetical list. A new member in
        // toJson() must be added here in its sorted place.
        QCOMPARE(json.keys(), (QStringList{"agent", "id", "note", "role", "timeoutSeconds", "x", "y"}));
        const auto back = TeamFlowNode::fromJson(json);
        QVERIFY(back);
        QVERIFY(*back == node);
      }
    }
    const TeamFlowEdge edge{QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()};
    QVERIFY(*TeamFlowEdge::fromJson(edge.toJson()) == edge);
    // An edge has no fallback for a missing end; without toNodeID it is dropped.
    QJsonObject broken = edge.toJson();
    broken.remove(QStringLiteral("toNodeID"));
    QVERIFY(!TeamFlowEdge::fromJson(broken));
  }

  void enumerations() {
    QStringList templates;
    for (TeamFlowTemplate t : allTeamFlowTemplates()) {
      templates << teamFlowTemplateRawValue(t);
      QCOMPARE(teamFlowTemplateFromRawValue(teamFlowTemplateRawValue(t)), t);
    }
    // Pins the spelling and the order of the templates; renaming a raw value would make text
    // stored under the old name unreadable.
    QCOMPARE(templates, (QStringList{"delivery", "quickFix", "research", "securityAudit", "fullStack"}));
    QCOMPARE(teamFlowTemplateFromRawValue(QStringLiteral("Delivery")), std::nullopt);
    QCOMPARE(teamFlowNodeRoleTitle(TeamFlowNodeRole::implementation, AppLanguage::en), QStringLiteral("Build"));
    QCOMPARE(teamFlowNodeRoleTitle(TeamFlowNodeRole::fix, AppLanguage::ru), QStringLiteral("Фикс"));
    QCOMPARE(teamFlowNodeRoleRawValue(TeamFlowNodeRole::final), QStringLiteral("final"));
  }
};

// Runs on a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TeamFlowRecordsTest)
#include "tst_team_flow_records.moc"
