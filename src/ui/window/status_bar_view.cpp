/*
 * Builds a fixed row of labels once and afterwards only changes what they show. The owner passes a
 * whole StatusBarState to setState, which rewrites each part from it, so nothing is carried over
 * from the state before. The text getters read the labels back, and the painting supplies the
 * background and the top line behind them.
 */
#include "status_bar_view.h"

#include "theme.h"
#include "window_texts.h"
#include "window_widgets.h"

#include <QHBoxLayout>
#include <QPainter>

namespace korvantis {

namespace {

QLabel* separator(QWidget* parent) {
  auto* dot = plainLabel(QStringLiteral("·"), theme::font(theme::TextStyle::caption2), theme::hairline(), parent);
  dot->setContentsMargins(6, 0, 6, 0);
  return dot;
}

}  // namespace

StatusBarView::StatusBarView(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 4, 14, 3);
  row->setSpacing(0);
  const QColor text = theme::withAlpha(theme::muted(), 0.5);
  const QFont caption = theme::font(theme::TextStyle::caption);
  const QFont captionMedium = theme::font(theme::TextStyle::caption, QFont::Medium);
  auto* activity = new QHBoxLayout;
  activity->setSpacing(5);
  dot_ = new Dot(5, 0, this);
  dot_->setFixedSize(5, 5);
  activity_ = plainLabel(QString(), captionMedium, text, this);
  activity->addWidget(dot_);
  activity->addWidget(activity_);
  row->addLayout(activity);
  row->addWidget(separator(this));
  mode_ = plainLabel(QString(), captionMedium, text, this);
  row->addWidget(mode_);
  row->addWidget(separator(this));
  messages_ = plainLabel(QString(), caption, text, this);
  row->addWidget(messages_);
  row->addWidget(separator(this));
  tasks_ = plainLabel(QString(), caption, text, this);
  row->addWidget(tasks_);
  // Separator, folder symbol and name share one widget, so that without a project no stray
  // separator stays behind.
  project_ = new QWidget(this);
  auto* project = new QHBoxLayout(project_);
  project->setContentsMargins(0, 0, 0, 0);
  project->setSpacing(3);
  project->addWidget(separator(project_));
  project->addWidget(symbolLabel(QStringLiteral("folder.fill"), text, 9, project_));
  projectName_ = plainLabel(QString(), caption, text, project_);
  project->addWidget(projectName_);
  row->addWidget(project_);
  // Takes up the spare width and so keeps the language code at the right edge.
  row->addStretch(1);
  language_ = plainLabel(QString(), theme::systemFont(9, QFont::Bold, true), theme::withAlpha(theme::muted(), 0.4), this);
  row->addWidget(language_);
  // A default state fills the labels from the start: Russian texts, ready, 0 messages and 0 tasks,
  // no project.
  setState({});
}

void StatusBarView::setState(const StatusBarState& s) {
  const AppLanguage lang = s.language;
  dot_->setColor(s.isSending ? theme::green() : theme::withAlpha(theme::muted(), 0.3));
  activity_->setText(s.isSending ? bilingual(lang, QStringLiteral("Running"), QStringLiteral("Работает"))
                                 : bilingual(lang, QStringLiteral("Ready"), QStringLiteral("Готов")));
  mode_->setText(statusBarModeLabel(s.teamFlowMode, s.orchestratedMode, s.autoRoute, s.selectedAgent, lang));
  messages_->setText(QString::number(s.messageCount) + QLatin1Char(' ') +
                     bilingual(lang, QStringLiteral("msg."), QStringLiteral("сообщ.")));
  tasks_->setText(QString::number(s.taskCount) + QLatin1Char(' ') +
                  bilingual(lang, QStringLiteral("tasks"), QStringLiteral("задач")));
  project_->setVisible(s.projectPath.has_value());
  // The path is read only when there is one; otherwise the name is cleared, so that an old project
  // does not linger in the hidden label.
  projectName_->setText(s.projectPath ? folderName(*s.projectPath) : QString());
  language_->setText(lang == AppLanguage::ru ? QStringLiteral("RU") : QStringLiteral("EN"));
}

QString StatusBarView::activityText() const { return activity_->text(); }
QString StatusBarView::modeText() const { return mode_->text(); }
QString StatusBarView::messagesText() const { return messages_->text(); }
QString StatusBarView::tasksText() const { return tasks_->text(); }
// Goes by the widget's own hidden flag, so the answer is right before the window is shown as well.
QString StatusBarView::projectText() const { return project_->isHidden() ? QString() : projectName_->text(); }
QString StatusBarView::languageText() const { return language_->text(); }

void StatusBarView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), theme::deepest());
  // The line lies over the top unit of the background; of the layout's top margin of 4 it leaves
  // 3, as much as the bottom margin.
  p.fillRect(QRectF(0, 0, width(), 1), theme::hairline());
}

}  // namespace korvantis
