/*
 * Draws a green strip that names a detected program and asks whether to add it as an agent. The
 * texts depend on the program name and the language; changing either goes through refresh(), which
 * sets them again. The strip adds or hides nothing itself: its two buttons call the functions
 * given at construction.
 */
#include "cli_detected_banner.h"

#include "model/local_agent.h"
#include "ui/window/symbol_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace korvantis {

namespace {

// A template here means a built-in LocalAgent with exactly this binary, compared case-sensitively;
// the launcher's catalogue of installable agents is not consulted.
bool hasTemplate(const QString& binary) {
  const QList<LocalAgent>& agents = LocalAgent::builtInAgents();
  return std::any_of(agents.begin(), agents.end(),
                     [&](const LocalAgent& a) { return a.binary == binary; });
}

QLabel* plainLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);  // the program name comes from the terminal
  return label;
}

}  // namespace

// The callbacks are copied into the button handlers, so whatever they capture must stay valid for
// as long as the banner can be clicked.
CLIDetectedBanner::CLIDetectedBanner(const QString& binary, std::function<void()> onAdd,
                                     std::function<void()> onDismiss, AppLanguage lang,
                                     QWidget* parent)
    : QFrame(parent), binary_(binary), lang_(lang) {
  setObjectName(QStringLiteral("CLIDetectedBanner"));
  setStyleSheet(QStringLiteral(
      "#CLIDetectedBanner { background: rgba(34, 197, 94, 0.10);"
      " border-bottom: 1px solid rgba(34, 197, 94, 0.35); }"));

  auto* icon = new QLabel(this);
  icon->setPixmap(symbolIcon(QStringLiteral("terminal.fill")).pixmap(18, 18));

  title_ = plainLabel(this);
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  name_ = plainLabel(this);
  QFont mono(QStringLiteral("DejaVu Sans Mono"));
  mono.setStyleHint(QFont::Monospace);
  // The program name takes the title's point size, so the two fonts match on their shared row.
  mono.setPointSizeF(title_->font().pointSizeF());
  name_->setFont(mono);
  question_ = plainLabel(this);
  question_->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 0.6);"));

  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(6);
  titleRow->addWidget(title_);
  titleRow->addWidget(name_);
  titleRow->addStretch();
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addLayout(titleRow);
  texts->addWidget(question_);

  addButton_ = new QToolButton(this);
  addButton_->setIcon(symbolIcon(QStringLiteral("terminal.fill")));
  addButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  closeButton_ = new QToolButton(this);
  closeButton_->setIcon(symbolIcon(QStringLiteral("xmark")));
  closeButton_->setAutoRaise(true);
  connect(addButton_, &QToolButton::clicked, this, [onAdd] {
    // Calling an empty std::function would throw, so a button without a callback does nothing.
    if (onAdd) onAdd();
  });
  connect(closeButton_, &QToolButton::clicked, this, [onDismiss] {
    if (onDismiss) onDismiss();
  });

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(10);
  row->addWidget(icon);
  row->addLayout(texts, 1);
  row->addWidget(addButton_);
  row->addWidget(closeButton_);
  // The labels and the add button have no text until now; refresh() needs them all created first.
  refresh();
}

void CLIDetectedBanner::setBinary(const QString& binary) {
  // The same name again leaves the labels alone and saves a needless update.
  if (binary_ == binary) return;
  binary_ = binary;
  refresh();
}

void CLIDetectedBanner::setLanguage(AppLanguage lang) {
  if (lang_ == lang) return;
  lang_ = lang;
  refresh();
}

QString CLIDetectedBanner::titleText() const { return title_->text(); }
QString CLIDetectedBanner::questionText() const { return question_->text(); }

// Derives the visible texts from binary_ and lang_ alone, so a setter has only to store its value
// and call this. The question is chosen anew as well, because a changed name may gain or lose its
// template.
void CLIDetectedBanner::refresh() {
  title_->setText(bilingual(lang_, QStringLiteral("Detected CLI"), QStringLiteral("Обнаружен CLI")));
  name_->setText(binary_);
  question_->setText(hasTemplate(binary_)
                         ? bilingual(lang_, QStringLiteral("Add as agent from template?"),
                                     QStringLiteral("Добавить как агента из шаблона?"))
                         : bilingual(lang_, QStringLiteral("Add as custom agent?"),
                                     QStringLiteral("Добавить как пользовательского агента?")));
  addButton_->setText(bilingual(lang_, QStringLiteral("Add"), QStringLiteral("Добавить")));
}

}  // namespace korvantis
