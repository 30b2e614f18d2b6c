// The view model's team-flow commands: the agents a node can be given, the
// default agent of a new node, the mode switch, templates and the notices of
// refused links.
#include "team_flow_fixture.h"
#include "teamflow/team_flow_agents.h"

#include <QTest>

using namespace korvantis;
using namespace korvantis::test;

namespace {

// Gives every configuration a fresh id, so two entries of the same provider stay distinct and a
// test can refer back to one through its id. Left out, the lists are empty and the configuration
// is enabled.
ApiAgentConfig config(ApiProvider provider, const QString& token, QStringList selected = {},
                      QStringList disabled = {}, bool enabled = true) {
  ApiAgentConfig c;
  c.id = newUuid();
  c.provider = provider;
  c.token = token;
  c.selectedModels = std::move(selected);
  c.disabledModels = std::move(disabled);
  c.isEnabled = enabled;
  return c;
}

// Flattens an option to one line, so that a whole list can be compared at once. An agent without a
// local part is taken to have an API part, which is dereferenced unchecked. An empty model shows
// as "[]".
QString describe(const TeamFlowAgent& agent) {
  if (const LocalAgent* local = agent.localAgent()) return QStringLiteral("local ") + local->id;
  const TeamFlowAgent::Api& api = *agent.apiAgent();
  return apiProviderRawValue(api.provider) + QLatin1Char(' ') + QLatin1Char('[') + api.modelID +
         QStringLiteral("] ") + api.label;
}

}  // namespace

// Qt Test runs each private slot as a test of its own; a slot ending in _data fills the rows that
// the slot of the same name fetches.
class TeamFlowEditingTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void agentOptions() {
    // A disabled local agent is still offered: "agent-off" is expected in the list below.
    const LocalAgent off = TeamFlowFixture::agent("off", false);
    // The openrouter entry mixes three cases: " meta/llama " is offered trimmed, "gone" is dropped
    // because it is disabled, and "x/y" stays because the disabled "x/y " with its trailing space
    // does not match it. The second anthropic entry has its single selected model disabled and
    // falls back to one option without a model. The disabled googleGemini entry yields nothing.
    const QList<ApiAgentConfig> apis{
        config(ApiProvider::openai, "sk-openai-7777"),
        config(ApiProvider::openrouter, "or", {" meta/llama ", "x/y", "gone"}, {"gone", "x/y "}),
        config(ApiProvider::anthropic, "key-ZZZZ"),
        config(ApiProvider::anthropic, "key-aaaa", {"gone"}, {"gone"}),
        config(ApiProvider::googleGemini, "gm-1234", {}, {}, false),
        config(ApiProvider::unknown, "abc"),
    };
    const QStringList described = [&] {
      QStringList list;
      for (const TeamFlowAgent& a : teamFlowAgentOptions({off, TeamFlowFixture::agent("on")}, apis))
        list << describe(a);
      return list;
    }();
    // Local agents come first, in the order given. The API options are sorted: anthropic moves
    // ahead of openai although it was configured later, and "…aaaa" precedes "…ZZZZ" although it
    // was passed second, an order a case-sensitive comparison would reverse. A label without a
    // model ends in the last four characters of the token.
    QCOMPARE(described, (QStringList{
                            "local agent-off",
                            "local agent-on",
                            "anthropic [] Anthropic • …aaaa",
                            "anthropic [] Anthropic • …ZZZZ",
                            "openai [] OpenAI • …7777",
                            "openrouter [meta/llama] meta/llama",
                            "openrouter [x/y] x/y",
                            "unknown [] Unknown API",
                        }));
    // Keyed by id: one entry per model of a configuration.
    const QList<TeamFlowAgent> options = teamFlowAgentOptions({}, apis);
    // With no local agents, index 3 follows the two anthropic options and the openai one. The id
    // carries the trimmed model name.
    QCOMPARE(options.at(3).id(), "api:" + uuidText(apis[1].id) + "|meta/llama");
  }

  // How an API node names itself in its request, its response and the chat.
  void apiNodeNames() {
    const QUuid id = QUuid::fromString(QStringLiteral("6f1c2b0e-8a3d-4c1e-9b7a-0d2e3f4a5b6c"));
    // The id goes in with lowercase letters and comes out in capitals. An empty model selects the
    // "api:" prefix; a named one selects "model:" and is appended after a bar.
    QCOMPARE(apiFlowInstructionsKey(id, QString()), QStringLiteral("api:6F1C2B0E-8A3D-4C1E-9B7A-0D2E3F4A5B6C"));
    QCOMPARE(apiFlowInstructionsKey(id, "gpt-4o"), QStringLiteral("model:6F1C2B0E-8A3D-4C1E-9B7A-0D2E3F4A5B6C|gpt-4o"));
    QCOMPARE(apiFlowCommandLine(ApiProvider::googleGemini, QString()), QStringLiteral("api-flow:googleGemini:default"));
    QCOMPARE(apiFlowCommandLine(ApiProvider::openrouter, "x/y"), QStringLiteral("api-flow:openrouter:x/y"));
    // The first argument that is not empty wins: the model, then the provider's title, then the
    // label.
    QCOMPARE(apiFlowMessageAuthor("m", "OpenAI", "L"), QStringLiteral("m"));
    QCOMPARE(apiFlowMessageAuthor("", "OpenAI", "L"), QStringLiteral("OpenAI"));
    QCOMPARE(apiFlowMessageAuthor("", "", "L"), QStringLiteral("L"));
    // The extension is matched whatever its case. An extension without an entry, such as heic, and
    // a name with no extension both give image/jpeg.
    QCOMPARE(flowImageMimeType("Shot.PNG"), QStringLiteral("image/png"));
    QCOMPARE(flowImageMimeType("a.webp"), QStringLiteral("image/webp"));
    QCOMPARE(flowImageMimeType("anim.GIF"), QStringLiteral("image/gif"));
    QCOMPARE(flowImageMimeType("photo.heic"), QStringLiteral("image/jpeg"));
    QCOMPARE(flowImageMimeType("noextension"), QStringLiteral("image/jpeg"));
  }

  // The rows walk down the fallbacks. The first has builtin-claude both enabled and selected and
  // still expects builtin-qwen, so the default order outranks the selection. The selected agent
  // counts in the third row, where no local agent is enabled, and the last row has neither.
  void newNodeAgent_data() {
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("expected");
    QTest::newRow("default agent, in its order") << QStringList{"builtin-claude", "builtin-qwen"} << "builtin-claude"
                                                 << "local:builtin-qwen";
    QTest::newRow("first enabled otherwise") << QStringList{"agent-mine"} << "" << "local:agent-mine";
    QTest::newRow("selected agent") << QStringList{} << "builtin-glm5" << "local:builtin-glm5";
    QTest::newRow("first built-in agent") << QStringList{} << "" << "local:builtin-claude";
  }
  void newNodeAgent() {
    QFETCH(QStringList, enabled);
    QFETCH(QString, selected);
    QFETCH(QString, expected);
    TeamFlowFixture f;
    QList<LocalAgent> agents;
    // The whole built-in list is installed with just the row's ids switched on, so disabled agents
    // are present and have to be passed over.
    for (const LocalAgent& a : LocalAgent::builtInAgents()) {
      LocalAgent copy = a;
      copy.isEnabled = enabled.contains(a.id);
      agents << copy;
    }
    if (enabled.contains("agent-mine")) agents << makeAgent("agent-mine");
    f.vm->agentVM().setLocalAgents(agents);
    // An empty id means that no selection is made, leaving the view model with the one it starts
    // with.
    if (!selected.isEmpty()) f.vm->agentVM().setSelectedAgent(makeAgent(selected));
    f.vm->addTeamFlowNode();
    QCOMPARE(f.vm->teamFlowManager().teamFlowNodes().last().agent.id(), expected);
    // A given agent is used as it is.
    const TeamFlowAgent api = TeamFlowAgent::api(newUuid(), "m", "M", ApiProvider::openai);
    f.vm->addTeamFlowNode(api);
    QCOMPARE(f.vm->teamFlowManager().teamFlowNodes().last().agent, api);
    // The second node was linked from the first as it was added, hence one edge for two nodes.
    QCOMPARE(f.vm->teamFlowManager().teamFlowEdges().size(), 1);
  }

  // One running scenario: the notices pile up in the same chat, so the later counts and positions
  // depend on every step before them.
  void modeTemplatesAndRefusals() {
    TeamFlowFixture f;
    f.vm->agentVM().setAutoRoute(true);
    f.vm->agentVM().setOrchestratedMode(true);
    f.vm->toggleTeamFlowMode();
    QVERIFY(f.vm->teamFlowManager().teamFlowMode());
    // Switching the flow on clears both other routing modes.
    QVERIFY(!f.vm->agentVM().autoRoute() && !f.vm->agentVM().orchestratedMode());
    f.vm->agentVM().setAutoRoute(true);
    f.vm->toggleTeamFlowMode();  // off: nothing posted, routing left alone
    QVERIFY(f.vm->agentVM().autoRoute());
    f.vm->toggleTeamFlowMode();
    // Three toggles, two notices: on, off, on.
    QCOMPARE(f.textsBy("Flow"), (QStringList{"Team Flow enabled. Add nodes or choose a template.",
                                             "Team Flow enabled. Add nodes or choose a template."}));

    // With false as second argument the template fills the graph with its four nodes but posts no
    // notice, so the count stays at two.
    f.vm->applyTeamFlowTemplate(TeamFlowTemplate::securityAudit, false);
    QCOMPARE(f.textsBy("Flow").size(), 2);
    QCOMPARE(f.vm->teamFlowManager().teamFlowNodes().size(), 4);
    f.vm->setAppLanguage(AppLanguage::ru);
    f.vm->applyTeamFlowTemplate(TeamFlowTemplate::quickFix, true);
    QCOMPARE(f.textsBy("Flow").last(), QStringLiteral("Шаблон применен: Быстрый фикс."));

    // A refused link, reported through the manager's callbacks.
    const QList<TeamFlowNode> nodes = f.vm->teamFlowManager().teamFlowNodes();
    TeamFlowManager& flow = f.vm->teamFlowManager();
    AppViewModel* vm = f.vm.get();
    // The template's nodes form a chain, so a link from the last back to the first closes a cycle.
    // The callbacks run inside connect, and the captured pointer stays valid because the fixture
    // outlives both calls.
    flow.connect(nodes.last().id, nodes.first().id, [vm] { vm->reportTeamFlowCycle(); },
                 [vm] { vm->reportTeamFlowSelfLink(); });
    flow.connect(nodes.first().id, nodes.first().id, [vm] { vm->reportTeamFlowCycle(); },
                 [vm] { vm->reportTeamFlowSelfLink(); });
    f.vm->setAppLanguage(AppLanguage::en);
    f.vm->reportTeamFlowCycle();
    f.vm->reportTeamFlowSelfLink();
    // The first three notices are the two for the mode and the one for the template. Of the
    // remaining four, two were posted in Russian before the switch and keep that text; the
    // language is chosen when a notice is posted.
    QCOMPARE(f.textsBy("Flow").mid(3), (QStringList{"Связь создает цикл. Операция отменена.",
                                                    "Нода не может ссылаться сама на себя.",
                                                    "Connection creates a cycle. Operation cancelled.",
                                                    "Node cannot link to itself."}));
  }
};

// The .moc include that follows is needed because a Q_OBJECT class is defined in a source file and
// not in a header.
QTEST_GUILESS_MAIN(TeamFlowEditingTest)
#include "tst_team_flow_editing.moc"
