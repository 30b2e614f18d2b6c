// The git tab's views offscreen, over a fake git whose answers the test
// chooses: what shows while loading and after, the enable rules, the badge
// colours, the groups and toggles, the branch menu, the commit box, the
// actions and the log, and the diff sheet's rows, copy mark and texts.
#include "agents/builtin_shell_server.h"
#include "base/background_pool.h"
#include "git/git_diff_sheet.h"
#include "git/git_file_list_view.h"
#include "git/git_header_section.h"
#include "git/git_sections.h"
#include "git/git_tab_view.h"
#include "git/git_texts.h"
#include "orchestration/view_model_fixture.h"
#include "support/fake_tools.h"
#include "support/temp_home.h"
#include "support/test_main.h"
#include "ui/window/placeholder_views.h"
#include "ui/window/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSemaphore>
#include <QTest>
#include <QToolButton>

using namespace korvantis;

namespace {

// A git that answers the tab's loads from files in the home folder
// ("branch", "status", "log", "branches", "resolved"; a diff from "diff"),
// logs every other call, and hangs while the file "hang" exists.
const QByteArray kFakeGit = R"(
h="$HOME"
[ -e "$h/hang" ] && { trap '' INT TERM; while :; do sleep 0.05; done; }
case "$*" in
  *"ls-files --resolve-undo"*) cat "$h/resolved" 2>/dev/null;;
  *"diff -- "*) printf '%s\n' "$*" >> "$h/calls"; cat "$h/diff" 2>/dev/null;;
  *rev-parse*) cat "$h/branch" 2>/dev/null;;
  *status*) cat "$h/status" 2>/dev/null;;
  *log*) cat "$h/log" 2>/dev/null;;
  *"branch --list"*) cat "$h/branches" 2>/dev/null;;
  *) printf '%s\n' "$*" >> "$h/calls"; [ -e "$h/fail" ] && { echo "fatal: it failed" >&2; exit 1; };;
esac
exit 0
)";

// Turns the model into a flat list of strings, so that one comparison checks the order, the
// grouping and the toggles together. A file's group shows only by the caption above it, while its
// mark comes from toggleShowsStaged, so the two can differ: "Staged" may be followed by
// "staged.txt [ ]".
QStringList rowKinds(const GitFileListModel& model) {
  QStringList kinds;
  for (int r = 0; r < model.rowCount(); ++r) {
    switch (model.rowKind(r)) {
      case GitFileListModel::RowKind::conflictCaption: kinds << "Conflicts"; break;
      case GitFileListModel::RowKind::stagedCaption: kinds << "Staged"; break;
      case GitFileListModel::RowKind::unstagedCaption: kinds << "Unstaged"; break;
      case GitFileListModel::RowKind::file:
        kinds << model.data(model.index(r)).toString() + (model.toggleShowsStaged(r) ? " [x]" : " [ ]");
        break;
    }
  }
  return kinds;
}

// Builds one parsed line with a fresh id. The two numbers are separate optionals because an added
// line has no old number and a removed one has no new number; std::nullopt stands for the missing
// side.
GitDiffLine codeLine(GitDiffLineKind kind, const QString& content, std::optional<qint64> oldLine,
                     std::optional<qint64> newLine) {
  return GitDiffLine{QUuid::createUuid(), kind, content, oldLine, newLine};
}

}  // namespace

class GitViewsTest : public QObject {
  Q_OBJECT
  std::unique_ptr<test::TempHome> home_;
  std::unique_ptr<test::FakeTools> tools_;
  ManualClock clock_;

  // The fake git reads these files anew on each run, so a changed answer is seen by the next git
  // call and not before. For "hang" and "fail" the script tests only that the file exists, so
  // empty content is enough.
  void answer(const QString& name, const QByteArray& bytes) { home_->writeFile(name, bytes); }
  // Returns the logged argument lines in the order they were run. The script creates the file at
  // its first logged call, so a file that can't be opened means that nothing was logged. Status,
  // log and branch loads never appear here, but diffs do.
  QStringList calls() const {
    QFile f(home_->path() + "/calls");
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts) : QStringList();
  }
  // The model asks for the folder and the language through callbacks, and its time comes from
  // clock_, so a test reaches a timeout by advancing that clock instead of waiting. The folder
  // callback captures this fixture and reads home_ when called, so the model must not be used
  // after cleanup().
  std::unique_ptr<GitTabModel> makeModel(AppLanguage language = AppLanguage::en) {
    return std::make_unique<GitTabModel>(
        GitTabSource{[this] { return home_->path(); }, [language] { return language; }}, clock_);
  }

 private Q_SLOTS:
  void init() {
    home_ = std::make_unique<test::TempHome>();
    tools_ = std::make_unique<test::FakeTools>();
    tools_->add("git", kFakeGit);
    answer("branch", "main\n");
    // The length is given because the records end in NUL bytes, and a plain C string would stop at
    // the first one. The records take 14, 16 and 11 bytes, 41 together. In each, the first letter
    // is the staged column and the second the working copy's, so the first file is staged, the
    // second is not and the third is untracked.
    answer("status", QByteArray("M  staged.txt\0 M unstaged.txt\0?? new.txt\0", 41));
    answer("log", "a1b2c3d second\n0f9e8d7 first\n");
    // The star marks the current branch. "main" and "Main" differ only in case, so a lookup that
    // ignores case would mix them up. The order matters to tests that pick by position: feature is
    // 0 and main is 1.
    answer("branches", "  feature\n* main\n  Main\n");
  }
  void cleanup() {
    tools_.reset();
    home_.reset();
  }

  // The lower-case "m" expects the muted colour and not the orange of "M", which holds the lookup
  // to an exact, case-sensitive match.
  void badgeColours_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QColor>("color");
    QTest::newRow("M") << "M" << theme::orange();
    QTest::newRow("A") << "A" << theme::green();
    QTest::newRow("D") << "D" << theme::red();
    QTest::newRow("R") << "R" << theme::accent();
    QTest::newRow("?") << "?" << theme::muted();
    QTest::newRow("U") << "U" << theme::red();
    QTest::newRow("m") << "m" << theme::muted();
  }
  void badgeColours() {
    QFETCH(QString, status);
    QFETCH(QColor, color);
    const GitStatusBadge::Look look = GitStatusBadge::color(status);
    QCOMPARE(look.text, status);
    QCOMPARE(look.color, color);
  }

  // While loading only the loading row shows, and the commit button, the
  // refresh button and the actions wait; the branch picker does not.
  void loadingRowAndEnableRules() {
    auto model = makeModel();
    GitTabView view(*model, AppLanguage::en, clock_);
    view.resize(700, 700);
    // Has to exist before show(), because coming on screen starts the loads. Without it they could
    // finish before the loading state is checked.
    answer("hang", "");
    view.show();  // comes on screen: refreshes
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(model->isLoading());
    QVERIFY(view.loadingRow()->isVisible());
    QCOMPARE(view.loadingRow()->text(), QStringLiteral("Loading…"));
    QVERIFY(!view.fileList()->isVisible() && !view.emptyChanges()->isVisible());
    QVERIFY(!view.header()->refreshButton()->isEnabled());
    QVERIFY(view.header()->picker()->isEnabled());
    for (GitCapsuleButton* button : view.actions()->buttons()) QVERIFY(!button->isEnabled());
    // Typing still reaches the model during a load. With a message present, the only thing left to
    // keep the commit button disabled is the load itself.
    QTest::keyClicks(view.commitBox()->field(), "message");
    QCOMPARE(model->commitMessage(), QStringLiteral("message"));
    QVERIFY(!view.commitBox()->button()->isEnabled());
    QCOMPARE(view.commitBox()->button()->background(), theme::accent());  // full indigo, still disabled
    // Clicking the header still opens and closes the log.
    QTest::mouseClick(view.log()->header(), Qt::LeftButton);
    QVERIFY(model->showLog());

    // The script looks for this file only when it starts, so removing it frees later git runs but
    // not those already looping. Those end through the command timeout, reached by advancing the
    // clock.
    QFile::remove(home_->path() + "/hang");
    clock_.advance(GitCommandRunner::kCommandTimeoutMs);
    QTRY_VERIFY(!model->isLoading());
    // Loading has already ended before this advance, so the tab doesn't wait for the grace time.
    // The hung script ignores INT and TERM, so those signals alone can't stop it.
    clock_.advance(BuiltinShellServer::kKillGraceMs);
    QVERIFY(view.header()->refreshButton()->isEnabled());
    // The message typed during the load is still there, so the button needs no further input once
    // loading ends.
    QVERIFY(view.commitBox()->button()->isEnabled());
    for (GitCapsuleButton* button : view.actions()->buttons()) QVERIFY(button->isEnabled());
    QVERIFY(!view.loadingRow()->isVisible());
    QVERIFY(view.emptyChanges()->isVisible());  // the loads were stopped: nothing listed
    QVERIFY(view.commitBox()->statusLine()->isVisible());
    QCOMPARE(view.commitBox()->statusLine()->palette().color(QPalette::WindowText), theme::red());

    view.commitBox()->field()->clear();
    QTest::keyClick(view.commitBox()->field(), Qt::Key_Backspace);
    // Also set on the model itself, so that the message is empty there whatever the field passed
    // on from the two steps above.
    model->setCommitMessage(QString());
    QVERIFY(!view.commitBox()->button()->isEnabled());
    // An empty message fades the button to 0.4, while a load that disables it with a message
    // present leaves the colour full, as checked earlier. The two disabled states must stay
    // distinct.
    QCOMPARE(view.commitBox()->button()->background(), theme::withAlpha(theme::accent(), 0.4));
  }

  // The group follows git's staged column; the toggle follows the tab's
  // staged set at once, and the row stays in its group until a refresh.
  void groupsAndTogglesAfterAToggle() {
    auto model = makeModel();
    GitTabView view(*model, AppLanguage::en, clock_);
    view.resize(700, 900);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(!model->isLoading());
    QVERIFY(view.fileList()->isVisible() && !view.emptyChanges()->isVisible());
    // A reference to the live model, so each rowKinds(rows) below reads its present state.
    // Captions count as rows: 0 is "Staged", 1 staged.txt, 2 "Unstaged", 3 unstaged.txt and 4
    // new.txt, and the clicks below use these numbers.
    const GitFileListModel& rows = *view.fileList()->fileModel();
    QCOMPARE(rowKinds(rows), (QStringList{"Staged", "staged.txt [x]", "Unstaged", "unstaged.txt [ ]", "new.txt [ ]"}));
    QCOMPARE(view.fileList()->toggleLabel(1), QStringLiteral("Unstage"));
    QCOMPARE(view.fileList()->pathToolTip(), QStringLiteral("Show diff"));

    // Item views put off their layout, so it is forced here before a row's rectangle is used as a
    // click target. The click goes to the viewport because that is the widget that receives an
    // item view's mouse events.
    view.fileList()->doItemsLayout();
    QTest::mouseClick(view.fileList()->viewport(), Qt::LeftButton, {}, view.fileList()->toggleRect(1).center());
    QTRY_COMPARE(rowKinds(rows), (QStringList{"Staged", "staged.txt [ ]", "Unstaged", "unstaged.txt [ ]", "new.txt [ ]"}));
    QCOMPARE(view.fileList()->toggleLabel(1), QStringLiteral("Stage"));
    // The comparison is with the whole log, so the toggle ran exactly one command. The
    // ":(top,literal)" prefix makes git take the path from the top of the repository and read
    // characters such as "*" as themselves.
    QCOMPARE(calls(), QStringList{"restore --staged -- :(top,literal)staged.txt"});
    // Staging the second file must leave the first one's changed toggle alone, and new.txt must
    // stay under "Unstaged" although its mark is now set.
    QTest::mouseClick(view.fileList()->viewport(), Qt::LeftButton, {}, view.fileList()->toggleRect(4).center());
    QTRY_COMPARE(rowKinds(rows), (QStringList{"Staged", "staged.txt [ ]", "Unstaged", "unstaged.txt [ ]", "new.txt [x]"}));

    // A click on the path opens the file's diff.
    answer("status", QByteArray("?? only-untracked.txt\0", 22));
    QTest::mouseClick(view.fileList()->viewport(), Qt::LeftButton, {}, view.fileList()->pathRect(3).center());
    QTRY_VERIFY(view.diffSheet());
    QCOMPARE(view.diffSheet()->diffFile(), QStringLiteral("unstaged.txt"));
    // No "diff" file was written, so git succeeds with no output, and the sheet shows this text in
    // place of rows.
    QCOMPARE(view.diffSheet()->emptyText()->text(), QStringLiteral("No diff (new or binary file)"));
    QTest::mouseClick(view.diffSheet()->closeButton(), Qt::LeftButton);
    QVERIFY(!model->showDiff());
    // The model drops its flag at once, but the sheet may need a turn of the event loop to go
    // away, hence the waiting check.
    QTRY_VERIFY(!view.diffSheet());

    // A working copy with only untracked files shows only that group.
    QTest::mouseClick(view.header()->refreshButton(), Qt::LeftButton);
    QTRY_VERIFY(!model->isLoading());
    // The refresh rebuilds the groups from git's new answer: the earlier toggles are gone with
    // their files, and a group without files has no caption.
    QCOMPARE(rowKinds(rows), (QStringList{"Unstaged", "only-untracked.txt [ ]"}));
    answer("status", "");
    model->refresh();
    QTRY_VERIFY(view.emptyChanges()->isVisible());
    QCOMPARE(view.emptyChanges()->title(), QStringLiteral("No changes"));
    QCOMPARE(view.emptyChanges()->subtitle(), QStringLiteral("Working directory is clean"));
  }

  // A long diff is read, decoded and parsed off the window's thread: with
  // every background thread held nothing shows; once they are free the
  // sheet opens with every line, measures their widths off the window's
  // thread too, and paints only the rows in view. Closed, the tab lets the
  // diff go.
  void aLongDiffIsPreparedOffTheWindowsThread() {
    // Five lines come before the code: the diff, index, old file, new file and hunk lines. With
    // 6000 removed and 6000 added lines that makes the 12005 rows expected below.
    QByteArray diff = "diff --git a/unstaged.txt b/unstaged.txt\nindex 1111111..2222222 100644\n"
                      "--- a/unstaged.txt\n+++ b/unstaged.txt\n@@ -1,6000 +1,6000 @@\n";
    for (int i = 0; i < 6000; ++i) diff += "-old line " + QByteArray::number(i) + " of the file, long enough\n";
    for (int i = 0; i < 6000; ++i) diff += "+new line " + QByteArray::number(i) + " of the file, long enough\n";
    answer("diff", diff);
    auto model = makeModel();
    GitTabView view(*model, AppLanguage::en, clock_);
    view.resize(700, 900);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(!model->isLoading());

    const int threads = backgroundPool().maxThreadCount();
    QSemaphore started, release;
    // A failed check returns from the method early, and the guard then still frees the held pool
    // threads. It is declared after the semaphores, so it runs before they are destroyed. On the
    // normal path it is dismissed just before the explicit release, so the permits are not given
    // twice.
    auto unblock = qScopeGuard([&] { release.release(threads); });
    for (int i = 0; i < threads; ++i)
      backgroundPool().start([&started, &release] {
        started.release();
        release.acquire();
      });
    // Waits until each blocker has reported in, which proves that no pool thread is left to take
    // the diff's work. Clicking before this could let the diff slip through on a free thread.
    QVERIFY(started.tryAcquire(threads, 10000));
    view.fileList()->doItemsLayout();
    QTest::mouseClick(view.fileList()->viewport(), Qt::LeftButton, {}, view.fileList()->pathRect(3).center());
    // Ample for git to answer twice and the window's thread to do the rest.
    QTest::qWait(1000);
    // Git has had time to answer, yet the sheet must not open, since the preparation is still
    // queued behind the blockers. Parsing on the window's thread would show up here as an open
    // diff.
    QVERIFY(!model->showDiff());
    QVERIFY(!view.diffSheet());
    unblock.dismiss();
    release.release(threads);

    QTRY_VERIFY(view.diffSheet());
    QCOMPARE(calls().size(), 2);  // the unstaged and the staged diff
    QCOMPARE(model->diffFile(), QStringLiteral("unstaged.txt"));
    // The model keeps the text without its final line break, and so the parsed list has no empty
    // row at its end.
    QCOMPARE(model->diffRaw(), QString::fromUtf8(diff).trimmed());
    const GitDiffLines& parsed = model->diffLines();
    QCOMPARE(parsed.size(), 12005);
    QCOMPARE(parsed.kind(12004), GitDiffLineKind::added);
    QCOMPARE(parsed.content(12004).toString(), QStringLiteral("new line 5999 of the file, long enough"));
    QVERIFY(parsed.newLine(12004) == 6000 && !parsed.oldLine(12004));
    GitDiffLinesView* lines = view.diffSheet()->linesView();
    QVERIFY(lines);
    QCOMPARE(lines->rowCount(), 12005);
    QTRY_VERIFY(lines->isMeasured());
    QVERIFY(lines->contentWidth() > 30 * 6);
    // lastPaintedRows() gives the first and last row of the latest paint. A last row below 100 out
    // of 12005 shows that painting is limited to the view and doesn't grow with the diff.
    QTRY_VERIFY(lines->lastPaintedRows().first == 0);
    QVERIFY(lines->lastPaintedRows().second < 100);

    QTest::mouseClick(view.diffSheet()->closeButton(), Qt::LeftButton);
    QVERIFY(!model->showDiff());
    // Checked without waiting: the text, the parsed lines and the file name are dropped together
    // with the flag, while the sheet's own removal may come later.
    QVERIFY(model->diffRaw().isEmpty() && model->diffLines().isEmpty() && model->diffFile().isEmpty());
    QTRY_VERIFY(!view.diffSheet());
  }

  // A path is drawn on one line, in the rows and on the diff sheet and its
  // title bar; its line breaks show as "↵", never as blanks.
  void pathsShowTheirLineBreaks_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QStringLiteral("src/main.cpp") << QStringLiteral("src/main.cpp");
    QTest::newRow("a line feed inside") << QStringLiteral("notes\nold.txt") << QStringLiteral("notes↵old.txt");
    QTest::newRow("only a line feed") << QStringLiteral("\n") << QStringLiteral("↵");
    QTest::newRow("CR LF is one break") << QStringLiteral("a\r\nb") << QStringLiteral("a↵b");
    QTest::newRow("a carriage return") << QStringLiteral("a\rb") << QStringLiteral("a↵b");
  }
  void pathsShowTheirLineBreaks() {
    QFETCH(QString, path);
    QFETCH(QString, shown);
    auto tab = makeModel();
    GitFileListModel model(*tab);
    GitFileListView list(&model);
    auto* delegate = qobject_cast<GitFileRowDelegate*>(list.itemDelegate());
    QVERIFY(delegate);
    // The width is far more than these short paths need, so nothing is elided and the only change
    // left to see is that of the line breaks.
    QCOMPARE(delegate->elidedPath(path, 2000), shown);
    GitDiffSheet sheet(path, QString(), {}, AppLanguage::en, [] {});
    QCOMPARE(sheet.shownTitle(), shown);
    QCOMPARE(sheet.windowTitle(), shown);  // the window's own title bar too
  }

  void branchMenu() {
    GitHeaderSection header;
    header.setLanguage(AppLanguage::ru);
    // With no branch set the picker shows an em dash, so the button is never blank.
    QCOMPARE(header.pickerText(), QString(QChar(0x2014)));
    QList<QAction*> actions = header.branchMenu()->actions();
    QCOMPARE(actions.size(), 1);  // no branches: only the refresh item, no divider
    QCOMPARE(actions.at(0)->text(), QStringLiteral("Обновить ветки"));

    header.setBranch("main");
    header.setBranches({"feature", "main", "Main", "a&b"});
    header.setIsLoading(true);
    QVERIFY(!header.refreshButton()->isEnabled() && header.picker()->isEnabled());
    QCOMPARE(header.pickerText(), QStringLiteral("main"));
    actions = header.branchMenu()->actions();
    // Four branches, the divider and the refresh item.
    QCOMPARE(actions.size(), 6);
    QStringList texts;
    QList<bool> checked;
    for (QAction* action : actions) {
      texts << action->text();
      // The current branch is marked by an icon, so having one counts as checked here. The refresh
      // item carries an icon of its own, which is why the last expected value is true as well.
      checked << !action->icon().isNull();
    }
    // A single "&" in a menu text would be taken as a shortcut mark and vanish, so it is doubled
    // for display. The signal must still carry the real name, as the pick of "a&b" below checks.
    QCOMPARE(texts, (QStringList{"feature", "main", "Main", "a&&b", "", "Обновить ветки"}));
    QCOMPARE(checked, (QList<bool>{false, true, false, false, false, true}));
    QVERIFY(actions.at(4)->isSeparator());

    QStringList picked;
    int branchReloads = 0;
    connect(&header, &GitHeaderSection::switchBranchRequested, this, [&picked](const QString& n) { picked << n; });
    connect(&header, &GitHeaderSection::refreshBranchesRequested, this, [&branchReloads] { ++branchReloads; });
    actions.at(3)->trigger();
    actions.at(1)->trigger();  // the current one is handed on too; the tab ignores it
    actions.at(5)->trigger();
    QCOMPARE(picked, (QStringList{"a&b", "main"}));
    QCOMPARE(branchReloads, 1);
    QCOMPARE(header.refreshButton()->text(), QStringLiteral("Обновить"));
    QCOMPARE(header.refreshButton()->accessibleName(), QStringLiteral("Обновить репозиторий"));
    QCOMPARE(header.picker()->accessibleName(), QStringLiteral("Выбор ветки"));
  }

  // Picking a branch in the tab checks it out (the current one runs nothing).
  void pickingABranchChecksItOut() {
    auto model = makeModel();
    GitTabView view(*model, AppLanguage::en, clock_);
    view.show();
    QTRY_VERIFY(!model->isLoading());
    QCOMPARE(model->branch(), QStringLiteral("main"));
    view.header()->branchMenu()->actions().at(1)->trigger();  // main
    // A call that must not happen can't be waited for, so this gives a wrongly started git some
    // time to write its line before the log is checked.
    QTest::qWait(50);
    QVERIFY(calls().isEmpty());
    view.header()->branchMenu()->actions().at(0)->trigger();  // feature
    QTRY_COMPARE(view.commitBox()->statusLine()->text(), QStringLiteral("Switched to feature"));
    // The closing "--" tells git that the word before it is a branch and not a path, which matters
    // when a file has the same name.
    QCOMPARE(calls(), QStringList{"checkout feature --"});
    QCOMPARE(view.commitBox()->statusLine()->palette().color(QPalette::WindowText), theme::green());
  }

  void commitBoxStatusAndMessage() {
    auto model = makeModel(AppLanguage::ru);
    GitTabView view(*model, AppLanguage::ru, clock_);
    view.show();
    QTRY_VERIFY(!model->isLoading());
    // isHidden() reads the widget's own hidden state, so the answer doesn't depend on whether the
    // window around it is on screen yet.
    QVERIFY(view.commitBox()->statusLine()->isHidden());
    QCOMPARE(view.commitBox()->field()->placeholderText(), QStringLiteral("Сообщение коммита..."));
    QCOMPARE(view.commitBox()->button()->text(), QStringLiteral("Коммит"));
    QCOMPARE(view.commitBox()->button()->accessibleName(), QStringLiteral("Создать коммит"));
    // Makes the script exit with 1 and write to stderr, but only for calls it logs without a case
    // of their own, such as a commit. Status, log and branch loads go on working, so the red text
    // can only come from the commit.
    answer("fail", "");
    QTest::keyClicks(view.commitBox()->field(), "fix: it");
    QTest::mouseClick(view.commitBox()->button(), Qt::LeftButton);
    QTRY_VERIFY(!view.commitBox()->statusLine()->isHidden());
    QTRY_VERIFY(!model->isLoading());
    QCOMPARE(view.commitBox()->statusLine()->text(), QStringLiteral("Exit code: 1\nSTDERR: fatal: it failed\n"));
    QCOMPARE(view.commitBox()->statusLine()->palette().color(QPalette::WindowText), theme::red());
    QCOMPARE(view.commitBox()->field()->text(), QStringLiteral("fix: it"));  // kept
    QFile::remove(home_->path() + "/fail");
    QTest::mouseClick(view.commitBox()->button(), Qt::LeftButton);
    QTRY_COMPARE(view.commitBox()->statusLine()->text(), QStringLiteral("Коммит создан"));
    QCOMPARE(view.commitBox()->statusLine()->palette().color(QPalette::WindowText), theme::green());
    // The field is emptied only after a commit that succeeded; the failed one above kept its text
    // so that it can be tried again. The empty field then disables the button.
    QCOMPARE(view.commitBox()->field()->text(), QString());
    QVERIFY(!view.commitBox()->button()->isEnabled());
  }

  // A status past the runner's limit: the rows are the files whose records
  // came whole, and the status line under the commit field says it was cut.
  void cutStatusIsSaid() {
    QByteArray status;
    QStringList rows{"Unstaged"};
    for (int i = 0; i < 100; ++i) {
      // Counting from 100 keeps each number at three digits and so each record at the same size.
      // The NUL is added as a char, since inside the string literal it would be lost.
      status += "?? file-" + QByteArray::number(100 + i) + ".txt" + '\0';  // 16 bytes
      // 62 records fill 992 of the 1000 bytes allowed. The next one has only 8 of its 16 bytes
      // within the limit, and such a torn record must not become a row with a shortened file name.
      if (i < 62) rows << "file-" + QString::number(100 + i) + ".txt [ ]";
    }
    answer("status", status);
    auto model = makeModel(AppLanguage::ru);
    // Must come before show(), which starts the load that this limit is meant to cut.
    model->runner().setOutputLimit(1000);
    GitTabView view(*model, AppLanguage::ru, clock_);
    view.show();
    QTRY_VERIFY(!model->isLoading());
    QCOMPARE(rowKinds(*view.fileList()->fileModel()), rows);
    QVERIFY(!view.commitBox()->statusLine()->isHidden());
    QCOMPARE(view.commitBox()->statusLine()->text(),
             QStringLiteral("Вывод обрезан на 1000 Б, остальное не показано: "
                            "git --no-optional-locks status --porcelain=v1 -z"));
    QCOMPARE(view.commitBox()->statusLine()->palette().color(QPalette::WindowText), theme::red());
  }

  void actionsAndLog() {
    auto model = makeModel();
    // The model is English and the view Russian, so the button texts checked next can only follow
    // the view's language.
    GitTabView view(*model, AppLanguage::ru, clock_);
    view.show();
    QTRY_VERIFY(!model->isLoading());
    QStringList texts;
    for (GitCapsuleButton* button : view.actions()->buttons()) texts << button->text() + "|" + button->accessibleName();
    QCOMPARE(texts, (QStringList{"Отправить|Отправить", "Получить|Получить", "Пул-реквест|Пул-реквест"}));
    view.setLanguage(AppLanguage::en);
    texts.clear();
    for (GitCapsuleButton* button : view.actions()->buttons()) texts << button->text();
    QCOMPARE(texts, (QStringList{"Push", "Pull", "Pull Request"}));
    QCOMPARE(view.actions()->buttons().at(0)->background(), theme::accent());
    QCOMPARE(view.actions()->buttons().at(2)->foreground(), theme::violet());
    QTest::mouseClick(view.actions()->buttons().at(1), Qt::LeftButton);
    QTRY_COMPARE(calls(), QStringList{"pull"});
    QTRY_VERIFY(!model->isLoading());
    // Pull succeeded without printing anything, so the line gives the exit code and says that
    // there was no output instead of staying blank.
    QCOMPARE(view.commitBox()->statusLine()->text(), QStringLiteral("Exit code: 0\n(no output)"));

    // The log: a count badge, closed at first, opened by its header.
    QCOMPARE(view.log()->countText(), QStringLiteral("2"));
    // The count is known while the log is closed, but no entries are shown until its header is
    // clicked.
    QVERIFY(view.log()->shownEntries().isEmpty());
    QTest::mouseClick(view.log()->header(), Qt::LeftButton);
    QCOMPARE(view.log()->shownEntries(), (QStringList{"a1b2c3d second", "0f9e8d7 first"}));
    QCOMPARE(view.log()->header()->accessibleName(), QStringLiteral("Commit Log"));
    answer("log", "");
    model->refresh();
    QTRY_COMPARE(view.log()->countText(), QString());
    // The log was opened above and not clicked again, so its list is empty because git returned no
    // commits. The count is then an empty text and not "0".
    QVERIFY(view.log()->shownEntries().isEmpty());
  }

  // Code rows have one number column of the full width whether or not the
  // number is there; the removed sign is the minus sign.
  void sheetCells_data() {
    QTest::addColumn<GitDiffLine>("line");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QColor>("gutter");
    QTest::newRow("added") << codeLine(GitDiffLineKind::added, "a", std::nullopt, 7) << "7" << "+"
                           << Theme::diffAddedGutter();
    QTest::newRow("removed") << codeLine(GitDiffLineKind::removed, "a", 12, std::nullopt) << "12"
                             << QString(QChar(0x2212)) << Theme::diffRemovedGutter();
    // The old and new numbers differ on purpose (3 and 5), so showing the wrong side would be
    // noticed.
    QTest::newRow("context shows the new number") << codeLine(GitDiffLineKind::context, "a", 3, 5) << "5" << " "
                                                  << Theme::diffContextGutter();
    QTest::newRow("absent number") << codeLine(GitDiffLineKind::added, "", std::nullopt, std::nullopt) << "" << "+"
                                   << Theme::diffAddedGutter();
  }
  void sheetCells() {
    QFETCH(GitDiffLine, line);
    QFETCH(QColor, gutter);
    const GitDiffLineView::Cells cells = GitDiffLineView::cells(line);
    QTEST(cells.number, "number");
    QTEST(cells.prefix, "prefix");
    QCOMPARE(cells.gutter, gutter);
    // Drawn: the gutter runs to the same place in every code row, and the
    // content colour starts after it.
    GitDiffLinesView view(QList<GitDiffLine>{line});
    view.resize(400, 100);
    const QImage image = view.viewport()->grab().toImage();
    const int y = view.rowRect(0).center().y();
    // The end of the gutter is the sum of its four parts. The samples below are taken one pixel
    // before and one after it, leaving out the boundary pixel itself. The sample at 390 in a
    // 400-wide view checks that the content colour fills the row far beyond the single letter.
    const int gutterEnd = GitDiffLineView::kNumberWidth + GitDiffLineView::kNumberPadding +
                          GitDiffLineView::kPrefixPadding + GitDiffLineView::kPrefixWidth;
    QCOMPARE(image.pixel(2, y), gutter.rgb());
    QCOMPARE(image.pixel(gutterEnd - 1, y), gutter.rgb());
    QCOMPARE(image.pixel(gutterEnd + 1, y), cells.content.rgb());
    QCOMPARE(image.pixel(390, y), cells.content.rgb());
  }

  void sheetRowsAreNotWrappedAndOnlyShownRowsPaint() {
    // Gives rows 0 meta, 1 hunk, 2 the context line "x", 3 a removed line of 600 characters and 4
    // an added line of 300 Cyrillic ones. The checks below rely on these positions, and the short
    // context rows follow from 5 on.
    QList<GitDiffLine> lines = parseUnifiedDiff("diff --git a/f b/f\n@@ -1,3 +1,3 @@\n x\n-" + QString(600, 'y') +
                                                "\n+" + QStringLiteral("ж").repeated(300) + "\n");
    for (int i = 0; i < 5000; ++i) lines.append(codeLine(GitDiffLineKind::context, "line", i, i));
    GitDiffLinesView view(lines);
    view.resize(600, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.rowRect(3).height(), view.rowRect(4).height());  // one line each, however long
    QCOMPARE(view.rowRect(4).height(), view.rowRect(10).height());
    // A floor rather than an exact width, as the font's measures vary between machines. It is well
    // past the 600-pixel view, so the horizontal bar must have a range.
    QVERIFY(view.contentWidth() > 600 * 7);
    QVERIFY(view.horizontalScrollBar()->maximum() > 0);
    QTRY_VERIFY(view.lastPaintedRows().first == 0);
    QVERIFY(view.lastPaintedRows().second < 40);
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    QTRY_VERIFY(view.lastPaintedRows().second == view.rowCount() - 1);
    QVERIFY(view.lastPaintedRows().first > view.rowCount() - 40);
    // Hunk and meta rows take no part in a copied selection.
    view.selectRows(0, 2);
    // Rows 0 to 2 are selected but only the context line is copied, and without the blank that
    // stands before it in the diff.
    QCOMPARE(view.selectedText(), "x");
  }

  // Rows of every kind follow one another without gap or overlap, and the
  // row at the top of the view is the one drawn first.
  void sheetRowsFollowOneAnother() {
    QList<GitDiffLine> lines;
    const GitDiffLineKind kinds[] = {GitDiffLineKind::meta,    GitDiffLineKind::hunk,   GitDiffLineKind::context,
                                     GitDiffLineKind::removed, GitDiffLineKind::added,  GitDiffLineKind::meta,
                                     GitDiffLineKind::hunk,    GitDiffLineKind::hunk,   GitDiffLineKind::context};
    // 7 and 9 share no factor, so each run of nine rows uses all nine entries in a mixed order.
    // Row 1 takes entry 7, a hunk; row 3 entry 3, a removed line; and row 6 entry 42 % 9 = 6, a
    // hunk again. The height checks below use those three.
    for (int i = 0; i < 300; ++i) lines.append(codeLine(kinds[i * 7 % 9], "x", i, i));
    GitDiffLinesView view(lines);
    view.resize(400, 300);
    int top = 0;
    for (int i = 0; i < view.rowCount(); ++i) {
      const QRect row = view.rowRect(i);
      QCOMPARE(row.top(), top);
      QVERIFY(row.height() > 0);
      // QRect::bottom() is the last pixel inside the rectangle, so the next row has to start one
      // below it.
      top = row.bottom() + 1;
    }
    QCOMPARE(view.contentHeight(), top);
    // The bar counts in pixels and not in rows, which is what lets a row's top be used as a scroll
    // value below.
    QCOMPARE(view.verticalScrollBar()->maximum(), top - view.viewport()->height());
    QCOMPARE(view.rowRect(1).height(), view.rowRect(6).height());   // hunk rows
    QVERIFY(view.rowRect(1).height() != view.rowRect(3).height());  // a hunk row and a code row
    // The last row tried is 250 of 300, because a scroll value past the maximum is clamped and a
    // row near the end could never reach the top.
    for (int i : {0, 1, 2, 3, 57, 150, 250}) {
      // Tries the first and the last pixel of the row at the top edge. With a single pixel left in
      // view it must still be the first row drawn, which catches an error of one in the row
      // search.
      for (int into : {0, view.rowRect(i).height() - 1}) {
        view.verticalScrollBar()->setValue(view.rowRect(i).top() + into);
        // Paints at once, so that lastPaintedRows() belongs to the new scroll position.
        view.viewport()->grab();
        QCOMPARE(view.lastPaintedRows().first, i);
      }
    }
  }

  void sheetCopyMark() {
    ManualClock clock;
    GitDiffSheet sheet("src/a.txt", "diff --git a/src/a.txt\n+x", parseUnifiedDiff("diff --git a/src/a.txt\n+x"),
                       AppLanguage::ru, {}, clock);
    QVERIFY(sheet.minimumWidth() >= 680 && sheet.minimumHeight() >= 480);
    QCOMPARE(sheet.copyButton()->text(), QStringLiteral("Скопировать"));
    QCOMPARE(sheet.copyButton()->accessibleName(), QStringLiteral("Скопировать diff"));
    QCOMPARE(static_cast<QToolButton*>(sheet.closeButton())->text(), QStringLiteral("Закрыть"));
    QCOMPARE(sheet.closeButton()->accessibleName(), QStringLiteral("Закрыть diff"));
    QCOMPARE(sheet.copyButton()->symbol(), QStringLiteral("doc.on.doc"));
    // A known other text goes in first, so the comparison after the click proves that the press
    // wrote to the clipboard.
    QApplication::clipboard()->setText("before");
    QTest::mouseClick(sheet.copyButton(), Qt::LeftButton);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("diff --git a/src/a.txt\n+x"));
    QVERIFY(sheet.diffCopied());
    QCOMPARE(sheet.copyButton()->symbol(), QStringLiteral("checkmark"));
    QCOMPARE(sheet.copyButton()->foreground(), Theme::diffAddedAccent());
    QCOMPARE(sheet.copyButton()->text(), QStringLiteral("Скопировать"));  // the text stays
    clock.advance(1000);
    // A second press while the mark is up must not prolong it. The first press is at 0 and this
    // one at 1000; the mark still shows at 1499 and is gone at 1500. At 2500, when the second
    // press would have run out, it is still off.
    QTest::mouseClick(sheet.copyButton(), Qt::LeftButton);
    clock.advance(499);
    QVERIFY(sheet.diffCopied());
    clock.advance(1);  // 1.5 s after the first press
    QVERIFY(!sheet.diffCopied());
    QCOMPARE(sheet.copyButton()->foreground(), theme::muted());
    clock.advance(1000);
    QVERIFY(!sheet.diffCopied());
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("diff --git a/src/a.txt\n+x"));

    sheet.setLanguage(AppLanguage::en);
    QCOMPARE(sheet.copyButton()->text(), QStringLiteral("Copy diff"));
    QCOMPARE(sheet.copyButton()->accessibleName(), QStringLiteral("Copy diff"));
    QCOMPARE(sheet.closeButton()->accessibleName(), QStringLiteral("Close diff"));
  }

  void emptySheetStillCopies() {
    ManualClock clock;
    int closed = 0;
    // The message itself is passed as the raw text, with no parsed lines. The sheet therefore has
    // no rows view, shows the text, and copies the same text.
    GitDiffSheet sheet("new.bin", GitTexts::noDiff(AppLanguage::en), {}, AppLanguage::en, [&closed] { ++closed; },
                       clock);
    QVERIFY(!sheet.linesView());
    QCOMPARE(sheet.emptyText()->text(), QStringLiteral("No diff (new or binary file)"));
    sheet.copyDiff();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("No diff (new or binary file)"));
    QVERIFY(sheet.diffCopied());
    QTest::mouseClick(sheet.closeButton(), Qt::LeftButton);
    QCOMPARE(closed, 1);
  }

  // Through the main window's factory: the selected project's folder, else
  // home, and the view model's language, followed at once.
  void tabOfTheViewModel() {
    test::ViewModelFixture f;
    AppViewModel& vm = f.make();
    f.settle();
    vm.setAppLanguage(AppLanguage::en);
    // The widget has no parent, so the unique_ptr owns it. Being declared after the fixture, it is
    // destroyed before the view model it was made from.
    std::unique_ptr<QWidget> widget(makeGitTabView(&vm, vm.appLanguage(), nullptr));
    auto* view = qobject_cast<GitTabView*>(widget.get());
    QVERIFY(view);
    QCOMPARE(view->model().repositoryURL(), f.home.path());
    DetectedProject project;
    project.id = QUuid::createUuid();
    project.name = "proj";
    project.path = f.home.path() + "/proj";
    project.kind = "Git";
    vm.setSelectedProject(project);
    // Checked without waiting, so the new folder must hold as soon as the project is selected. The
    // folder was not created on disk; only the path is compared.
    QCOMPARE(view->model().repositoryURL(), project.path);
    QCOMPARE(view->changesTitle()->text(), QStringLiteral("Changes"));
    vm.setAppLanguage(AppLanguage::ru);
    QCOMPARE(view->changesTitle()->text(), QStringLiteral("Изменения"));
    QCOMPARE(view->commitBox()->button()->text(), QStringLiteral("Коммит"));
  }
};

QTEST_MAIN(GitViewsTest)
#include "tst_git_views.moc"
