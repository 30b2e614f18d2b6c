#pragma once
// What an API-agent run sends besides the task: which configurations and
// models take part, the key of their custom instructions, the author of
// their messages and the system prompt with the HTML patch rules.
#include "agents/api_agent_config.h"
#include "model/app_language.h"

#include <QList>
#include <QPair>
#include <QString>

namespace korvantis {

// The model id that stands for the provider's default model.
inline QString defaultApiModel() { return QStringLiteral("default"); }

// One run per enabled configuration and model, in list order: an OpenRouter
// account once per chosen model that is not switched off, every other one
// once with "default". Empty model ids are left out.
QList<QPair<ApiAgentConfig, QString>> apiRunPlan(const QList<ApiAgentConfig>& configs);

// "api:<ID>" for the default model, else "model:<ID>|<model>".
QString apiInstructionsKey(const ApiAgentConfig& config, const QString& model);

// The configuration's display name for the default model, else the model id.
QString apiMessageAuthor(const ApiAgentConfig& config, const QString& model);

// "" for the default model (the service picks the provider's), else the id.
QString apiModelArgument(const QString& model);

QString htmlPatchRules(AppLanguage language);

// The non-empty ones of the instructions, the patch rules and the tools
// section, separated by blank lines.
QString apiSystemPrompt(const QString& instructions, AppLanguage language,
                        const QString& toolsSection);

}  // namespace korvantis
