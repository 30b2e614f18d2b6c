#pragma once
// The interface language: Russian by default, English on request.
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace korvantis {

enum class AppLanguage { ru, en };

// The stored string ("ru" / "en") and back; any other text is absent.
QString appLanguageRawValue(AppLanguage language);
std::optional<AppLanguage> appLanguageFromRawValue(const QString& text);
QList<AppLanguage> allAppLanguages();

// The language now chosen: the setting "appLanguage"; "en" gives English,
// anything else (or nothing) Russian. Callable from any thread.
AppLanguage appLanguageCurrent();

// Announces, on the GUI thread, that the language setting has changed, for
// the views that keep texts made when they were built (the code cards).
class AppLanguageNotifier : public QObject {
  Q_OBJECT
 public:
  static AppLanguageNotifier& instance();
  void announce(AppLanguage language) { Q_EMIT changed(language); }
 Q_SIGNALS:
  void changed(AppLanguage language);
};

// Picks the English or the Russian twin of a text.
inline QString bilingual(AppLanguage language, const QString& english, const QString& russian) {
  return language == AppLanguage::en ? english : russian;
}

}  // namespace korvantis
