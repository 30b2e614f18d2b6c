#include "confetti_view.h"

#include "base/ids.h"
#include "window_widgets.h"

#include <QPainter>
#include <QRegion>
#include <QVariantAnimation>

namespace korvantis {

namespace {

double uniform(QRandomGenerator& r, double low, double high) { return low + r.generateDouble() * (high - low); }

}  // namespace

ConfettiView::ConfettiView(QList<QColor> colors, Clock* clock, QRandomGenerator* random, QWidget* parent)
    : QWidget(parent), colors_(std::move(colors)), clock_(clock), random_(random), fall_(new QVariantAnimation(this)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  fall_->setStartValue(0.0);
  fall_->setEndValue(2.6);
  fall_->setDuration(2600);
  connect(fall_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    // Only where a particle was and where it is now is painted again: the
    // view lies over the whole panel, which would otherwise be painted anew
    // at every frame of the fall.
    QRegion dirty = particlesRegion(elapsed_);
    elapsed_ = v.toDouble();
    dirty += particlesRegion(elapsed_);
    if (!dirty.isEmpty()) update(dirty);
  });
}

QRect ConfettiView::particleRect(const Particle& particle, double elapsed, QSize size) {
  const double t = qBound(0.0, (elapsed - particle.delay) / particle.duration, 1.0);
  const double eased = t * t;
  if (1.0 - eased <= 0) return {};
  const double y = -40 + eased * (size.height() + 60);
  // Turned any way, the shape (or the star, at least 4 points) stays within
  // this distance of its centre; two more points for the smoothing.
  const double reach = qMax(4.0, particle.size) * 0.75 + 2;
  const double cx = particle.x * size.width();
  return QRectF(cx - reach, y - reach, 2 * reach, 2 * reach).toAlignedRect();
}

QRegion ConfettiView::particlesRegion(double elapsed) const {
  QRegion region;
  if (particles_.isEmpty() || !trigger_) return region;
  for (const Particle& particle : particles_) {
    const QRect r = particleRect(particle, elapsed, size()).intersected(rect());
    if (!r.isEmpty()) region += r;
  }
  return region;
}

ConfettiView::Particle ConfettiView::makeParticle(const QList<QColor>& colors, QRandomGenerator& random) {
  Particle p;
  p.color = colors.isEmpty() ? QColor(Qt::white) : colors.at(int(random.bounded(quint32(colors.size()))));
  p.x = uniform(random, 0.05, 0.95);
  p.size = uniform(random, 4, 9);
  p.rotation = uniform(random, 180, 720);
  p.delay = uniform(random, 0, 0.4);
  p.shape = int(random.bounded(3u));
  p.duration = uniform(random, 1.2, 2.2);
  p.id = newUuid();
  return p;
}

void ConfettiView::setTrigger(bool on) {
  if (on == trigger_) return;
  trigger_ = on;
  if (on) {
    QList<Particle> made;
    for (int i = 0; i < kParticleCount; ++i) made.append(makeParticle(colors_, *random_));
    particles_ = made;
    elapsed_ = 0;
    fall_->stop();
    if (isVisible()) fall_->start();
    // The reset belongs to no burst in particular: a later burst within the
    // three seconds is ended by this one's reset.
    reset_ = clock_->schedule(kResetMs, this, [this] {
      particles_.clear();
      fall_->stop();
      update();
      if (trigger_) {
        trigger_ = false;
        Q_EMIT triggerChanged(false);
      }
    });
  }
  update();
  Q_EMIT triggerChanged(on);
}

void ConfettiView::paintEvent(QPaintEvent*) {
  if (particles_.isEmpty() || !trigger_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double w = width(), h = height();
  for (const Particle& particle : particles_) {
    const double t = qBound(0.0, (elapsed_ - particle.delay) / particle.duration, 1.0);
    const double eased = t * t;  // ease-in
    const double y = -40 + eased * (h + 60);  // from 40 above the top to 20 below the bottom
    const double angle = eased * particle.rotation;
    const double opacity = 1.0 - eased;
    if (opacity <= 0) continue;
    p.save();
    p.translate(particle.x * w, y);
    p.rotate(angle);
    p.setOpacity(opacity);
    p.setPen(Qt::NoPen);
    p.setBrush(particle.color);
    const double s = particle.size;
    if (particle.shape == 0) {
      p.drawEllipse(QPointF(0, 0), s / 2, s / 2);
    } else if (particle.shape == 1) {
      p.drawRect(QRectF(-s / 2, -s / 4, s, s / 2));
    } else {
      const QPixmap star = tintedSymbol(QStringLiteral("star.fill"), particle.color, qMax(4, int(s)));
      p.drawPixmap(QPointF(-s / 2, -s / 2), star);
    }
    p.restore();
  }
}

void ConfettiView::hideEvent(QHideEvent* event) {
  fall_->stop();
  QWidget::hideEvent(event);
}

}  // namespace korvantis
