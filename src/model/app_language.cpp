/*
 * Converts the language setting between its stored text and the enum, reading the settings afresh
 * on each query, and holds the one notifier through which a change is announced.
 */
#include "app_language.h"

#include "app_support.h"

namespace korvantis {

QString appLanguageRawValue(AppLanguage language) {
  return language == AppLanguage::en ? QStringLiteral("en") : QStringLiteral("ru");
}

std::optional<AppLanguage> appLanguageFromRawValue(const QString& text) {
  if (text == QLatin1String("ru")) return AppLanguage::ru;
  if (text == QLatin1String("en")) return AppLanguage::en;
  return std::nullopt;
}

QList<AppLanguage> allAppLanguages() { return {AppLanguage::ru, AppLanguage::en}; }

AppLanguageNotifier& AppLanguageNotifier::instance() {
  // Allocated once and not deleted, so the reference stays valid even while static objects are
  // destroyed at exit.
  static AppLanguageNotifier* notifier = new AppLanguageNotifier();
  return *notifier;
}

AppLanguage appLanguageCurrent() {
  const auto settings = openSettings();
  return settings->value(QStringLiteral("appLanguage")).toString() == QLatin1String("en")
             ? AppLanguage::en
             : AppLanguage::ru;
}

}  // namespace korvantis
