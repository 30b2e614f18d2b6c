#pragma once
// One agent's tile on the empty chat: symbol, name, description, "Online"
// when its tool was found, and "Select →". A click runs the given action.
#include "model/app_language.h"
#include "model/local_agent.h"

#include <QAbstractButton>
#include <functional>

class QLabel;

namespace korvantis {

class LineLimitedLabel;

class WelcomeCard : public QAbstractButton {
  Q_OBJECT
 public:
  WelcomeCard(const LocalAgent& agent, bool isRunning, bool isEnabled, bool pulse, AppLanguage lang,
              std::function<void()> onTap, QWidget* parent = nullptr);
  void setState(const LocalAgent& agent, bool isRunning, bool isEnabled, bool pulse, AppLanguage lang);
  bool showsOnlineBadge() const;
  double cardOpacity() const { return isEnabled_ ? 1.0 : 0.45; }
  QString selectText() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  LocalAgent agent_;
  bool isRunning_ = false;
  bool isEnabled_ = true;
  bool pulse_ = false;
  bool hovered_ = false;
  AppLanguage lang_ = AppLanguage::ru;
  QLabel* icon_ = nullptr;
  QLabel* badge_ = nullptr;
  QLabel* name_ = nullptr;
  LineLimitedLabel* description_ = nullptr;
  QLabel* select_ = nullptr;
};

}  // namespace korvantis
