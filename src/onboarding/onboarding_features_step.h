#pragma once
// Step 1 of the onboarding: a tour of four features whose cards slide in one
// after another when the step comes on screen and light up under the pointer.
#include "model/app_language.h"

#include <QColor>
#include <QList>
#include <QWidget>

class QLabel;

namespace korvantis {

class FeatureRowCard;

class OnboardingFeaturesStep : public QWidget {
  Q_OBJECT
 public:
  struct Feature {
    QString icon;
    QColor color;
    QString ruTitle, enTitle, ruDesc, enDesc;
  };
  static const QList<Feature>& features();

  explicit OnboardingFeaturesStep(AppLanguage language, QWidget* parent = nullptr);

  bool appeared() const { return appeared_; }
  QLabel* titleLabel() const { return title_; }
  QLabel* subtitleLabel() const { return subtitle_; }
  const QList<FeatureRowCard*>& cards() const { return cards_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool appeared_ = false;
  QLabel* title_;
  QLabel* subtitle_;
  QList<FeatureRowCard*> cards_;
};

// One feature: its icon tile, title and description on a card that lights
// up while the pointer is over it.
class FeatureRowCard : public QWidget {
  Q_OBJECT
 public:
  FeatureRowCard(const QString& icon, const QColor& color, const QString& title, const QString& desc,
                 QWidget* parent = nullptr);
  const QString& title() const { return title_; }
  const QString& desc() const { return desc_; }
  bool isHovered() const { return hovered_; }
  // The entrance: from invisible and 30 to the right to its place, after `delayMs`.
  void enter(qint64 delayMs);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void setHovered(bool hovered);
  QRectF textRect(int width) const;

  QString icon_;
  QColor color_;
  QString title_;
  QString desc_;
  bool hovered_ = false;
  class TweenSet* tweens_;
};

}  // namespace korvantis
