/*
 * Converts the profile to and from its raw text and picks its title by language. Reading compares
 * the text with the raw value of each listed profile, so both directions share one spelling.
 */
#include "execution_profile.h"

#include "model/json_records.h"

namespace korvantis {

QString executionProfileRawValue(ExecutionProfile profile) {
  return profile == ExecutionProfile::production ? QStringLiteral("production")
                                                 : QStringLiteral("development");
}

std::optional<ExecutionProfile> executionProfileFromRawValue(const QString& text) {
  return enumerationFromRawValue<ExecutionProfile>(text, allExecutionProfiles(), executionProfileRawValue);
}

// A profile left out here could not be read back, as the lookup searches only this list.
QList<ExecutionProfile> allExecutionProfiles() {
  return {ExecutionProfile::development, ExecutionProfile::production};
}

QString executionProfileTitle(ExecutionProfile profile, AppLanguage language) {
  if (profile == ExecutionProfile::production)
    return bilingual(language, QStringLiteral("PROD"), QStringLiteral("Продакшн"));
  return bilingual(language, QStringLiteral("DEV"), QStringLiteral("Разработка"));
}

}  // namespace korvantis
