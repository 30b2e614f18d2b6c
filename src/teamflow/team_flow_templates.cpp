/*
 * Supplies the names and captions of the ready-made flows and builds their graphs.
 * makeTeamFlowGraph first collects the five built-in agents it relies on, then picks the
 * template's row of role and agent pairs and turns it into nodes, edges between neighbours and a
 * start node. The captions are fixed texts, not derived from the rows, so a changed row calls for
 * a look at its subtitle too.
 */
#include "team_flow_templates.h"

#include <QHash>

namespace korvantis {

QString teamFlowTemplateTitle(TeamFlowTemplate flowTemplate, AppLanguage language) {
  switch (flowTemplate) {
    case TeamFlowTemplate::delivery: return bilingual(language, QStringLiteral("Delivery"), QStringLiteral("Доставка"));
    case TeamFlowTemplate::quickFix: return bilingual(language, QStringLiteral("Quick Fix"), QStringLiteral("Быстрый фикс"));
    case TeamFlowTemplate::research: return bilingual(language, QStringLiteral("Research"), QStringLiteral("Исследование"));
    case TeamFlowTemplate::securityAudit:
      return bilingual(language, QStringLiteral("Security Audit"), QStringLiteral("Аудит безопасности"));
    case TeamFlowTemplate::fullStack: break;
  }
  return QStringLiteral("Full Stack");
}

QString teamFlowTemplateSubtitle(TeamFlowTemplate flowTemplate, AppLanguage language) {
  switch (flowTemplate) {
    case TeamFlowTemplate::delivery:
      return bilingual(language, QStringLiteral("Plan → Build → Review → Final"),
                       QStringLiteral("План → Реализация → Ревью → Финал"));
    case TeamFlowTemplate::quickFix:
      return bilingual(language, QStringLiteral("Fast issue-fix loop"), QStringLiteral("Быстрый цикл исправления"));
    case TeamFlowTemplate::research:
      return bilingual(language, QStringLiteral("Analysis and verification"), QStringLiteral("Аналитика и верификация"));
    case TeamFlowTemplate::securityAudit:
      return bilingual(language, QStringLiteral("Analyze → Audit → Fix → Verify"),
                       QStringLiteral("Анализ → Аудит → Фикс → Верификация"));
    case TeamFlowTemplate::fullStack: break;
  }
  return bilingual(language, QStringLiteral("Back → Front → Tests → Review → Deploy"),
                   QStringLiteral("Бэк → Фронт → Тесты → Ревью → Деплой"));
}

TeamFlowGraph makeTeamFlowGraph(TeamFlowTemplate flowTemplate, const QList<LocalAgent>& catalogue) {
  QHash<QString, LocalAgent> byID;
  // All five are required whichever template is chosen: delivery does not use builtin-glm5, yet a
  // catalogue without it gives an empty graph. The agents are copied from the catalogue, so
  // changes made there reach the new nodes.
  for (const char* id : {"builtin-claude", "builtin-codex", "builtin-gemini", "builtin-qwen", "builtin-glm5"}) {
    const QString key = QString::fromLatin1(id);
    auto it = std::find_if(catalogue.begin(), catalogue.end(), [&](const LocalAgent& a) { return a.id == key; });
    if (it == catalogue.end()) return {};
    byID.insert(key, *it);
  }
  using R = TeamFlowNodeRole;
  // Each pair becomes one node, and its place in the row is its place in the chain. The ids must
  // be among the five checked above, because byID.value() would silently give a default-built
  // agent for another one.
  QList<std::pair<R, const char*>> row;
  switch (flowTemplate) {
    case TeamFlowTemplate::delivery:
      row = {{R::planning, "builtin-gemini"}, {R::implementation, "builtin-codex"}, {R::review, "builtin-claude"},
             {R::final, "builtin-qwen"}};
      break;
    case TeamFlowTemplate::quickFix:
      row = {{R::planning, "builtin-qwen"}, {R::implementation, "builtin-codex"}, {R::review, "builtin-claude"},
             {R::fix, "builtin-codex"}, {R::final, "builtin-codex"}};
      break;
    case TeamFlowTemplate::research:
      row = {{R::planning, "builtin-glm5"}, {R::implementation, "builtin-gemini"}, {R::review, "builtin-claude"},
             {R::final, "builtin-glm5"}};
      break;
    case TeamFlowTemplate::securityAudit:
      row = {{R::planning, "builtin-claude"}, {R::review, "builtin-glm5"}, {R::fix, "builtin-codex"},
             {R::final, "builtin-claude"}};
      break;
    case TeamFlowTemplate::fullStack:
      row = {{R::planning, "builtin-gemini"}, {R::implementation, "builtin-codex"}, {R::implementation, "builtin-qwen"},
             {R::review, "builtin-claude"}, {R::final, "builtin-codex"}};
      break;
  }
  TeamFlowGraph graph;
  for (int i = 0; i < row.size(); ++i) {
    TeamFlowNode node;
    node.id = QUuid::createUuid();
    node.agent = TeamFlowAgent::local(byID.value(QString::fromLatin1(row[i].second)));
    node.role = row[i].first;
    // Five nodes land at 0.12, 0.30, 0.48, 0.66 and 0.84; the clamp would act only from a sixth
    // on, where 1.02 becomes 0.88.
    node.x = std::clamp(0.12 + 0.18 * i, 0.12, 0.88);
    node.y = i % 2 == 0 ? 0.33 : 0.65;
    node.timeoutSeconds = 120;
    graph.nodes << node;
  }
  // Runs after the node loop because it needs the ids of both neighbours; five nodes get four
  // edges.
  for (int i = 0; i + 1 < graph.nodes.size(); ++i)
    graph.edges << TeamFlowEdge{QUuid::createUuid(), graph.nodes[i].id, graph.nodes[i + 1].id};
  if (!graph.nodes.isEmpty()) graph.startNodeID = graph.nodes.first().id;
  return graph;
}

}  // namespace korvantis
