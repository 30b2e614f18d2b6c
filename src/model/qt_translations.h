#pragma once
// Qt's own texts (the standard buttons, the file dialog, the message boxes)
// in the interface language: the distribution's translations of Qt are
// installed on the application while the language is Russian and taken off
// again for English, the language Qt's texts are written in. Open windows
// follow a change at once (Qt sends them a LanguageChange).
#include "model/app_language.h"

#include <QObject>
#include <QTranslator>
#include <memory>
#include <optional>
#include <vector>

namespace korvantis {

class QtTranslations : public QObject {
  Q_OBJECT
 public:
  explicit QtTranslations(QObject* parent = nullptr);
  ~QtTranslations() override;

  void setLanguage(AppLanguage language);

 private:
  void removeAll();

  std::optional<AppLanguage> language_;
  std::vector<std::unique_ptr<QTranslator>> installed_;
};

}  // namespace korvantis
