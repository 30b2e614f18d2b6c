/*
 * Keeps the Qt translators installed on the application in step with the chosen language, owning
 * them for as long as they are installed.
 */
#include "qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>

namespace korvantis {

namespace {

Q_LOGGING_CATEGORY(lcTranslations, "korvantis.translations")

// "qt" is the catalogue of the Qt modules' texts (qtbase, qtmultimedia);
// the web engine's context menus have a file of their own.
constexpr const char* kCatalogues[] = {"qt", "qtwebengine"};

}  // namespace

QtTranslations::QtTranslations(QObject* parent) : QObject(parent) {}

QtTranslations::~QtTranslations() { removeAll(); }

void QtTranslations::setLanguage(AppLanguage language) {
  // Before the first call language_ is empty and equals no language, so that call goes through
  // even for English.
  if (language_ == language) return;
  language_ = language;
  removeAll();
  if (language == AppLanguage::en) return;
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  const QString suffix = QLatin1Char('_') + appLanguageRawValue(language);
  for (const char* catalogue : kCatalogues) {
    auto translator = std::make_unique<QTranslator>();
    const QString name = QString::fromLatin1(catalogue) + suffix;
    // A catalogue that does not load is skipped with a warning; the other is still tried.
    if (!translator->load(name, folder)) {
      qCWarning(lcTranslations) << "no" << name << "in" << folder;
      continue;
    }
    QCoreApplication::installTranslator(translator.get());
    installed_.push_back(std::move(translator));
  }
}

void QtTranslations::removeAll() {
  // The application holds bare pointers, so each translator is taken off before clear destroys it.
  for (const std::unique_ptr<QTranslator>& translator : installed_)
    QCoreApplication::removeTranslator(translator.get());
  installed_.clear();
}

}  // namespace korvantis
