#include "execution_profile.h"

namespace korvantis {

QString executionProfileRawValue(ExecutionProfile profile) {
  return profile == ExecutionProfile::production ? QStringLiteral("production")
                                                 : QStringLiteral("development");
}

std::optional<ExecutionProfile> executionProfileFromRawValue(const QString& text) {
  if (text == QLatin1String("development")) return ExecutionProfile::development;
  if (text == QLatin1String("production")) return ExecutionProfile::production;
  return std::nullopt;
}

QList<ExecutionProfile> allExecutionProfiles() {
  return {ExecutionProfile::development, ExecutionProfile::production};
}

QString executionProfileTitle(ExecutionProfile profile, AppLanguage language) {
  if (profile == ExecutionProfile::production)
    return bilingual(language, QStringLiteral("PROD"), QStringLiteral("Продакшн"));
  return bilingual(language, QStringLiteral("DEV"), QStringLiteral("Разработка"));
}

}  // namespace korvantis
