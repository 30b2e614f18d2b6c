#pragma once
// The strip through which the user sees and acts on an update: a new version
// (Update, Skip, close), the install running (progress), the install failed
// (Retry, close) or finished (Restart). It follows the update manager's
// published state and keeps none of its own.
#include "model/app_language.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace korvantis {

class UpdateManager;

class UpdateBannerView : public QWidget {
  Q_OBJECT
 public:
  enum class State { installed, downloading, error, available };

  UpdateBannerView(UpdateManager& manager, AppLanguage lang, QWidget* parent = nullptr);

  void setLanguage(AppLanguage lang);
  State state() const { return state_; }
  // The state the manager's fields call for, in the banner's order:
  // installed, else downloading, else error, else available.
  static State stateFor(bool updateReady, bool isDownloading, bool hasError);
  static State stateOf(const UpdateManager& manager);
  // "99%" for 0.999: the progress in percent, cut towards zero.
  static QString percentText(double progress);
  // "New version <v> available" / "Доступна новая версия <v>".
  static QString availableText(const std::optional<QString>& version, AppLanguage lang);

  QLabel* label() const { return label_; }
  QLabel* percentLabel() const { return percent_; }
  QProgressBar* progressBar() const { return progress_; }
  QPushButton* mainButton() const { return main_; }  // Restart, Retry or Update
  QPushButton* skipButton() const { return skip_; }
  QPushButton* closeButton() const { return close_; }
  QColor stateColor() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();
  void pressMain();
  void pressClose();

  QPointer<UpdateManager> manager_;
  AppLanguage lang_;
  State state_ = State::available;
  QLabel* symbol_;
  QProgressBar* progress_;
  QLabel* percent_;
  QLabel* label_;
  QPushButton* restart_;
  QPushButton* retry_;
  QPushButton* update_;
  QPushButton* main_ = nullptr;
  QPushButton* skip_;
  QPushButton* close_;
};

}  // namespace korvantis
