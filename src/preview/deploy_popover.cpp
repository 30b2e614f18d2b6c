/*
 * Shows the deploy popover and drives a DeployService from it. The first popUp starts the
 * detection, whose result becomes one row per target; a click on a row runs startDeploy, which
 * stores the output, address and success in members. Both coroutines set the members first and
 * then call refresh, which derives what is visible, enabled and marked from them and emits
 * stateChanged. The popover may be destroyed while they are suspended, so after a co_await they
 * touch no member until a QPointer has shown that it still exists.
 */
#include "deploy_popover.h"

#include "orchestration/app_view_model.h"
#include "preview/spinner.h"
#include "ui/window/popover_placement.h"
#include "ui/window/symbol_icon.h"
#include "ui/window/theme.h"
#include "ui/window/window_widgets.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace korvantis {

namespace {

QColor accentColor() { return theme::rgb(0.388, 0.4, 0.945); }
QColor successGreen() { return theme::rgb(0.133, 0.773, 0.369); }
QColor failureRed() { return theme::rgb(0.937, 0.267, 0.267); }

QWidget* divider(QWidget* parent) { return hairlineDivider(parent); }

// A tooltip that shows `text` as it is: escaped inside a paragraph, so that
// the tooltip is always read as rich text and never interprets the text's
// own markup or entities; on one line.
QString plainToolTip(const QString& text) {
  return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

// One host: its symbol, its title, and the outcome mark at the end, on a
// faint accent background.
class TargetRow : public QAbstractButton {
 public:
  TargetRow(DeployTarget target, QWidget* parent) : QAbstractButton(parent), target_(target) {
    setCursor(Qt::PointingHandCursor);
    setText(deployTargetRawValue(target));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    const QString symbol = DeployPopover::targetSymbol(target);
    QLabel* icon = symbolLabel(symbol, accentColor(), 16, this);
    icon->setProperty("symbol", symbol);
    icon->setFixedWidth(20);
    icon->setAlignment(Qt::AlignCenter);
    QLabel* title = plainLabel(text(), theme::font(theme::TextStyle::callout, QFont::Medium), theme::primaryText(), this);
    spinner_ = new Spinner(14, this);
    mark_ = new QLabel(this);
    for (QWidget* child : {static_cast<QWidget*>(icon), static_cast<QWidget*>(title), static_cast<QWidget*>(spinner_),
                           static_cast<QWidget*>(mark_)})
      child->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon);
    row->addWidget(title);
    row->addStretch(1);
    row->addWidget(spinner_);
    row->addWidget(mark_);
    setMark(QString());
  }
  DeployTarget target() const { return target_; }
  QString mark() const { return markName_; }
  // "progress", a symbol name, or "" for none.
  void setMark(const QString& mark) {
    markName_ = mark;
    spinner_->setVisible(mark == QLatin1String("progress"));
    const bool symbol = !mark.isEmpty() && mark != QLatin1String("progress");
    mark_->setVisible(symbol);
    // An empty mark or "progress" only hides this label; its last pixmap and property stay on it
    // until the next symbol.
    if (symbol) {
      const QColor color = mark == QLatin1String("checkmark.circle.fill") ? successGreen() : failureRed();
      mark_->setPixmap(symbolPixmap(mark, color, 16));
      mark_->setProperty("symbol", mark);
    }
  }
  QSize sizeHint() const override { return layout()->sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 8, 8);
    // Hovering counts only while the row is enabled: 0.14 under the mouse, 0.08 otherwise, and
    // 0.05 for a row disabled during a deploy.
    p.fillPath(box, theme::withAlpha(accentColor(), isEnabled() ? (underMouse() ? 0.14 : 0.08) : 0.05));
  }

 private:
  DeployTarget target_;
  Spinner* spinner_;
  QLabel* mark_;
  QString markName_;
};

}  // namespace

// Builds the parts once; refresh later only shows, hides and fills them. The view model is held by
// reference and must outlive the popover. The texts take the language at construction and are not
// set again.
DeployPopover::DeployPopover(AppViewModel& viewModel, QWidget* parent) : QFrame(parent, Qt::Popup), vm_(viewModel) {
  setObjectName(QStringLiteral("DeployPopover"));
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, theme::panel());
  setPalette(palette);
  setFixedWidth(320);
  const AppLanguage lang = vm_.appLanguage();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);

  auto* header = new QHBoxLayout;
  header->setSpacing(6);
  QLabel* plane = symbolLabel(QStringLiteral("paperplane.fill"), accentColor(), 16, this);
  plane->setProperty("symbol", QStringLiteral("paperplane.fill"));
  title_ = plainLabel(bilingual(lang, QStringLiteral("Deploy"), QStringLiteral("Деплой")),
                      theme::font(theme::TextStyle::headline), theme::primaryText(), this);
  header->addWidget(plane);
  header->addWidget(title_);
  header->addStretch(1);
  column->addLayout(header);
  column->addWidget(divider(this));

  detectingRow_ = new QWidget(this);
  auto* detecting = new QHBoxLayout(detectingRow_);
  detecting->setContentsMargins(0, 0, 0, 0);
  detecting->setSpacing(8);
  detecting->addWidget(new Spinner(14, detectingRow_));
  detectingText_ = plainLabel(bilingual(lang, QStringLiteral("Detecting targets..."), QStringLiteral("Поиск таргетов...")),
                              theme::font(theme::TextStyle::callout), theme::muted(), detectingRow_);
  detecting->addWidget(detectingText_, 1);
  column->addWidget(detectingRow_);

  rowsBox_ = new QWidget(this);
  rows_ = new QVBoxLayout(rowsBox_);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(6);
  column->addWidget(rowsBox_);

  status_ = plainLabel(bilingual(lang,
                                 QStringLiteral("No targets found.\nInstall vercel, netlify or use a git project."),
                                 QStringLiteral("Нет доступных таргетов.\nУстановите vercel, netlify или используйте git проект.")),
                       theme::font(theme::TextStyle::callout), theme::muted(), this);
  status_->setWordWrap(true);
  // The popover's 320 less a margin of 16 on either side leaves 288. The fixed width gives the
  // wrapped text a definite height when adjustSize measures the popover.
  status_->setFixedWidth(320 - 32);
  column->addWidget(status_);

  logDivider_ = divider(this);
  column->addWidget(logDivider_);
  log_ = new QPlainTextEdit(this);
  log_->setReadOnly(true);
  log_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  log_->setFrameShape(QFrame::NoFrame);
  log_->setFont(theme::systemFont(11, QFont::Normal, true));
  log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  log_->setFixedSize(320 - 32, 150);
  QPalette logPalette = log_->palette();
  logPalette.setColor(QPalette::Base, theme::panel());
  logPalette.setColor(QPalette::Text, theme::muted());
  log_->setPalette(logPalette);
  column->addWidget(log_);

  linkDivider_ = divider(this);
  column->addWidget(linkDivider_);
  linkRow_ = new QWidget(this);
  auto* linkLayout = new QHBoxLayout(linkRow_);
  linkLayout->setContentsMargins(0, 0, 0, 0);
  linkLayout->setSpacing(6);
  QLabel* chain = symbolLabel(QStringLiteral("link"), accentColor(), 14, linkRow_);
  chain->setProperty("symbol", QStringLiteral("link"));
  link_ = new QToolButton(linkRow_);
  link_->setAutoRaise(true);
  link_->setCursor(Qt::PointingHandCursor);
  QFont linkFont = theme::font(theme::TextStyle::callout);
  linkFont.setUnderline(true);
  link_->setFont(linkFont);
  link_->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 0; }").arg(theme::css(accentColor())));
  // The address is read from deployURL_ at the click, since the button's own text may be shortened
  // and has its ampersands doubled.
  connect(link_, &QAbstractButton::clicked, this, [this] {
    if (deployURL_) QDesktopServices::openUrl(linkDestination(*deployURL_));
  });
  linkLayout->addWidget(chain);
  linkLayout->addWidget(link_, 1);
  column->addWidget(linkRow_);

  // isDetecting_ starts true, so this first pass shows the detecting row and hides the target
  // rows, status, log and link.
  refresh();
}

QString DeployPopover::targetSymbol(DeployTarget target) {
  switch (target) {
    case DeployTarget::vercel: return QStringLiteral("globe.americas");
    case DeployTarget::netlify: return QStringLiteral("globe.europe.africa");
    case DeployTarget::githubPages: return QStringLiteral("chevron.left.forwardslash.chevron.right");
  }
  return QString();
}

// The text comes out of a command's output and is handed to the desktop to open, so only a
// strictly valid http or https address with a host is passed on. A file or mailto address, for
// example, gives the placeholder.
QUrl DeployPopover::linkDestination(const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) &&
      !url.host().isEmpty())
    return url;
  return QUrl(QStringLiteral("https://example.com"));
}

// No project: nothing is detected (the home folder is never deployed).
QString DeployPopover::workingDirectory() const {
  const std::optional<DetectedProject>& project = vm_.selectedProject();
  return project ? project->path : QString();
}

// The size is settled before placing, so that the popover is placed at the size it shows with.
// Detection starts once in a popover's lifetime; a later popUp shows the state kept from before.
// The returned task is not awaited, and the coroutine goes on without it.
void DeployPopover::popUp(const QWidget* anchor) {
  adjustSize();
  placePopover(this, anchor);
  show();
  if (!detectionStarted_) {
    detectionStarted_ = true;
    runDetection();
  }
}

// The service is a local of the coroutine with its own copy of the folder, so it survives the
// popover while commands run. The view model's clock is only borrowed and must outlive the run.
QCoro::Task<> DeployPopover::runDetection() {
  QPointer<DeployPopover> self(this);
  DeployService service(workingDirectory(), &vm_.clock());
  const QList<DeployTarget> found = co_await service.detectTargets();
  if (!self) co_return;
  targets_ = found;
  isDetecting_ = false;
  rebuildRows();
  refresh();
}

// Clearing the previous result before the first refresh removes the old log and link and leaves a
// mark on the new target's row alone. That refresh also disables the rows, which keeps a second
// click from starting another deploy meanwhile.
QCoro::Task<> DeployPopover::startDeploy(DeployTarget target) {
  QPointer<DeployPopover> self(this);
  isDeploying_ = true;
  deployTarget_ = target;
  deployLog_.clear();
  deployURL_.reset();
  deploySuccess_.reset();
  refresh();
  // The service lives here, so the deploy ends even when the popover closes.
  DeployService service(workingDirectory(), &vm_.clock());
  const DeployCommandResult result = co_await service.deploy(target);
  if (!self) co_return;
  deployLog_ = result.output;
  deployURL_ = result.url;
  deploySuccess_ = result.success;
  isDeploying_ = false;
  refresh();
}

// The cast holds because rebuildRows alone fills rowButtons_, and only with TargetRow objects.
// Null means that the target is not listed.
QAbstractButton* DeployPopover::targetRow(DeployTarget target) const {
  for (QAbstractButton* button : rowButtons_)
    if (static_cast<TargetRow*>(button)->target() == target) return button;
  return nullptr;
}

QString DeployPopover::markOf(DeployTarget target) const {
  QAbstractButton* row = targetRow(target);
  return row ? static_cast<TargetRow*>(row)->mark() : QString();
}

// Deletes the old rows at once, so it must not run from within a row's own click handling. The
// deleted widgets leave the layout by themselves. New rows start enabled and without a mark, so a
// refresh has to follow.
void DeployPopover::rebuildRows() {
  qDeleteAll(rowButtons_);
  rowButtons_.clear();
  for (DeployTarget target : targets_) {
    auto* row = new TargetRow(target, rowsBox_);
    connect(row, &QAbstractButton::clicked, this, [this, target] { startDeploy(target); });
    rows_->addWidget(row);
    rowButtons_.append(row);
  }
}

void DeployPopover::refresh() {
  detectingRow_->setVisible(isDetecting_);
  rowsBox_->setVisible(!isDetecting_ && !targets_.isEmpty());
  status_->setVisible(!isDetecting_ && targets_.isEmpty());
  for (QAbstractButton* button : rowButtons_) {
    auto* row = static_cast<TargetRow*>(button);
    row->setEnabled(!isDeploying_);
    QString mark;
    // deployTarget_ is empty until the first deploy and then matches no row. After a failed
    // Netlify deploy, the Netlify row gets the cross and the others an empty mark, which clears
    // what they showed before.
    if (deployTarget_ == row->target()) {
      if (isDeploying_) mark = QStringLiteral("progress");
      else if (deploySuccess_)
        mark = *deploySuccess_ ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle.fill");
    }
    row->setMark(mark);
  }
  logDivider_->setVisible(!deployLog_.isEmpty());
  log_->setVisible(!deployLog_.isEmpty());
  // Setting the same text again would lose the reader's scroll position and selection.
  if (log_->toPlainText() != deployLog_) log_->setPlainText(deployLog_);
  linkDivider_->setVisible(deployURL_.has_value());
  linkRow_->setVisible(deployURL_.has_value());
  if (deployURL_) {
    link_->setToolTip(plainToolTip(*deployURL_));
    // Of the 288 inside the margins, the link symbol takes 14 and the spacing 6, which leaves 268
    // for the address.
    const int room = 320 - 32 - 20;
    // A button takes a single ampersand as a shortcut mark, so each is doubled. This follows the
    // shortening, as the cut could otherwise split a pair and the doubles would count towards the
    // width.
    link_->setText(link_->fontMetrics().elidedText(*deployURL_, Qt::ElideMiddle, room).replace(QLatin1Char('&'),
                                                                                                QStringLiteral("&&")));
  }
  // The visible parts may have changed, so the height is fitted again, while the width stays 320.
  // The signal comes last, when members and widgets agree.
  adjustSize();
  Q_EMIT stateChanged();
}

void DeployPopover::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  Q_EMIT closed();
}

}  // namespace korvantis
