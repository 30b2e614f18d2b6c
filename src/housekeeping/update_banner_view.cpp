/*
 * Shows the update manager's state as a strip of widgets and turns clicks into calls on the
 * manager. All widgets are created once in the constructor; refresh then reads the manager, picks
 * one of four states and sets texts, icon and visibility to match. It runs at construction, on
 * stateChanged and on a language change. Clicks change only the manager, and the new look comes
 * with the next refresh. The manager is held through a QPointer, so the methods that use it check
 * first that it still exists.
 */
#include "update_banner_view.h"

#include "housekeeping/update_manager.h"
#include "onboarding/view_buttons.h"
#include "ui/window/theme.h"
#include "ui/window/window_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <cmath>

namespace korvantis {

UpdateBannerView::UpdateBannerView(UpdateManager& manager, AppLanguage lang, QWidget* parent)
    : QWidget(parent), manager_(&manager), lang_(lang) {
  setObjectName(QStringLiteral("UpdateBannerView"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 4, 14, 4);
  row->setSpacing(10);

  symbol_ = new OneLineLabel(this);
  progress_ = new QProgressBar(this);
  // A thousand steps let the bar move in tenths of a percent, finer than the whole percents of the
  // text beside it.
  progress_->setRange(0, 1000);
  progress_->setTextVisible(false);
  progress_->setFixedSize(120, 4);
  progress_->setStyleSheet(QStringLiteral("QProgressBar{background:%1;border:none;border-radius:2px;}"
                                          "QProgressBar::chunk{background:%2;border-radius:2px;}")
                               .arg(theme::css(theme::withAlpha(theme::muted(), 0.3)), theme::css(theme::accent())));
  QFont digits = theme::font(theme::TextStyle::caption);
  digits.setFamily(theme::systemFont(10, QFont::Normal, true).family());
  percent_ = plainLabel(QString(), digits, theme::primaryText(), this);
  percent_->setObjectName(QStringLiteral("percent"));
  label_ = plainLabel(QString(), theme::font(theme::TextStyle::caption, QFont::Medium), theme::primaryText(), this);
  label_->setObjectName(QStringLiteral("label"));
  restart_ = prominentButton(QString(), theme::green(), ButtonSize::small, this);
  retry_ = prominentButton(QString(), theme::accent(), ButtonSize::small, this);
  update_ = prominentButton(QString(), theme::accent(), ButtonSize::small, this);
  skip_ = plainTextButton(QString(), theme::font(theme::TextStyle::caption2), theme::muted(), this);
  skip_->setObjectName(QStringLiteral("skipButton"));
  close_ = plainSymbolButton(QStringLiteral("xmark"), theme::muted(), 10, this);
  close_->setObjectName(QStringLiteral("closeButton"));

  row->addWidget(symbol_);
  row->addWidget(progress_);
  row->addWidget(percent_);
  row->addWidget(label_, 0);
  row->addStretch(1);
  // All buttons sit in the row from the start; the layout gives hidden ones no room, so those
  // visible close up at the right edge.
  for (QWidget* w : {static_cast<QWidget*>(restart_), static_cast<QWidget*>(retry_),
                     static_cast<QWidget*>(update_), static_cast<QWidget*>(skip_), static_cast<QWidget*>(close_)})
    row->addWidget(w);

  // The three main buttons share one slot, which goes by state_ rather than by the button clicked.
  // This holds because refresh shows at most one of them, the one that fits the state.
  connect(restart_, &QPushButton::clicked, this, &UpdateBannerView::pressMain);
  connect(retry_, &QPushButton::clicked, this, &UpdateBannerView::pressMain);
  connect(update_, &QPushButton::clicked, this, &UpdateBannerView::pressMain);
  connect(skip_, &QPushButton::clicked, this, [this] {
    if (manager_) manager_->skipVersion();
  });
  connect(close_, &QPushButton::clicked, this, &UpdateBannerView::pressClose);
  connect(&manager, &UpdateManager::stateChanged, this, &UpdateBannerView::refresh);
  // The signal reports only later changes, so the first state has to be read here; until then the
  // texts are empty and main_ is null.
  refresh();
}

// The order decides when several flags are set: an update that is ready wins over a running
// download, and a running download over an error.
UpdateBannerView::State UpdateBannerView::stateFor(bool updateReady, bool isDownloading, bool hasError) {
  if (updateReady) return State::installed;
  if (isDownloading) return State::downloading;
  if (hasError) return State::error;
  return State::available;
}

UpdateBannerView::State UpdateBannerView::stateOf(const UpdateManager& m) {
  return stateFor(m.updateReady(), m.isDownloading(), m.updateError().has_value());
}

// Cutting instead of rounding keeps "100%" back until the progress really reaches 1.
QString UpdateBannerView::percentText(double progress) {
  return QString::number(qint64(std::trunc(progress * 100))) + QLatin1Char('%');
}

QString UpdateBannerView::availableText(const std::optional<QString>& version, AppLanguage lang) {
  const QString v = version.value_or(QString());
  return bilingual(lang, QStringLiteral("New version ") + v + QStringLiteral(" available"),
                   QStringLiteral("Доступна новая версия ") + v);
}

// Reads the manager directly instead of state_, and falls back to the accent colour once the
// manager is gone.
QColor UpdateBannerView::stateColor() const {
  if (!manager_) return theme::accent();
  if (manager_->updateReady()) return theme::green();
  if (manager_->updateError()) return theme::orange();
  return theme::accent();
}

void UpdateBannerView::setLanguage(AppLanguage lang) {
  if (lang == lang_) return;
  lang_ = lang;
  refresh();
}

void UpdateBannerView::refresh() {
  // With the manager gone, the banner keeps what it last showed.
  if (!manager_) return;
  const UpdateManager& m = *manager_;
  state_ = stateOf(m);
  const bool installed = state_ == State::installed;
  const bool downloading = state_ == State::downloading;
  const bool failed = state_ == State::error;
  const bool available = state_ == State::available;

  // The icon is sized by the label's line height, so it keeps in step with the caption font.
  const int iconSize = label_->fontMetrics().height();
  if (installed) symbol_->setPixmap(onboardingSymbol(QStringLiteral("checkmark.circle.fill"), theme::green(), iconSize));
  if (failed)
    symbol_->setPixmap(onboardingSymbol(QStringLiteral("exclamationmark.triangle.fill"), theme::orange(), iconSize));
  if (available)
    symbol_->setPixmap(onboardingSymbol(QStringLiteral("arrow.down.circle.fill"), theme::accent(), iconSize));
  symbol_->setVisible(!downloading);
  progress_->setVisible(downloading);
  percent_->setVisible(downloading);
  // QProgressBar ignores values outside its range, so the progress is clamped before scaling: 0.7,
  // where the download part of an install ends, becomes 700, and 1.2 would become 1000.
  progress_->setValue(int(std::lround(std::clamp(m.downloadProgress(), 0.0, 1.0) * 1000)));
  percent_->setText(percentText(m.downloadProgress()));

  if (installed) label_->setText(bilingual(lang_, QStringLiteral("Update installed!"), QStringLiteral("Обновление установлено!")));
  if (downloading) label_->setText(bilingual(lang_, QStringLiteral("Updating…"), QStringLiteral("Обновление…")));
  // The error state is chosen only when the manager has an error text, so the empty fallback is
  // just a guard.
  if (failed) label_->setText(m.updateError().value_or(QString()));
  if (available) label_->setText(availableText(m.latestVersion(), lang_));

  // Captions are set on every refresh, hidden buttons included, because setLanguage relies on
  // refresh alone to translate them. They are escaped since a button takes "&" in its text as a
  // shortcut mark.
  restart_->setText(escapeMnemonic(bilingual(lang_, QStringLiteral("Restart"), QStringLiteral("Перезапустить"))));
  retry_->setText(escapeMnemonic(bilingual(lang_, QStringLiteral("Retry"), QStringLiteral("Повторить"))));
  update_->setText(escapeMnemonic(bilingual(lang_, QStringLiteral("Update"), QStringLiteral("Обновить"))));
  skip_->setText(escapeMnemonic(bilingual(lang_, QStringLiteral("Skip"), QStringLiteral("Пропустить"))));
  restart_->setVisible(installed);
  retry_->setVisible(failed);
  update_->setVisible(available);
  skip_->setVisible(available);
  // A running or finished install offers no close button; only a failure or an offered version can
  // be dismissed.
  close_->setVisible(failed || available);
  // While downloading there is no main button, so callers of mainButton() must expect null.
  main_ = installed ? restart_ : failed ? retry_ : available ? update_ : nullptr;
  // The background tint depends on the state, so the strip itself needs a repaint besides its
  // child widgets.
  update();
}

void UpdateBannerView::pressMain() {
  if (!manager_) return;
  switch (state_) {
    case State::installed: manager_->relaunch(); break;
    case State::error:
    // A retry starts the whole install again; downloadAndInstall clears the old error itself. Its
    // task is not awaited here, and the banner learns the outcome from the manager's state.
    case State::available: manager_->downloadAndInstall(); break;
    case State::downloading: break;
  }
}

void UpdateBannerView::pressClose() {
  if (!manager_) return;
  // Closing a failure also dismisses it, so the banner goes.
  if (state_ == State::error) manager_->setUpdateError(std::nullopt);
  // The banner does not hide itself; it only withdraws the offer in the manager.
  manager_->setIsUpdateAvailable(false);
}

// The base colour goes first and the state colour at a tenth of its strength over it; in the other
// order the base would be painted over the tint.
void UpdateBannerView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), theme::deepest());
  p.fillRect(rect(), theme::withAlpha(stateColor(), 0.1));
}

}  // namespace korvantis
