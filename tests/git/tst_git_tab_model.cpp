// The git tab's model against real repositories in temporary folders,
// through the real shell tool server and git: commit, checkout, the remote
// actions, the refresh, the index taking turns, and the time-outs.
#include "agents/builtin_shell_server.h"
#include "base/paths.h"
#include "git/git_file_list_model.h"
#include "git/git_tab_model.h"
#include "git/git_texts.h"
#include "git_repo.h"
#include "support/fake_tools.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <csignal>

using namespace korvantis;

namespace {

// A file that is missing or cannot be opened reads as empty, the same as an empty one. Tests rely
// on this: a log that no fake tool has written yet stands for no calls.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds what git prints with -z, where a NUL ends each record. A literal with a NUL in it would
// be cut there on the way into QByteArray, so '|' takes its place: " M b.txt|" becomes eight
// characters and a NUL. Paths given to it must not contain '|'.
QByteArray z(const char* text) { return QByteArray(text).replace('|', '\0'); }

// A process that has not ended (a zombie has: only its reaping is left).
bool isRunning(const QByteArray& pid) {
  // Once a process is reaped its /proc entry is gone, the read gives nothing, and the checks below
  // count it as ended.
  const QByteArray stat = readFile("/proc/" + QString::fromLatin1(pid) + "/stat");
  // The second field is the command's name in parentheses, and the name itself may hold spaces or
  // ')'. Only the last ')' surely closes it.
  const qsizetype close = stat.lastIndexOf(')');
  // The state letter follows the parenthesis and one space: in "123 (sh) S 1" the ')' is at 7 and
  // the 'S' at 9. Without a ')' the index is -1 and the answer is false.
  return close > 0 && stat.size() > close + 2 && stat.at(close + 2) != 'Z';
}

// Every process whose id the fake git wrote has ended.
bool allEnded(const QString& pidFile) {
  // An empty or missing file also gives true, so a caller first waits until the expected number of
  // ids has been written.
  for (const QByteArray& pid : readFile(pidFile).split('\n'))
    if (!pid.isEmpty() && isRunning(pid)) return false;
  return true;
}

}  // namespace

// Each test works on a fresh repository and a model made over it. The model asks for folder and
// language through callbacks that read folder_ and language_, so a test changes what the model
// sees by assigning them. Fake tools leave their traces under $HOME, and the tests read them back
// from repo_->home().
class GitTabModelTest : public QObject {
  Q_OBJECT
  std::unique_ptr<test::GitRepo> repo_;
  QString folder_;
  AppLanguage language_ = AppLanguage::en;
  // Looked up before a fake git is put on PATH. The fake runs this full path, since the plain name
  // would find the fake again.
  QString realGit_;

  // The callbacks hold this, and the clock is passed on by reference, so a test that brings its
  // own clock declares it before the model, to have it destroyed after.
  std::unique_ptr<GitTabModel> makeModel(Clock& clock = Clock::system()) {
    return std::make_unique<GitTabModel>(
        GitTabSource{[this] { return folder_; }, [this] { return language_; }}, clock);
  }

  // A fake git first on PATH that logs each call's words and runs the real one.
  void logGitCalls(test::FakeTools& tools, const QByteArray& before = QByteArray()) {
    // The call is logged first, then the lines in before run, then exec puts the real git in the
    // shell's place, so its output and exit code reach the model unchanged. "$*" joins the words
    // with spaces: the log shows their order but not where one word ends. Appending lets several
    // calls share the log.
    tools.add("git", "printf '%s\\n' \"$*\" >> \"$HOME/git-calls\"\n" + before + "exec '" + realGit_.toUtf8() +
                         "' \"$@\"\n");
  }
  // One entry for each logged line, in the order of writing. No log at all gives an empty list.
  QStringList gitCalls() const {
    return QString::fromUtf8(readFile(repo_->home() + "/git-calls")).split('\n', Qt::SkipEmptyParts);
  }

 private Q_SLOTS:
  void initTestCase() { realGit_ = QStandardPaths::findExecutable("git"); }
  // Qt Test calls this before every test function, and for a test with data before every row, so
  // rows do not see each other's commits.
  void init() {
    repo_ = std::make_unique<test::GitRepo>();
    folder_ = repo_->path();
    language_ = AppLanguage::en;
  }
  // Runs also after a failed check, which leaves the test function early, so the repository is
  // dropped either way.
  void cleanup() { repo_.reset(); }

  void commitWithNothingStagedKeepsTheMessage() {
    repo_->write("a.txt", "one\n");
    repo_->commitAll("first");
    auto model = makeModel();
    test::await(model->refresh());
    model->setCommitMessage("fix: keep me");
    test::await(model->commit());
    // The working tree is clean, so git commit itself refuses with exit code 1, and its output
    // becomes the status message. The typed message has to survive this for another try.
    QVERIFY(model->statusIsError());
    QVERIFY2(model->statusMessage().startsWith("Exit code: 1\n"), qPrintable(model->statusMessage()));
    QCOMPARE(model->commitMessage(), QStringLiteral("fix: keep me"));
    QVERIFY(!model->isLoading());
  }

  // The staged paths are added again, in the order of the list, then the commit runs.
  void commitAddsTheStagedPathsThenCommits() {
    repo_->write("a.txt", "one\n");
    repo_->write("b.txt", "one\n");
    repo_->commitAll("first");
    // All three files differ from the last commit, but b.txt is never ticked: it shows that the
    // commit takes the staged paths and nothing more.
    repo_->write("a.txt", "two\n");
    repo_->write("b.txt", "two\n");
    repo_->write("c.txt", "new\n");
    test::FakeTools tools;
    logGitCalls(tools);
    language_ = AppLanguage::ru;
    auto model = makeModel();
    test::await(model->refresh());
    for (const GitFileEntry& entry : model->files())
      if (entry.path != "b.txt") test::await(model->toggleStage(entry));
    repo_->write("c.txt", "newer\n");  // changed after staging: the commit takes it again
    // Drops the calls made by the refresh and the toggles, so that the log holds only what
    // commit() runs. The fake creates the file anew.
    QFile::remove(repo_->home() + "/git-calls");
    // The apostrophe, the semicolon and $(x) each mean something to a shell. The message has to
    // reach git as one plain word, which the subject read back from the log confirms.
    model->setCommitMessage("it's done; $(x)");
    test::await(model->commit());
    QCOMPARE(model->statusMessage(), QStringLiteral("Коммит создан"));
    QVERIFY(!model->statusIsError());
    QCOMPARE(model->commitMessage(), QString());
    // The commands that write, in order (the reads, which take no lock, left out).
    QStringList calls = gitCalls();
    calls.removeIf([](const QString& call) { return call.startsWith("--no-optional-locks "); });
    // The "top" in the pathspec counts the path from the root of the working tree, and "literal"
    // keeps characters such as '*' from matching other files. c.txt is in the list though it was
    // staged before, which is how its newer content gets into the commit.
    QCOMPARE(calls, (QStringList{"add -- :(top,literal)a.txt", "add -- :(top,literal)c.txt",
                                 "commit -m it's done; $(x)"}));
    QCOMPARE(repo_->git({"log", "-1", "--format=%s"}), QByteArray("it's done; $(x)\n"));
    QCOMPARE(repo_->git({"show", "HEAD:c.txt"}), QByteArray("newer\n"));
    // The blank first column says that nothing is staged, the M in the second that b.txt is still
    // changed in the working tree only.
    QCOMPARE(repo_->status(), z(" M b.txt|"));
    // The commit ends with a refresh.
    QCOMPARE(model->files().size(), 1);
    QCOMPARE(model->logEntries().size(), 2);
  }

  // Qt Test finds the rows by the name: checkout_data fills the table, then checkout runs once for
  // each row.
  void checkout_data() {
    QTest::addColumn<AppLanguage>("language");
    QTest::addColumn<QString>("message");
    QTest::newRow("en") << AppLanguage::en << "Switched to fix-error";
    QTest::newRow("ru") << AppLanguage::ru << "Переключено на fix-error";
  }
  void checkout() {
    QFETCH(AppLanguage, language);
    repo_->write("a.txt", "one\n");
    repo_->commitAll("first");
    repo_->git({"branch", "fix-error"});
    // The name now fits both a branch and an untracked file. The checkout has to take it as the
    // branch, and the file's content is compared afterwards to show that it was left alone.
    repo_->write("fix-error", "a file named like the branch\n");
    language_ = language;
    auto model = makeModel();
    test::await(model->refresh());
    QCOMPARE(model->branch(), QStringLiteral("main"));
    QCOMPARE(model->branches(), (QStringList{"fix-error", "main"}));
    test::await(model->checkoutBranch("fix-error"));
    // QTEST compares with the current row's "message" column, so the expected text needs no QFETCH
    // of its own.
    QTEST(model->statusMessage(), "message");
    QVERIFY(!model->statusIsError());  // green, though the text holds "error"
    QCOMPARE(model->branch(), QStringLiteral("fix-error"));
    QCOMPARE(readFile(repo_->path() + "/fix-error"), QByteArray("a file named like the branch\n"));

    // The current branch: nothing runs, nothing changes.
    test::FakeTools tools;
    // The fake comes in only after the real checkout, so an empty log means that the second call
    // ran no git at all, not even a refresh.
    logGitCalls(tools);
    test::await(model->checkoutBranch("fix-error"));
    QVERIFY(gitCalls().isEmpty());
  }

  void failedCheckoutIsRed() {
    repo_->write("a.txt", "one\n");
    repo_->commitAll("first");
    repo_->git({"checkout", "-q", "-b", "other"});
    repo_->write("a.txt", "other\n");
    repo_->commitAll("other");
    repo_->git({"checkout", "-q", "main"});
    // a.txt is "one" on main, "other" on the other branch and "local" in the working tree.
    // Switching would overwrite the uncommitted change, so git refuses.
    repo_->write("a.txt", "local\n");
    auto model = makeModel();
    test::await(model->refresh());
    test::await(model->checkoutBranch("other"));
    QVERIFY(model->statusIsError());
    // git prints nothing on stdout here, so the STDERR part follows the exit code directly.
    QVERIFY2(model->statusMessage().startsWith("Exit code: 1\nSTDERR: error:"), qPrintable(model->statusMessage()));
    QCOMPARE(model->branch(), QStringLiteral("main"));
  }

  void pushAndPullAgainstABareRemote() {
    const QString remote = repo_->home() + "/remote.git";
    repo_->git({"init", "-q", "--bare", "-b", "main", remote}, repo_->home());
    repo_->git({"remote", "add", "origin", remote});
    repo_->write("a.txt", "one\n");
    repo_->commitAll("first");
    // The -u records origin/main as the upstream, which lets the bare "git push" and "git pull"
    // below work without naming a remote or a branch.
    repo_->git({"push", "-q", "-u", "origin", "main"});
    repo_->write("a.txt", "two\n");
    repo_->commitAll("second");

    auto model = makeModel();
    test::await(model->runShellCommand("git push"));
    QVERIFY2(model->statusMessage().startsWith("Exit code: 0\n"), qPrintable(model->statusMessage()));
    QVERIFY(!model->statusIsError());
    // Asked in the bare repository itself, so this proves that the commit arrived and not only
    // that the command reported success.
    QCOMPARE(repo_->git({"log", "-1", "--format=%s", "main"}, remote), QByteArray("second\n"));

    const QString clone = repo_->home() + "/clone";
    repo_->git({"clone", "-q", remote, clone}, repo_->home());
    // Settings in a repository's own config are not cloned, so the clone gets a name and an
    // address of its own for its commit.
    repo_->git({"config", "user.name", "Other"}, clone);
    repo_->git({"config", "user.email", "other@example.invalid"}, clone);
    QFile file(clone + "/b.txt");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("from the clone\n");
    file.close();
    repo_->git({"add", "b.txt"}, clone);
    repo_->git({"commit", "-q", "-m", "third"}, clone);
    repo_->git({"push", "-q"}, clone);

    test::await(model->runShellCommand("git pull"));
    QVERIFY2(!model->statusIsError(), qPrintable(model->statusMessage()));
    QCOMPARE(readFile(repo_->path() + "/b.txt"), QByteArray("from the clone\n"));
    // First, second and third: the local branch had nothing the remote lacked, so the pull moves
    // it forward without a merge commit.
    QCOMPARE(model->logEntries().size(), 3);  // refreshed afterwards

    // Nothing to push against a missing remote: red.
    repo_->git({"remote", "set-url", "origin", repo_->home() + "/missing.git"});
    test::await(model->runShellCommand("git push"));
    QVERIFY(model->statusIsError());
  }

  // A pull that stops on a conflict (merging, pull.rebase false) from a
  // local bare remote: the file is listed as a conflict, never as staged,
  // and the commit is refused with a message that names it; nothing is
  // added or committed, and the commit message stays.
  void conflictingPullIsNotCommitted_data() {
    QTest::addColumn<AppLanguage>("language");
    QTest::addColumn<QString>("message");
    QTest::newRow("en") << AppLanguage::en
                        << "Cannot commit: unresolved conflicts in src/app.py. Resolve them, stage the files and "
                           "commit again.";
    QTest::newRow("ru") << AppLanguage::ru
                        << "Коммит невозможен: не разрешены конфликты в src/app.py. Разрешите их, добавьте файлы "
                           "в индекс и повторите коммит.";
  }
  void conflictingPullIsNotCommitted() {
    QFETCH(AppLanguage, language);
    const QString remote = repo_->home() + "/remote.git";
    repo_->git({"init", "-q", "--bare", "-b", "main", remote}, repo_->home());
    repo_->git({"remote", "add", "origin", remote});
    // Both sides will have a commit the other lacks. The setting decides that the pull merges, so
    // the outcome does not hang on git's default for branches that have parted.
    repo_->git({"config", "pull.rebase", "false"});
    repo_->write("src/app.py", "print('base')\n");
    repo_->write("README", "readme\n");
    repo_->commitAll("base");
    repo_->git({"push", "-q", "-u", "origin", "main"});
    const QString clone = repo_->home() + "/clone";
    repo_->git({"clone", "-q", remote, clone}, repo_->home());
    repo_->git({"config", "user.name", "Other"}, clone);
    repo_->git({"config", "user.email", "other@example.invalid"}, clone);
    QFile theirs(clone + "/src/app.py");
    QVERIFY(theirs.open(QIODevice::WriteOnly));
    theirs.write("print('theirs')\n");
    theirs.close();
    repo_->git({"commit", "-q", "-am", "theirs"}, clone);
    repo_->git({"push", "-q"}, clone);
    repo_->write("src/app.py", "print('ours')\n");
    repo_->commitAll("ours");
    // Kept to show after each refused commit that HEAD has not moved.
    const QByteArray head = repo_->git({"rev-parse", "HEAD"});

    language_ = language;
    auto model = makeModel();
    test::await(model->runShellCommand("git pull"));
    // UU means that both sides changed the file and the index still holds it unmerged.
    QCOMPARE(repo_->status(), z("UU src/app.py|"));
    QCOMPARE(model->files().size(), 1);
    const GitFileEntry entry = model->files().first();
    QCOMPARE(entry.path, QStringLiteral("src/app.py"));
    QCOMPARE(entry.status, QStringLiteral("U"));
    QVERIFY(entry.isConflicted);
    QVERIFY(!entry.isStaged);
    QVERIFY(model->stagedFiles().isEmpty());
    QVERIFY(model->stagedChanges().isEmpty());
    QVERIFY(model->unstagedChanges().isEmpty());
    QCOMPARE(model->conflictedChanges().size(), 1);
    // Built once and asked again after each step below, so its rows also have to follow the
    // model's changes.
    GitFileListModel rows(*model);
    // One caption and one file. With nothing staged or unstaged, the other groups add no rows.
    QCOMPARE(rows.rowCount(), 2);
    QCOMPARE(rows.rowKind(0), GitFileListModel::RowKind::conflictCaption);
    QCOMPARE(rows.rowKind(1), GitFileListModel::RowKind::file);
    QVERIFY(!rows.toggleShowsStaged(1));

    model->setCommitMessage("Merge");
    test::await(model->commit());
    QTEST(model->statusMessage(), "message");
    QVERIFY(model->statusIsError());
    QCOMPARE(model->commitMessage(), QStringLiteral("Merge"));
    QCOMPARE(repo_->git({"rev-parse", "HEAD"}), head);
    QCOMPARE(repo_->status(), z("UU src/app.py|"));
    QVERIFY(!model->isLoading());
    QCOMPARE(model->conflictedChanges().size(), 1);

    // Ticked as it is, markers and all: git now takes the conflict for
    // resolved, the tab does not, and commits nothing.
    test::await(model->toggleStage(model->files().first()));
    QCOMPARE(repo_->status(), z("M  src/app.py|"));
    QCOMPARE(rows.rowKind(0), GitFileListModel::RowKind::conflictCaption);
    QVERIFY(rows.toggleShowsStaged(1));
    // The file is staged now, so what still blocks the commit is its content, with the conflict
    // markers left in it.
    test::await(model->commit());
    QTEST(model->statusMessage(), "message");
    QVERIFY(model->statusIsError());
    QCOMPARE(model->commitMessage(), QStringLiteral("Merge"));
    QCOMPARE(repo_->git({"rev-parse", "HEAD"}), head);
    QCOMPARE(repo_->git({"show", "HEAD:src/app.py"}), QByteArray("print('ours')\n"));
    // The refresh after it keeps the file a ticked conflict.
    QCOMPARE(model->files().size(), 1);
    QCOMPARE(model->files().first().status, QStringLiteral("U"));
    QCOMPARE(model->conflictedChanges().size(), 1);
    QVERIFY(model->stagedChanges().isEmpty());
    QCOMPARE(rows.rowCount(), 2);
    QCOMPARE(rows.rowKind(0), GitFileListModel::RowKind::conflictCaption);
    QVERIFY(rows.toggleShowsStaged(1));

    // Its markers gone, the merge is committed.
    repo_->write("src/app.py", "print('both')\n");
    // Only the working tree was rewritten; the index still has the version with markers. The
    // commit has to add the path again, or HEAD would end up with the markers.
    test::await(model->commit());
    QCOMPARE(model->statusMessage(), GitTexts::commitCreated(language));
    QVERIFY(!model->statusIsError());
    QCOMPARE(repo_->git({"show", "HEAD:src/app.py"}), QByteArray("print('both')\n"));
    // rev-list --parents prints the commit's id followed by those of its parents. Three ids mean
    // two parents, so the result is a real merge and not an ordinary commit.
    QCOMPARE(repo_->git({"rev-list", "--parents", "-n", "1", "HEAD"}).trimmed().split(' ').size(), 3);
    QVERIFY(model->files().isEmpty());
  }

  void pullRequestRunsGhInTheProject() {
    test::FakeTools tools;
    // The fake notes the folder it was started in and its words, then prints a line that should
    // come back in the status message below the exit code.
    tools.add("gh", "pwd > \"$HOME/gh-pwd\"; printf '%s\\n' \"$*\" > \"$HOME/gh-args\"\n"
                    "echo https://example.invalid/owner/repo/pull/7\n");
    auto model = makeModel();
    test::await(model->runShellCommand("gh pr create --fill"));
    QCOMPARE(model->statusMessage(), QStringLiteral("Exit code: 0\nhttps://example.invalid/owner/repo/pull/7\n"));
    QVERIFY(!model->statusIsError());
    QCOMPARE(readFile(repo_->home() + "/gh-pwd"), repo_->path().toUtf8() + "\n");
    QCOMPARE(readFile(repo_->home() + "/gh-args"), QByteArray("pr create --fill\n"));
  }

  // The five loads run at once; their results are applied in order, and
  // the loading flag clears only after all five fields are set.
  void refreshRunsLoadsAtOnceAndAppliesThemInOrder() {
    repo_->write("a.txt", "one\n");
    repo_->commitAll("first");
    repo_->git({"branch", "feature"});
    repo_->write("a.txt", "two\n");
    repo_->git({"add", "a.txt"});
    // Each fake git creates a file named after its own process id, then counts such files until
    // there are five, for at most 100 rounds of 0.02 s, about two seconds. It writes "together"
    // only if it did not run out of rounds. Loads run one after another would leave the first
    // waiting in vain, and the count of five below would fail.
    test::FakeTools tools;
    // Each load waits (briefly) until all five have started.
    logGitCalls(tools, "touch \"$HOME/started.$$\"; i=0\n"
                       "while [ $(ls \"$HOME\" | grep -c '^started\\.') -lt 5 ] && [ $i -lt 100 ]; do sleep 0.02; "
                       "i=$((i+1)); done\n"
                       "[ $i -lt 100 ] && echo together >> \"$HOME/together\"\n");
    auto model = makeModel();
    QStringList order;
    for (auto [signal, name] : {std::pair{&GitTabModel::branchChanged, "branch"},
                                std::pair{&GitTabModel::filesChanged, "files"},
                                std::pair{&GitTabModel::stagedFilesChanged, "stagedFiles"},
                                std::pair{&GitTabModel::logEntriesChanged, "logEntries"},
                                std::pair{&GitTabModel::branchesChanged, "branches"}})
      connect(model.get(), signal, this, [&order, name = QString::fromLatin1(name)] { order << name; });
    // The flag is read when the signal comes, so the list shows both its rise and its fall among
    // the field signals.
    connect(model.get(), &GitTabModel::isLoadingChanged, this,
            [&order, &model] { order << (model->isLoading() ? "loading" : "loaded"); });
    test::await(model->refresh());
    // The order of the connections above has no part in this: each name is added when its signal
    // is emitted.
    QCOMPARE(order, (QStringList{"loading", "branch", "files", "stagedFiles", "logEntries", "branches", "loaded"}));
    QCOMPARE(readFile(repo_->home() + "/together").count("together"), 5);
    QCOMPARE(model->branch(), QStringLiteral("main"));
    QCOMPARE(model->branches(), (QStringList{"feature", "main"}));
    QCOMPARE(model->stagedFiles(), QSet<QByteArray>{"a.txt"});
    QStringList calls = gitCalls();
    // Calls that run at once reach the log in no fixed order, so both sides are compared sorted.
    calls.sort();
    // With --no-optional-locks, git status does not take the index lock to write back refreshed
    // file data, so a refresh does not get in the way of a command that writes the index.
    QCOMPARE(calls, (QStringList{"--no-optional-locks branch --list",
                                 "--no-optional-locks log --oneline -15",
                                 "--no-optional-locks ls-files --resolve-undo -z --full-name -- :(top)",
                                 "--no-optional-locks rev-parse --abbrev-ref HEAD",
                                 "--no-optional-locks status --porcelain=v1 -z"}));
  }

  // Outside a repository every load gives nothing, and the fields are emptied.
  void refreshOutsideARepository() {
    auto model = makeModel();
    repo_->write("a.txt", "one\n");
    repo_->commitAll("first");
    repo_->write("a.txt", "two\n");
    // The fields are filled first; without this, finding them empty later would prove nothing. The
    // same model then gets the new folder at its next refresh.
    test::await(model->refresh());
    QCOMPARE(model->files().size(), 1);
    folder_ = repo_->home();
    test::await(model->refresh());
    QCOMPARE(model->branch(), QString());
    QVERIFY(model->files().isEmpty() && model->stagedFiles().isEmpty());
    QVERIFY(model->logEntries().isEmpty() && model->branches().isEmpty());
    QVERIFY(!model->isLoading());
  }

  // A status past the runner's limit is cut there: the files listed are
  // those whose records came whole, and the status line says so. Exactly
  // at the limit nothing is cut.
  void statusPastTheLimit_data() {
    QTest::addColumn<AppLanguage>("language");
    QTest::addColumn<int>("limit");  // 0: the whole status's size
    QTest::addColumn<QString>("message");
    const QString command = "git --no-optional-locks status --porcelain=v1 -z";
    QTest::newRow("en") << AppLanguage::en << 4096 << "Output cut at 4 KiB, the rest is not shown: " + command;
    QTest::newRow("ru") << AppLanguage::ru << 4096 << "Вывод обрезан на 4 КиБ, остальное не показано: " + command;
    // 4096 is a whole number of KiB and is shown as 4 KiB; 3001 is not, and is shown in bytes.
    QTest::newRow("bytes") << AppLanguage::en << 3001 << "Output cut at 3001 B, the rest is not shown: " + command;
    QTest::newRow("exactly the limit") << AppLanguage::en << 0 << QString();
  }
  void statusPastTheLimit() {
    QFETCH(AppLanguage, language);
    QFETCH(int, limit);
    QFETCH(QString, message);
    for (int i = 0; i < 300; ++i) repo_->write(QByteArray("untracked-") + QByteArray::number(1000 + i) + ".txt", "x\n");
    const QByteArray whole = repo_->status();
    QCOMPARE(whole.count('\0'), 300);
    if (limit == 0) limit = int(whole.size());
    language_ = language;
    auto model = makeModel();
    model->runner().setOutputLimit(limit);
    test::await(model->refresh());
    // Each record is 22 bytes long: the limit falls inside one.
    QCOMPARE(model->files().size(), limit / 22);
    for (const GitFileEntry& entry : model->files()) {
      // The anchored pattern catches a name that lost its end at the cut, and the check on disk
      // confirms that each listed path is real.
      QVERIFY2(QRegularExpression("^untracked-1\\d{3}\\.txt$").match(entry.path).hasMatch(), qPrintable(entry.path));
      QVERIFY(QFile::exists(folder_ + "/" + entry.path));
    }
    QCOMPARE(model->statusMessage(), message);
    // A cut output counts as an error. With the limit equal to the size there is no message and no
    // error.
    QCOMPARE(model->statusIsError(), !message.isEmpty());
  }

  // A diff past the limit shows its whole lines, then a line that says it
  // was cut; the status line says so too.
  void diffPastTheLimit() {
    QByteArray before, after;
    for (int i = 0; i < 400; ++i) {
      before += "line " + QByteArray::number(1000 + i) + "\n";
      after += "changed line " + QByteArray::number(1000 + i) + "\n";
    }
    repo_->write("big.txt", before);
    repo_->commitAll("first");
    repo_->write("big.txt", after);
    auto model = makeModel();
    model->runner().setOutputLimit(4096);
    test::await(model->refresh());
    QCOMPARE(model->files().size(), 1);
    test::await(model->showDiff(model->files().first()));
    const QString notice =
        "Output cut at 4 KiB, the rest is not shown: git --no-optional-locks diff";
    QCOMPARE(model->statusMessage(), notice);
    QVERIFY(model->statusIsError());
    const QList<GitDiffLine> lines = model->diffLines().toList();
    QVERIFY(lines.size() > 50);
    QCOMPARE(lines.last().kind, GitDiffLineKind::meta);
    QCOMPARE(lines.last().content, notice);
    int code = 0;
    for (const GitDiffLine& line : lines.first(lines.size() - 1)) {
      if (line.kind == GitDiffLineKind::removed) {
        QVERIFY2(before.contains(line.content.toUtf8() + "\n"), qPrintable(line.content));
        ++code;
      } else if (line.kind == GitDiffLineKind::added) {
        QVERIFY2(after.contains(line.content.toUtf8() + "\n"), qPrintable(line.content));
        ++code;
      }
    }
    // Makes sure that the loop had code lines to check and did not pass on headers alone.
    QVERIFY(code > 50);
    QVERIFY(model->diffRaw().size() <= 4096);
    QVERIFY(model->showDiff());
  }

  // A diff comes back through a private file, read off the window's
  // thread: also where the user's shell keeps existing files from being
  // overwritten, and nothing of it is left behind.
  void diffReadThroughAPrivateFile() {
    repo_->write("a.txt", "one\n");
    repo_->commitAll("first");
    repo_->write("a.txt", "two\n");
    // zsh reads .zshenv at every start, also for a shell that is not interactive. With noclobber
    // set, a plain '>' fails on a file that already exists.
    QFile profile(repo_->home() + "/.zshenv");
    QVERIFY(profile.open(QIODevice::WriteOnly));
    profile.write("setopt noclobber\n");
    profile.close();
    auto model = makeModel();
    test::await(model->refresh());
    QCOMPARE(model->files().size(), 1);
    test::await(model->showDiff(model->files().first()));
    const QStringList lines = model->diffRaw().split('\n');
    QVERIFY2(lines.contains("-one") && lines.contains("+two"), qPrintable(model->diffRaw()));
    QVERIFY(model->diffRaw().startsWith("diff --git a/a.txt b/a.txt\n"));
    QVERIFY(!model->statusIsError());
    const QDir outputs(privateTempFolder() + "/git-output");
    // Checked first because a folder that does not exist would also list no files.
    QVERIFY(outputs.exists());
    // Hidden and System widen the listing to dot files and to entries such as broken links, so a
    // leftover of such a kind shows too.
    QCOMPARE(outputs.entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
  }

  // Commands that write the index take turns: a second toggle waits for the first.
  void indexWritersTakeTurns() {
    repo_->write("a.txt", "one\n");
    repo_->write("b.txt", "one\n");
    repo_->commitAll("first");
    repo_->write("a.txt", "two\n");
    repo_->write("b.txt", "two\n");
    test::FakeTools tools;
    // Only add and restore are slowed, as the loads have --no-optional-locks for their first word.
    // Two writers at once would log two starts before the first end; taking turns gives start and
    // end in pairs.
    logGitCalls(tools, "case \"$1\" in add|restore) echo \"start $*\" >> \"$HOME/turns\"; sleep 0.15;"
                       " echo \"end $*\" >> \"$HOME/turns\";; esac\n");
    auto model = makeModel();
    test::await(model->refresh());
    QCOMPARE(model->files().size(), 2);
    // None of the three is awaited before the next is started, so the second toggle and the
    // refresh are asked for while the first is still under way.
    auto first = model->toggleStage(model->files().at(0));
    auto second = model->toggleStage(model->files().at(1));
    auto reading = model->refresh();
    test::await(std::move(first));
    test::await(std::move(second));
    test::await(std::move(reading));
    QCOMPARE(QString::fromUtf8(readFile(repo_->home() + "/turns")).split('\n', Qt::SkipEmptyParts),
             (QStringList{"start add -- :(top,literal)a.txt", "end add -- :(top,literal)a.txt",
                          "start add -- :(top,literal)b.txt", "end add -- :(top,literal)b.txt"}));
    QCOMPARE(repo_->status(), z("M  a.txt|M  b.txt|"));
  }

  // A git that never ends is stopped by its time-out on the clock.
  void hungCommandsEndByTheirTimeOut() {
    test::FakeTools tools;
    // It writes its id, ignores INT and TERM and loops for ever, so only a KILL ends it.
    tools.add("git", "echo $$ >> \"$HOME/hung\"; trap '' INT TERM; while :; do sleep 0.05; done\n");
    // The time-outs run on this clock, so minutes pass at once and can be checked to the
    // millisecond.
    ManualClock clock;
    auto model = makeModel(clock);
    bool done = false;
    // The pointers come in as parameters, which a coroutine copies into its own frame. Captures
    // would stay in the lambda object, which then has to live as long as the coroutine.
    auto refresh = [](GitTabModel* m, bool* flag) -> QCoro::Task<> {
      co_await m->refresh();
      *flag = true;
    };
    auto task = refresh(model.get(), &done);
    // The clock is moved only once all five loads have written their ids, so the later check on
    // ended processes covers all of them.
    QTRY_COMPARE(readFile(repo_->home() + "/hung").count('\n'), 5);
    clock.advance(GitCommandRunner::kCommandTimeoutMs - 1);
    // Gives the event loop real time in which a time-out that fires too early would show.
    QTest::qWait(50);
    QVERIFY(!done && model->isLoading());
    clock.advance(1);
    QTRY_VERIFY(done);
    QVERIFY(!model->isLoading());
    QVERIFY(model->statusIsError());
    // All five loads time out, and the message names the branch's command, whose result is the
    // first to be applied.
    QCOMPARE(model->statusMessage(),
             QStringLiteral("Stopped after 2 min without an end: git --no-optional-locks rev-parse --abbrev-ref HEAD"));
    // They ignored the request to stop; the grace after it ends them.
    QVERIFY(!allEnded(repo_->home() + "/hung"));
    clock.advance(BuiltinShellServer::kKillGraceMs);
    QTRY_VERIFY(allEnded(repo_->home() + "/hung"));

    // Push, pull and pull request have ten minutes.
    QFile::remove(repo_->home() + "/hung");
    done = false;
    auto push = [](GitTabModel* m, bool* flag) -> QCoro::Task<> {
      co_await m->runShellCommand(QStringLiteral("git push"));
      *flag = true;
    };
    auto pushing = push(model.get(), &done);
    QTRY_COMPARE(readFile(repo_->home() + "/hung").count('\n'), 1);
    // The limit for ordinary commands passes and the push goes on. The next step adds just the
    // difference, which brings the clock exactly to the limit for remote commands.
    clock.advance(GitCommandRunner::kCommandTimeoutMs);
    QTest::qWait(50);
    QVERIFY(!done);
    clock.advance(GitCommandRunner::kRemoteTimeoutMs - GitCommandRunner::kCommandTimeoutMs);
    // The message is there before runShellCommand() returns: done stays false until the refresh
    // that follows has ended too.
    QTRY_COMPARE(model->statusMessage(), QStringLiteral("Stopped after 10 min without an end: git push"));
    // The refresh after it meets the same git: its five loads after the push.
    QTRY_COMPARE(readFile(repo_->home() + "/hung").count('\n'), 6);
    // The loads after the push have the ordinary limit of their own and need the clock moved once
    // more; after that the grace period ends those that ignore the request to stop.
    clock.advance(GitCommandRunner::kCommandTimeoutMs);
    QTRY_VERIFY(done);
    clock.advance(BuiltinShellServer::kKillGraceMs);
    QTRY_VERIFY(allEnded(repo_->home() + "/hung"));
  }
};

// Starts the tests with a QCoreApplication, which gives the event loop that timers and processes
// need but asks for no display. The moc file is included below because the class with Q_OBJECT is
// declared in this source file.
QTEST_GUILESS_MAIN(GitTabModelTest)
#include "tst_git_tab_model.moc"
