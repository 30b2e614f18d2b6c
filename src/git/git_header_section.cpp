/*
 * Shows the checked-out branch in a self-painted picker button with a pull-down menu, and a
 * refresh button beside it. The setters store or show what the owner hands in, and user actions
 * leave as signals: choosing a branch does not change branch_, so the picker keeps its text until
 * setBranch is called. The menu is built anew from branches_, branch_ and language_ each time a
 * click opens it, which is why the setters need not touch it.
 */
#include "git_header_section.h"

#include "git/git_texts.h"
#include "ui/window/symbol_icon.h"
#include "ui/window/theme.h"
#include "ui/window/window_widgets.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

namespace korvantis {

namespace {

constexpr int kChevronSize = 10;
constexpr int kPickerSpacing = 4;

}  // namespace

GitBranchPicker::GitBranchPicker(QWidget* parent) : QAbstractButton(parent) {
  setObjectName(QStringLiteral("gitBranchPicker"));
  setFont(theme::font(theme::TextStyle::title3, QFont::DemiBold));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void GitBranchPicker::setBranchText(const QString& text) {
  // The base method is named in full because the parameter hides text(). An unchanged name costs
  // no new layout.
  if (text == QAbstractButton::text()) return;
  setText(text);
  updateGeometry();
  update();
}

QSize GitBranchPicker::sizeHint() const {
  const QFontMetrics metrics(font());
  // A 100-pixel name asks for 100 + 4 + 10 + 2 = 116; paintEvent takes off 14, which leaves 102,
  // so nothing is cut at the preferred size.
  return {metrics.horizontalAdvance(text()) + kPickerSpacing + kChevronSize + 2, metrics.height() + 4};
}

QSize GitBranchPicker::minimumSizeHint() const {
  const QFontMetrics metrics(font());
  // Room for a few letters and an ellipsis, capped at sizeHint() so that a short name does not get
  // a minimum above its preferred width.
  return {std::min(sizeHint().width(), metrics.horizontalAdvance(QStringLiteral("mmmm…")) + kChevronSize),
          metrics.height() + 4};
}

void GitBranchPicker::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect area = rect();
  const int textWidth = area.width() - kPickerSpacing - kChevronSize;
  QString shown = text();
  shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
  shown = fontMetrics().elidedText(shown, Qt::ElideRight, textWidth);
  painter.setPen(isDown() ? theme::withAlpha(theme::primaryText(), 0.7) : theme::primaryText());
  painter.drawText(QRect(0, 0, textWidth, area.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  // Placed after the text as drawn, not at the right edge, so the chevron stays beside a shortened
  // name.
  const int x = fontMetrics().horizontalAdvance(shown) + kPickerSpacing;
  painter.drawPixmap(x, (area.height() - kChevronSize) / 2,
                     tintedSymbol(QStringLiteral("chevron.down"), theme::muted(), kChevronSize));
}

GitHeaderSection::GitHeaderSection(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("GitHeaderSection"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  row->addWidget(symbolLabel(QStringLiteral("arrow.triangle.branch"), theme::accent(), 16, this));

  picker_ = new GitBranchPicker(this);
  menu_ = new QMenu(this);
  menu_->setObjectName(QStringLiteral("gitBranchMenu"));
  connect(picker_, &QAbstractButton::clicked, this, [this] {
    rebuildMenu();
    menu_->popup(picker_->mapToGlobal(QPoint(0, picker_->height())));
  });
  row->addWidget(picker_);
  row->addStretch(1);

  refresh_ = new QToolButton(this);
  refresh_->setObjectName(QStringLiteral("gitRefresh"));
  refresh_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  refresh_->setAutoRaise(true);
  refresh_->setCursor(Qt::PointingHandCursor);
  refresh_->setFont(theme::font(theme::TextStyle::caption, QFont::Medium));
  QIcon icon;
  icon.addPixmap(tintedSymbol(QStringLiteral("arrow.clockwise"), theme::accent(), 12), QIcon::Normal);
  // The style sheet fades the text alone; the disabled icon needs its own pixmap with the same 0.4
  // alpha.
  icon.addPixmap(tintedSymbol(QStringLiteral("arrow.clockwise"), theme::withAlpha(theme::accent(), 0.4), 12),
                 QIcon::Disabled);
  refresh_->setIcon(icon);
  refresh_->setIconSize(QSize(12, 12));
  refresh_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1; padding: 0; }"
                                         "QToolButton:disabled { color: %2; }")
                              .arg(theme::css(theme::accent()), theme::css(theme::withAlpha(theme::accent(), 0.4))));
  connect(refresh_, &QToolButton::clicked, this, &GitHeaderSection::refreshRequested);
  row->addWidget(refresh_);

  setLanguage(AppLanguage::ru);
  setBranch(QString());
}

void GitHeaderSection::setBranch(const QString& branch) {
  // Stored first, because pickerText() reads it.
  branch_ = branch;
  picker_->setBranchText(pickerText());
}

void GitHeaderSection::setBranches(const QStringList& branches) { branches_ = branches; }

void GitHeaderSection::setIsLoading(bool loading) {
  // Only the refresh button waits: the picker stays usable.
  refresh_->setEnabled(!loading);
}

void GitHeaderSection::setLanguage(AppLanguage language) {
  language_ = language;
  picker_->setAccessibleName(GitTexts::branchSelector(language));
  refresh_->setText(GitTexts::refresh(language));
  refresh_->setAccessibleName(GitTexts::refreshRepository(language));
}

QString GitHeaderSection::pickerText() const {
  return branch_.isEmpty() ? QString(QChar(0x2014)) : branch_;
}

// The menu stays the same object, owned by this widget, but its actions are replaced here and on
// each click of the picker, so action pointers must not be kept.
QMenu* GitHeaderSection::branchMenu() {
  rebuildMenu();
  return menu_;
}

void GitHeaderSection::rebuildMenu() {
  menu_->clear();
  const QIcon check(tintedSymbol(QStringLiteral("checkmark"), theme::primaryText(), 16));
  for (const QString& name : branches_) {
    // The label goes through escapeMnemonic, while the action's data and the signal carry the name
    // unchanged.
    QAction* action = menu_->addAction(escapeMnemonic(name));
    action->setData(name);
    // Only the exact name of the checked-out branch is marked.
    if (name == branch_) action->setIcon(check);
    // The name is captured by value, since branches_ may be replaced while the menu is open.
    connect(action, &QAction::triggered, this, [this, name] { Q_EMIT switchBranchRequested(name); });
  }
  if (!branches_.isEmpty()) menu_->addSeparator();
  // Offered even with an empty branch list, where the separator is left out.
  QAction* refresh = menu_->addAction(QIcon(tintedSymbol(QStringLiteral("arrow.clockwise"), theme::primaryText(), 16)),
                                      GitTexts::refreshBranches(language_));
  refresh->setObjectName(QStringLiteral("refreshBranches"));
  connect(refresh, &QAction::triggered, this, &GitHeaderSection::refreshBranchesRequested);
}

}  // namespace korvantis
