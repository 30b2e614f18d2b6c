#pragma once
// A burst of falling confetti laid over the main panel. Setting the trigger
// makes 40 particles from the palette; 3 seconds later the view clears the
// trigger and the particles. Clicks pass through it.
#include "base/clock.h"

#include <QColor>
#include <QList>
#include <QRandomGenerator>
#include <QUuid>
#include <QWidget>

class QVariantAnimation;

namespace korvantis {

class ConfettiView : public QWidget {
  Q_OBJECT
 public:
  struct Particle {
    QUuid id;
    QColor color;
    double x = 0;         // centre, as a fraction of the width
    double size = 0;      // points
    double rotation = 0;  // degrees turned while falling
    double delay = 0;     // seconds before the fall starts
    int shape = 0;        // 0 circle, 1 rectangle, 2 star
    double duration = 0;  // seconds of the fall
  };
  static constexpr int kParticleCount = 40;
  static constexpr qint64 kResetMs = 3000;

  ConfettiView(QList<QColor> colors, Clock* clock = &Clock::system(),
               QRandomGenerator* random = QRandomGenerator::global(), QWidget* parent = nullptr);

  bool trigger() const { return trigger_; }
  // A change to true starts a burst; the value at creation starts nothing.
  void setTrigger(bool on);
  const QList<Particle>& particles() const { return particles_; }

  static Particle makeParticle(const QList<QColor>& colors, QRandomGenerator& random);
  // Where the particle is painted `elapsed` seconds into the burst, in a view
  // of `size`; empty once it has faded out.
  static QRect particleRect(const Particle& particle, double elapsed, QSize size);

 Q_SIGNALS:
  void triggerChanged(bool on);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QRegion particlesRegion(double elapsed) const;

  QList<QColor> colors_;
  Clock* clock_;
  QRandomGenerator* random_;
  bool trigger_ = false;
  QList<Particle> particles_;
  double elapsed_ = 0;  // seconds since the burst began
  QVariantAnimation* fall_;
  ScheduledCallHandle reset_;
};

}  // namespace korvantis
