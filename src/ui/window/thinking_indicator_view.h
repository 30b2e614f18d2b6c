#pragma once
// The line that shows an agent at work: three waving dots in the agent's
// colour and a status phrase typed out, held, erased and followed by the
// next, with a band of colour sweeping across the letters. The cycle runs
// while the view is shown and stops when it is hidden.
#include "base/clock.h"
#include "model/app_language.h"

#include <QColor>
#include <QStringList>
#include <QWidget>

class QVariantAnimation;

namespace korvantis {

class ThinkingIndicatorView : public QWidget {
  Q_OBJECT
 public:
  static constexpr qint64 kTypeMs = 40;
  static constexpr qint64 kHoldMs = 2500;
  static constexpr qint64 kEraseMs = 20;
  static constexpr qint64 kPauseMs = 300;

  ThinkingIndicatorView(const QColor& agentColor, AppLanguage language, Clock* clock = &Clock::system(),
                        QWidget* parent = nullptr);
  ~ThinkingIndicatorView() override;

  static const QStringList& phrases(AppLanguage language);
  const QString& displayedText() const { return displayed_; }
  int phraseIndex() const { return phraseIndex_; }
  bool isTyping() const { return typing_; }
  bool isCycleRunning() const { return bool(step_); }
  // Vertical offset of dot i (0…2) for a dot phase, in points.
  static double dotOffset(int i, double dotPhase);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void startTyping();
  void typePhrase(int position);
  void erasePhrase();
  void stopCycle();
  void after(qint64 ms, std::function<void()> fn);

  QColor color_;
  AppLanguage language_;
  Clock* clock_;
  int phraseIndex_ = 0;
  QString displayed_;
  QStringList graphemes_;  // the phrase being typed, one entry per character
  bool typing_ = false;
  double dotPhase_ = 0;
  double shimmerOffset_ = -1;
  ScheduledCallHandle step_;
  QVariantAnimation* dots_;
  QVariantAnimation* shimmer_;
};

}  // namespace korvantis
