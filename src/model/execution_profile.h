#pragma once
// The guardrail profile the user works under: development or production.
#include "model/app_language.h"

#include <QList>
#include <QString>
#include <optional>

namespace korvantis {

enum class ExecutionProfile { development, production };

QString executionProfileRawValue(ExecutionProfile profile);
std::optional<ExecutionProfile> executionProfileFromRawValue(const QString& text);
QList<ExecutionProfile> allExecutionProfiles();
// "Разработка" / "DEV", "Продакшн" / "PROD".
QString executionProfileTitle(ExecutionProfile profile, AppLanguage language);

}  // namespace korvantis
