#pragma once
// The two screens of an output tab with nothing to show: the welcome screen
// while no agent is configured (how to connect one, what the product does)
// and the start screen once one is (the name, a tagline and three sample
// prompts that fill the task text).
#include "model/app_language.h"

#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;

namespace korvantis {

class OutputWelcomeView : public QWidget {
  Q_OBJECT
 public:
  explicit OutputWelcomeView(QWidget* parent = nullptr);
  void setLanguage(AppLanguage lang);
  void setPulse(bool pulse);
  QStringList texts() const;

 private:
  QList<QLabel*> labels_;
  QWidget* icon_ = nullptr;
};

class OutputStartView : public QWidget {
  Q_OBJECT
 public:
  // `onSample` receives the sample prompt's text in the language shown.
  explicit OutputStartView(std::function<void(const QString&)> onSample, QWidget* parent = nullptr);
  void setLanguage(AppLanguage lang);
  bool emptyPulse() const { return emptyPulse_; }
  QStringList sampleTexts() const;
  void pressSample(int index);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::function<void(const QString&)> onSample_;
  AppLanguage lang_ = AppLanguage::ru;
  bool emptyPulse_ = false;
  QLabel* tagline_ = nullptr;
  QLabel* hint_ = nullptr;
  QList<QToolButton*> samples_;
  QWidget* icon_ = nullptr;
};

}  // namespace korvantis
