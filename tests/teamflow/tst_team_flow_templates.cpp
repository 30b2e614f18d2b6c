// The five ready-made flows: their chains of built-in agents and roles, the
// positions of their nodes, and a catalogue that lacks one agent.
#include "teamflow/team_flow_templates.h"

#include <QTest>

using namespace korvantis;

// QFETCH and addColumn carry the enum through Qt's meta-type system, which needs this declaration.
// The macro has to stand at global scope, outside the test class.
Q_DECLARE_METATYPE(TeamFlowTemplate)

class TeamFlowTemplatesTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void templatesBuildTheirChains_data() {
    QTest::addColumn<TeamFlowTemplate>("flowTemplate");
    QTest::addColumn<QString>("chain");  // "role@agent" per node
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("russian");
    QTest::newRow("delivery") << TeamFlowTemplate::delivery
                              << "planning@gemini implementation@codex review@claude final@qwen"
                              << "Delivery" << "Доставка";
    QTest::newRow("quickFix") << TeamFlowTemplate::quickFix
                              << "planning@qwen implementation@codex review@claude fix@codex final@codex"
                              << "Quick Fix" << "Быстрый фикс";
    QTest::newRow("research") << TeamFlowTemplate::research
                              << "planning@glm5 implementation@gemini review@claude final@glm5"
                              << "Research" << "Исследование";
    QTest::newRow("securityAudit") << TeamFlowTemplate::securityAudit
                                   << "planning@claude review@glm5 fix@codex final@claude"
                                   << "Security Audit" << "Аудит безопасности";
    // The one row with the same title in both languages, and the one where a role occurs twice in
    // a chain.
    QTest::newRow("fullStack")
        << TeamFlowTemplate::fullStack
        << "planning@gemini implementation@codex implementation@qwen review@claude final@codex"
        << "Full Stack" << "Full Stack";
  }
  void templatesBuildTheirChains() {
    QFETCH(TeamFlowTemplate, flowTemplate);
    QFETCH(QString, chain);
    QFETCH(QString, english);
    QFETCH(QString, russian);
    QCOMPARE(teamFlowTemplateTitle(flowTemplate, AppLanguage::en), english);
    QCOMPARE(teamFlowTemplateTitle(flowTemplate, AppLanguage::ru), russian);

    const TeamFlowGraph graph = makeTeamFlowGraph(flowTemplate);
    QStringList built;
    // Dropping the 8 characters of "builtin-" turns the id "builtin-codex" into "codex", so a node
    // reads "implementation@codex". localAgent() is dereferenced unchecked: each node must hold a
    // local agent.
    for (const TeamFlowNode& node : graph.nodes)
      built << teamFlowNodeRoleRawValue(node.role) + QLatin1Char('@') +
                   node.agent.localAgent()->id.mid(QStringLiteral("builtin-").size());
    QCOMPARE(built.join(QLatin1Char(' ')), chain);
    // Five columns 0.18 apart. A chain of four nodes uses the first four and ends at 0.66; a
    // template with a sixth node would need another entry here.
    const QList<double> xs{0.12, 0.30, 0.48, 0.66, 0.84};
    for (qsizetype i = 0; i < graph.nodes.size(); ++i) {
      const TeamFlowNode& node = graph.nodes.at(i);
      // The tolerance lets the position be computed, as 0.12 + 0.18 * i, without an exact match in
      // the last bits.
      QVERIFY(qAbs(node.x - xs.at(i)) < 1e-9);
      // Nodes alternate between two rows: indexes 0, 2 and 4 lie at 0.33, indexes 1 and 3 at 0.65.
      QCOMPARE(node.y, i % 2 == 0 ? 0.33 : 0.65);
      QCOMPARE(node.timeoutSeconds, 120);
      QVERIFY(node.note.isEmpty());
      // The whole catalogue record, as a copy.
      QVERIFY(LocalAgent::builtInAgents().contains(*node.agent.localAgent()));
    }
    // One edge fewer than nodes, each from a node to the next in the list, makes a single
    // unbranched chain that begins at the start node.
    QCOMPARE(graph.edges.size(), graph.nodes.size() - 1);
    for (qsizetype i = 0; i < graph.edges.size(); ++i) {
      QCOMPARE(graph.edges.at(i).fromNodeID, graph.nodes.at(i).id);
      QCOMPARE(graph.edges.at(i).toNodeID, graph.nodes.at(i + 1).id);
    }
    QCOMPARE(graph.startNodeID, graph.nodes.first().id);

    // Built again: the same chain under new ids.
    const TeamFlowGraph again = makeTeamFlowGraph(flowTemplate);
    // Fresh ids keep a flow built twice from sharing nodes or edges, while the agents compare
    // equal.
    QCOMPARE(again.nodes.size(), graph.nodes.size());
    QVERIFY(again.nodes.first().id != graph.nodes.first().id);
    QVERIFY(again.edges.first().id != graph.edges.first().id);
    QCOMPARE(again.nodes.first().agent, graph.nodes.first().agent);

    // A catalogue without GLM 5 gives nothing, whatever the template uses.
    QList<LocalAgent> catalogue = LocalAgent::builtInAgents();
    // The delivery row shows the rule best: it uses gemini, codex, claude and qwen, yet still
    // comes back empty without GLM 5.
    catalogue.removeIf([](const LocalAgent& a) { return a.id == QLatin1String("builtin-glm5"); });
    const TeamFlowGraph empty = makeTeamFlowGraph(flowTemplate, catalogue);
    QVERIFY(empty.nodes.isEmpty());
    QVERIFY(empty.edges.isEmpty());
    // The start is unset as well, so an empty graph never names a node it lacks.
    QVERIFY(!empty.startNodeID);
  }
};

// Runs without a GUI application, so the template code tested here must not come to need widgets.
QTEST_GUILESS_MAIN(TeamFlowTemplatesTest)
#include "tst_team_flow_templates.moc"
