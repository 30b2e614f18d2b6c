/*
 * Turns the API-agent configurations into a list of runs and derives what each run needs from its
 * configuration and model id. The plan puts the id "default" where no model is chosen, and the
 * key, author and argument helpers test for that same id, so they must all keep using
 * defaultApiModel. The system prompt is put together separately from the instructions, the patch
 * rules and the tools section.
 */
#include "api_request_assembly.h"

#include "base/ids.h"

namespace korvantis {

QList<QPair<ApiAgentConfig, QString>> apiRunPlan(const QList<ApiAgentConfig>& configs) {
  QList<QPair<ApiAgentConfig, QString>> plan;
  for (const ApiAgentConfig& config : configs) {
    if (!config.isEnabled) continue;
    QStringList models;
    if (config.provider == ApiProvider::openrouter) {
      // With a, b and an empty id selected and b disabled, only a gets a run; with nothing
      // selected the account gets none.
      for (const QString& model : config.selectedModels)
        if (!config.disabledModels.contains(model)) models << model;
    } else {
      models << defaultApiModel();
    }
    for (const QString& model : models)
      if (!model.isEmpty()) plan.append({config, model});
  }
  return plan;
}

QString apiInstructionsKey(const ApiAgentConfig& config, const QString& model) {
  if (model == defaultApiModel()) return QStringLiteral("api:") + uuidText(config.id);
  // The configuration id is part of the key, so the same model under two accounts keeps separate
  // instructions.
  return QStringLiteral("model:") + uuidText(config.id) + QLatin1Char('|') + model;
}

QString apiMessageAuthor(const ApiAgentConfig& config, const QString& model) {
  return model == defaultApiModel() ? config.displayName() : model;
}

QString apiModelArgument(const QString& model) {
  return model == defaultApiModel() ? QString() : model;
}

QString htmlPatchRules(AppLanguage language) {
  // Only the prose differs by language: the htmlpatch fence and the FIND, REPLACE and END markers
  // must stay identical in both texts.
  return bilingual(
      language,
      QStringLiteral(
          "WHEN MODIFYING HTML CODE: Do NOT rewrite the entire HTML! Instead output ONLY a "
          "patch:\n```htmlpatch\n<!--FIND-->\n<old element exactly as in code>\n<!--REPLACE-->\n"
          "<new element>\n<!--END-->\n```\nMultiple FIND/REPLACE blocks allowed. The app will "
          "apply changes automatically. This saves tokens.\nFor NEW HTML from scratch — output "
          "full code in ```html block as usual."),
      QStringLiteral(
          "КОГДА ИЗМЕНЯЕШЬ HTML-КОД: НЕ переписывай весь HTML заново! Вместо этого выведи ТОЛЬКО "
          "патч в таком формате:\n```htmlpatch\n<!--FIND-->\n<старый элемент точно как в коде>\n"
          "<!--REPLACE-->\n<новый элемент>\n<!--END-->\n```\nМожно указать несколько "
          "FIND/REPLACE блоков. Приложение автоматически применит изменения к существующей "
          "странице. Это экономит токены и ускоряет работу.\nЕсли создаёшь НОВЫЙ HTML с нуля — "
          "выводи полный код в блоке ```html как обычно."));
}

QString apiSystemPrompt(const QString& instructions, AppLanguage language,
                        const QString& toolsSection) {
  QStringList parts;
  // Empty parts are dropped before joining, so without instructions the prompt starts directly
  // with the patch rules, not with a blank line.
  for (const QString& part : {instructions, htmlPatchRules(language), toolsSection})
    if (!part.isEmpty()) parts << part;
  return parts.join(QStringLiteral("\n\n"));
}

}  // namespace korvantis
