/*
 * Lays out the git tab as one scrolling column and keeps it in step with a GitTabModel. Both
 * constructors end in build(), which creates the sections, connects them, sets the language and
 * then copies the model's present state once, since signals report later changes only. From then
 * on a model signal makes the view read the model's getters again and pass the values to the
 * sections. User actions travel the other way, from a section's signal to a call on the model. The
 * diff sheet follows the model's showDiff flag.
 */
#include "git_tab_view.h"

#include "git/git_diff_sheet.h"
#include "git/git_file_list_view.h"
#include "git/git_header_section.h"
#include "git/git_sections.h"
#include "git/git_texts.h"
#include "orchestration/app_view_model.h"
#include "ui/window/theme.h"
#include "ui/window/window_widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace korvantis {

namespace {

QWidget* divider(QWidget* parent) { return hairlineDivider(parent); }

// The tab's column: its background reaches every edge.
class Column : public QWidget {
 public:
  explicit Column(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), theme::deepest());
  }
};

}  // namespace

GitTabView::GitTabView(AppViewModel& viewModel, Clock& clock, QWidget* parent)
    : QWidget(parent),
      model_(new GitTabModel(gitTabSource(viewModel), clock, this)),
      clock_(clock),
      language_(viewModel.appLanguage()) {
  build();
  // The first language was read in the initializer list and applied by build(); this handles later
  // changes. The lambda may keep the raw pointer, because the view model is also the sender and
  // its connections end with it.
  connect(&viewModel, &AppViewModel::appLanguageChanged, this,
          [this, vm = &viewModel] { setLanguage(vm->appLanguage()); });
}

// Stores a plain pointer to the caller's model, so that model must outlive the view. Nothing here
// follows a language setting: the caller passes changes on through setLanguage().
GitTabView::GitTabView(GitTabModel& model, AppLanguage language, Clock& clock, QWidget* parent)
    : QWidget(parent), model_(&model), clock_(clock), language_(language) {
  build();
}

void GitTabView::build() {
  setObjectName(QStringLiteral("GitTabView"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  // The column takes the viewport's width, so with the horizontal bar off only the height scrolls.
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QPalette palette = scroll_->palette();
  palette.setColor(QPalette::Window, theme::deepest());
  scroll_->setPalette(palette);
  outer->addWidget(scroll_);

  auto* column = new Column(scroll_);
  auto* stack = new QVBoxLayout(column);
  stack->setContentsMargins(16, 16, 16, 16);
  stack->setSpacing(16);

  header_ = new GitHeaderSection(column);
  stack->addWidget(header_);
  stack->addWidget(divider(column));

  // The loading row, empty card and list share one nested layout. A hidden widget takes no room in
  // it, so showChanges() can swap them without leaving gaps.
  auto* changes = new QWidget(column);
  auto* changesColumn = new QVBoxLayout(changes);
  changesColumn->setContentsMargins(0, 0, 0, 0);
  changesColumn->setSpacing(12);
  changesTitle_ = plainLabel(QString(), theme::font(theme::TextStyle::subheadline, QFont::DemiBold), theme::muted(), changes);
  changesColumn->addWidget(changesTitle_);
  loading_ = new GitLoadingRow(changes);
  changesColumn->addWidget(loading_);
  empty_ = new GitEmptyChangesView(changes);
  changesColumn->addWidget(empty_, 0, Qt::AlignLeft);
  listModel_ = new GitFileListModel(*model_, this);
  list_ = new GitFileListView(listModel_, changes);
  changesColumn->addWidget(list_);
  stack->addWidget(changes);
  stack->addWidget(divider(column));

  commitBox_ = new GitCommitBox(column);
  stack->addWidget(commitBox_);
  stack->addWidget(divider(column));
  actions_ = new GitActionsSection(column);
  stack->addWidget(actions_);
  stack->addWidget(divider(column));
  log_ = new GitLogSection(column);
  stack->addWidget(log_);
  stack->addStretch(1);
  // Comes after the column has its layout: QScrollArea requires that order, or the widget would
  // not show. The scroll area owns the column from here.
  scroll_->setWidget(column);

  // Each section must exist by now, as setLanguage() and the calls below use the pointers without
  // a null check.
  connectModel();
  setLanguage(language_);
  header_->setBranch(model_->branch());
  header_->setBranches(model_->branches());
  header_->setIsLoading(model_->isLoading());
  commitBox_->setMessage(model_->commitMessage());
  commitBox_->setIsLoading(model_->isLoading());
  actions_->setIsLoading(model_->isLoading());
  log_->setLogEntries(model_->logEntries());
  log_->setShowLog(model_->showLog());
  showChanges();
  showStatus();
  // A model handed in by the caller may already have its diff flag set, and no signal would
  // announce that.
  if (model_->showDiff()) presentDiff();
}

// Connections from the model use the view as context and those from user actions use the model, so
// each ends when its receiver goes. The second group captures only the local model pointer and
// does not depend on the view.
void GitTabView::connectModel() {
  GitTabModel* model = model_;
  connect(model, &GitTabModel::branchChanged, this, [this] { header_->setBranch(model_->branch()); });
  connect(model, &GitTabModel::branchesChanged, this, [this] { header_->setBranches(model_->branches()); });
  connect(model, &GitTabModel::isLoadingChanged, this, [this] {
    const bool loading = model_->isLoading();
    header_->setIsLoading(loading);
    commitBox_->setIsLoading(loading);
    actions_->setIsLoading(loading);
    showChanges();
  });
  connect(model, &GitTabModel::filesChanged, this, &GitTabView::showChanges);
  connect(model, &GitTabModel::commitMessageChanged, this, [this] { commitBox_->setMessage(model_->commitMessage()); });
  connect(model, &GitTabModel::statusMessageChanged, this, &GitTabView::showStatus);
  connect(model, &GitTabModel::statusIsErrorChanged, this, &GitTabView::showStatus);
  connect(model, &GitTabModel::logEntriesChanged, this, [this] { log_->setLogEntries(model_->logEntries()); });
  connect(model, &GitTabModel::showLogChanged, this, [this] { log_->setShowLog(model_->showLog()); });
  connect(model, &GitTabModel::showDiffChanged, this, &GitTabView::presentDiff);

  // Each user action starts its own operation.
  connect(header_, &GitHeaderSection::switchBranchRequested, model, [model](const QString& name) {
    model->checkoutBranch(name);
  });
  connect(header_, &GitHeaderSection::refreshBranchesRequested, model, [model] { model->refreshBranches(); });
  connect(header_, &GitHeaderSection::refreshRequested, model, [model] { model->refresh(); });
  connect(list_, &GitFileListView::toggleStageRequested, model,
          [model](const GitFileEntry& entry) { model->toggleStage(entry); });
  connect(list_, &GitFileListView::showDiffRequested, model,
          [model](const GitFileEntry& entry) { model->showDiff(entry); });
  connect(commitBox_, &GitCommitBox::messageEdited, model, &GitTabModel::setCommitMessage);
  connect(commitBox_, &GitCommitBox::commitRequested, model, [model] { model->commit(); });
  connect(actions_, &GitActionsSection::actionRequested, model,
          [model](const QString& line) { model->runShellCommand(line); });
  connect(log_, &GitLogSection::showLogToggled, model, &GitTabModel::setShowLog);
}

void GitTabView::setLanguage(AppLanguage language) {
  language_ = language;
  header_->setLanguage(language);
  changesTitle_->setText(GitTexts::changesTitle(language));
  loading_->setLanguage(language);
  empty_->setLanguage(language);
  list_->setLanguage(language);
  commitBox_->setLanguage(language);
  actions_->setLanguage(language);
  log_->setLanguage(language);
  if (sheet_) sheet_->setLanguage(language);
}

void GitTabView::showChanges() {
  // Exactly one of: the loading row, the empty card, the groups.
  const bool loading = model_->isLoading();
  // Loading wins over the file count: with 3 files and a load running only the loading row shows,
  // and the list returns when the load ends.
  const bool none = model_->files().isEmpty();
  loading_->setVisible(loading);
  empty_->setVisible(!loading && none);
  list_->setVisible(!loading && !none);
}

GitDiffSheet* GitTabView::diffSheet() const { return sheet_.data(); }

void GitTabView::showStatus() { commitBox_->setStatus(model_->statusMessage(), model_->statusIsError()); }

// Runs on each change of the flag. The sheet's close callback only sets the flag to false; the
// model's signal then leads back here, where the sheet is taken down.
void GitTabView::presentDiff() {
  if (!model_->showDiff()) {
    if (sheet_) {
      // sheet_ is cleared before hide(), so code that runs during the hiding already sees no open
      // sheet. Deletion waits for the event loop because this call can come from the sheet's own
      // close callback.
      GitDiffSheet* sheet = sheet_;
      sheet_ = nullptr;
      sheet->hide();
      sheet->deleteLater();
    }
    return;
  }
  // A repeated signal while a sheet is up must not stack a second one over it.
  if (sheet_) return;
  GitTabModel* model = model_;
  sheet_ = new GitDiffSheet(model->diffFile(), model->diffRaw(), model->diffLines(), language_,
                            [model] { model->setShowDiff(false); }, clock_, this);
  sheet_->open();
}

// Spontaneous show events come from the window system, for example when a minimized window is
// restored. They are left out, so only a show made by the program starts a refresh.
void GitTabView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Each time the tab comes on screen it reads the repository again.
  if (!event->spontaneous()) model_->refresh();
}

}  // namespace korvantis
