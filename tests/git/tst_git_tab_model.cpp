// The git tab's model against real repositories in temporary folders,
// through the real shell tool server and git: staging, diffs, commit,
// checkout, the remote actions, the refresh, and the time-outs.
#include "agents/builtin_shell_server.h"
#include "git/git_tab_model.h"
#include "git/git_texts.h"
#include "git_repo.h"
#include "support/fake_tools.h"
#include "support/test_main.h"

#include <QFile>
#include <QStandardPaths>
#include <QTest>
#include <csignal>

using namespace korvantis;

namespace {

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The one entry of the model whose identity is `id`.
std::optional<GitFileEntry> entryWithId(const GitTabModel& model, const QByteArray& id) {
  std::optional<GitFileEntry> found;
  for (const GitFileEntry& entry : model.files()) {
    if (entry.id() != id) continue;
    if (found) return std::nullopt;  // twice
    found = entry;
  }
  return found;
}

QStringList contents(const QList<GitDiffLine>& lines) {
  QStringList out;
  for (const GitDiffLine& line : lines) out << line.content;
  return out;
}

QByteArray z(const char* text) { return QByteArray(text).replace('|', '\0'); }

// A process that has not ended (a zombie has: only its reaping is left).
bool isRunning(const QByteArray& pid) {
  const QByteArray stat = readFile("/proc/" + QString::fromLatin1(pid) + "/stat");
  const qsizetype close = stat.lastIndexOf(')');
  return close > 0 && stat.size() > close + 2 && stat.at(close + 2) != 'Z';
}

// Every process whose id the fake git wrote has ended.
bool allEnded(const QString& pidFile) {
  for (const QByteArray& pid : readFile(pidFile).split('\n'))
    if (!pid.isEmpty() && isRunning(pid)) return false;
  return true;
}

}  // namespace

class GitTabModelTest : public QObject {
  Q_OBJECT
  std::unique_ptr<test::GitRepo> repo_;
  QString folder_;
  AppLanguage language_ = AppLanguage::en;
  QString realGit_;

  std::unique_ptr<GitTabModel> makeModel(Clock& clock = Clock::system()) {
    return std::make_unique<GitTabModel>(
        GitTabSource{[this] { return folder_; }, [this] { return language_; }}, clock);
  }

  // A fake git first on PATH that logs each call's words and runs the real one.
  void logGitCalls(test::FakeTools& tools, const QByteArray& before = QByteArray()) {
    tools.add("git", "printf '%s\\n' \"$*\" >> \"$HOME/git-calls\"\n" + before + "exec '" + realGit_.toUtf8() +
                         "' \"$@\"\n");
  }
  QStringList gitCalls() const {
    return QString::fromUtf8(readFile(repo_->home() + "/git-calls")).split('\n', Qt::SkipEmptyParts);
  }

  // Sets up the working copy of a status case.
  void prepareStatus(const QString& name) {
    repo_->write("a.txt", "one\n");
    repo_->write("old.txt", "a line long enough to be found again\nand another one\n");
    repo_->write("both.txt", "base\n");
    repo_->commitAll("first");
    if (name == "M unstaged") {
      repo_->write("a.txt", "two\n");
    } else if (name == "M staged") {
      repo_->write("a.txt", "two\n");
      repo_->git({"add", "a.txt"});
    } else if (name == "A") {
      repo_->write("new.txt", "new\n");
      repo_->git({"add", "new.txt"});
    } else if (name == "D") {
      repo_->remove("old.txt");
    } else if (name == "R") {
      repo_->git({"mv", "old.txt", "new.txt"});
    } else if (name == "??") {
      repo_->write("n.txt", "n\n");
    } else if (name == "UU") {
      repo_->git({"checkout", "-q", "-b", "other"});
      repo_->write("both.txt", "theirs\n");
      repo_->commitAll("theirs");
      repo_->git({"checkout", "-q", "main"});
      repo_->write("both.txt", "ours\n");
      repo_->commitAll("ours");
      repo_->git({"merge", "-q", "other"});
    }
  }

 private Q_SLOTS:
  void initTestCase() { realGit_ = QStandardPaths::findExecutable("git"); }
  void init() {
    repo_ = std::make_unique<test::GitRepo>();
    folder_ = repo_->path();
    language_ = AppLanguage::en;
  }
  void cleanup() { repo_.reset(); }

  // Each kind of change is listed as git lists it, stages and unstages by
  // its own paths, and shows its diff.
  void statusCodes_data() {
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("staged");
    QTest::addColumn<QByteArray>("toggled");
    QTest::addColumn<QString>("diffLine");  // a line the diff sheet shows; empty: no diff
    QTest::newRow("M unstaged") << z(" M a.txt|") << QByteArray("a.txt") << "a.txt" << "M" << false << z("M  a.txt|")
                                << "two";
    QTest::newRow("M staged") << z("M  a.txt|") << QByteArray("a.txt") << "a.txt" << "M" << true << z(" M a.txt|")
                              << "two";
    QTest::newRow("A") << z("A  new.txt|") << QByteArray("new.txt") << "new.txt" << "A" << true << z("?? new.txt|")
                       << "new";
    QTest::newRow("D") << z(" D old.txt|") << QByteArray("old.txt") << "old.txt" << "D" << false << z("D  old.txt|")
                       << "and another one";
    QTest::newRow("R") << z("R  new.txt|old.txt|") << z("old.txt|new.txt") << "old.txt -> new.txt" << "R" << true
                       << z(" D old.txt|?? new.txt|") << "rename from old.txt";
    QTest::newRow("??") << z("?? n.txt|") << QByteArray("n.txt") << "n.txt" << "?" << false << z("A  n.txt|") << "";
    QTest::newRow("UU") << z("UU both.txt|") << QByteArray("both.txt") << "both.txt" << "U" << true
                        << z(" M both.txt|") << "+<<<<<<< HEAD";
  }
  void statusCodes() {
    QFETCH(QByteArray, initial);
    QFETCH(QByteArray, id);
    QFETCH(bool, staged);
    QFETCH(QByteArray, toggled);
    QFETCH(QString, diffLine);
    prepareStatus(QTest::currentDataTag());
    QCOMPARE(repo_->status(), initial);

    auto model = makeModel();
    test::await(model->refresh());
    const std::optional<GitFileEntry> entry = entryWithId(*model, id);
    QVERIFY(entry);
    QTEST(entry->path, "path");
    QTEST(entry->status, "status");
    QCOMPARE(entry->isStaged, staged);
    QCOMPARE(model->isStagedInTab(*entry), staged);

    test::await(model->showDiff(*entry));
    QVERIFY(model->showDiff());
    QCOMPARE(model->diffFile(), entry->path);
    if (diffLine.isEmpty()) {
      QCOMPARE(model->diffRaw(), GitTexts::noDiff(AppLanguage::en));
      QVERIFY(model->diffLines().isEmpty());
    } else {
      QVERIFY2(contents(model->diffLines()).contains(diffLine), qPrintable(model->diffRaw()));
      QVERIFY(model->diffRaw().startsWith("diff "));
    }

    test::await(model->toggleStage(*entry));
    QCOMPARE(repo_->status(), toggled);
    QCOMPARE(model->isStagedInTab(*entry), !staged);
    QCOMPARE(model->files().size(), 1);  // no refresh after a toggle
    test::await(model->toggleStage(*entry));
    QCOMPARE(model->isStagedInTab(*entry), staged);
    if (QByteArray(QTest::currentDataTag()) != "UU") QCOMPARE(repo_->status(), initial);
  }

  // Whatever its name, a file is named to git as only itself, from any
  // sub-folder of the repository: staged, unstaged and diffed.
  void names_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("tracked");
    const struct {
      const char* tag;
      QByteArray name;
      QString shown;
    } names[] = {
        {"blank", "my file.txt", "my file.txt"},
        {"cyrillic", "файл.txt", QStringLiteral("файл.txt")},
        {"quotes", "it's \"q\".txt", "it's \"q\".txt"},
        {"line feed", "line\nfeed.txt", "line\nfeed.txt"},
        {"not utf-8", "\xff-byte.txt", QStringLiteral("\uFFFD-byte.txt")},
        {"leading dash", "-x", "-x"},
        {"star", "*", "*"},
        {"colon", ":x", ":x"},
    };
    for (const auto& n : names) {
      QTest::addRow("%s, untracked", n.tag) << n.name << n.shown << false;
      QTest::addRow("%s, modified", n.tag) << n.name << n.shown << true;
    }
  }
  void names() {
    QFETCH(QByteArray, name);
    QFETCH(bool, tracked);
    repo_->write("sub/keep.txt", "keep\n");
    repo_->write("other.txt", "other\n");
    if (tracked) {
      repo_->write(name, "first\n");
      repo_->commitAll("first");
      repo_->write(name, "changed\n");
      repo_->write("other.txt", "other changed\n");
    } else {
      repo_->commitAll("first");
      repo_->write(name, "changed\n");
      repo_->write("other.txt", "other\n");
      repo_->write("other2.txt", "other\n");
    }
    folder_ = repo_->path() + "/sub";  // the project is a sub-folder
    auto model = makeModel();
    test::await(model->refresh());
    const std::optional<GitFileEntry> entry = entryWithId(*model, name);
    QVERIFY(entry);
    QTEST(entry->path, "shown");
    QCOMPARE(entry->status, tracked ? QStringLiteral("M") : QStringLiteral("?"));

    const QStringList cached{"diff", "--cached", "--name-only", "-z"};
    test::await(model->toggleStage(*entry));
    QCOMPARE(repo_->git(cached), name + '\0');  // only that file
    test::await(model->toggleStage(*entry));
    QCOMPARE(repo_->git(cached), QByteArray());

    test::await(model->showDiff(*entry));
    QCOMPARE(model->diffFile(), entry->path);
    if (tracked) {
      QCOMPARE(model->diffLines().size() > 0, true);
      const QStringList shown = contents(model->diffLines());
      QVERIFY2(shown.contains("changed") && shown.contains("first") && !shown.contains("other changed"),
               qPrintable(model->diffRaw()));
    } else {
      QCOMPARE(model->diffRaw(), GitTexts::noDiff(AppLanguage::en));
    }
  }

  void commitWithNothingStagedKeepsTheMessage() {
    repo_->write("a.txt", "one\n");
    repo_->commitAll("first");
    auto model = makeModel();
    test::await(model->refresh());
    model->setCommitMessage("fix: keep me");
    test::await(model->commit());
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
    QFile::remove(repo_->home() + "/git-calls");
    model->setCommitMessage("it's done; $(x)");
    test::await(model->commit());
    QCOMPARE(model->statusMessage(), QStringLiteral("Коммит создан"));
    QVERIFY(!model->statusIsError());
    QCOMPARE(model->commitMessage(), QString());
    const QStringList calls = gitCalls();
    QCOMPARE(calls.mid(0, 3), (QStringList{"add -- :(top,literal)a.txt", "add -- :(top,literal)c.txt",
                                           "commit -m it's done; $(x)"}));
    QCOMPARE(repo_->git({"log", "-1", "--format=%s"}), QByteArray("it's done; $(x)\n"));
    QCOMPARE(repo_->git({"show", "HEAD:c.txt"}), QByteArray("newer\n"));
    QCOMPARE(repo_->status(), z(" M b.txt|"));
    // The commit ends with a refresh.
    QCOMPARE(model->files().size(), 1);
    QCOMPARE(model->logEntries().size(), 2);
  }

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
    repo_->write("fix-error", "a file named like the branch\n");
    language_ = language;
    auto model = makeModel();
    test::await(model->refresh());
    QCOMPARE(model->branch(), QStringLiteral("main"));
    QCOMPARE(model->branches(), (QStringList{"fix-error", "main"}));
    test::await(model->checkoutBranch("fix-error"));
    QTEST(model->statusMessage(), "message");
    QVERIFY(!model->statusIsError());  // green, though the text holds "error"
    QCOMPARE(model->branch(), QStringLiteral("fix-error"));
    QCOMPARE(readFile(repo_->path() + "/fix-error"), QByteArray("a file named like the branch\n"));

    // The current branch: nothing runs, nothing changes.
    test::FakeTools tools;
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
    repo_->write("a.txt", "local\n");
    auto model = makeModel();
    test::await(model->refresh());
    test::await(model->checkoutBranch("other"));
    QVERIFY(model->statusIsError());
    QVERIFY2(model->statusMessage().startsWith("Exit code: 1\nSTDERR: error:"), qPrintable(model->statusMessage()));
    QCOMPARE(model->branch(), QStringLiteral("main"));
  }

  void pushAndPullAgainstABareRemote() {
    const QString remote = repo_->home() + "/remote.git";
    repo_->git({"init", "-q", "--bare", "-b", "main", remote}, repo_->home());
    repo_->git({"remote", "add", "origin", remote});
    repo_->write("a.txt", "one\n");
    repo_->commitAll("first");
    repo_->git({"push", "-q", "-u", "origin", "main"});
    repo_->write("a.txt", "two\n");
    repo_->commitAll("second");

    auto model = makeModel();
    test::await(model->runShellCommand("git push"));
    QVERIFY2(model->statusMessage().startsWith("Exit code: 0\n"), qPrintable(model->statusMessage()));
    QVERIFY(!model->statusIsError());
    QCOMPARE(repo_->git({"log", "-1", "--format=%s", "main"}, remote), QByteArray("second\n"));

    const QString clone = repo_->home() + "/clone";
    repo_->git({"clone", "-q", remote, clone}, repo_->home());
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
    QCOMPARE(model->logEntries().size(), 3);  // refreshed afterwards

    // Nothing to push against a missing remote: red.
    repo_->git({"remote", "set-url", "origin", repo_->home() + "/missing.git"});
    test::await(model->runShellCommand("git push"));
    QVERIFY(model->statusIsError());
  }

  void pullRequestRunsGhInTheProject() {
    test::FakeTools tools;
    tools.add("gh", "pwd > \"$HOME/gh-pwd\"; printf '%s\\n' \"$*\" > \"$HOME/gh-args\"\n"
                    "echo https://example.invalid/owner/repo/pull/7\n");
    auto model = makeModel();
    test::await(model->runShellCommand("gh pr create --fill"));
    QCOMPARE(model->statusMessage(), QStringLiteral("Exit code: 0\nhttps://example.invalid/owner/repo/pull/7\n"));
    QVERIFY(!model->statusIsError());
    QCOMPARE(readFile(repo_->home() + "/gh-pwd"), repo_->path().toUtf8() + "\n");
    QCOMPARE(readFile(repo_->home() + "/gh-args"), QByteArray("pr create --fill\n"));
  }

  // The four loads run at once; their results are applied in order, and
  // the loading flag clears only after all five fields are set.
  void refreshRunsLoadsAtOnceAndAppliesThemInOrder() {
    repo_->write("a.txt", "one\n");
    repo_->commitAll("first");
    repo_->git({"branch", "feature"});
    repo_->write("a.txt", "two\n");
    repo_->git({"add", "a.txt"});
    test::FakeTools tools;
    // Each load waits (briefly) until all four have started.
    logGitCalls(tools, "touch \"$HOME/started.$$\"; i=0\n"
                       "while [ $(ls \"$HOME\" | grep -c '^started\\.') -lt 4 ] && [ $i -lt 100 ]; do sleep 0.02; "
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
    connect(model.get(), &GitTabModel::isLoadingChanged, this,
            [&order, &model] { order << (model->isLoading() ? "loading" : "loaded"); });
    test::await(model->refresh());
    QCOMPARE(order, (QStringList{"loading", "branch", "files", "stagedFiles", "logEntries", "branches", "loaded"}));
    QCOMPARE(readFile(repo_->home() + "/together").count("together"), 4);
    QCOMPARE(model->branch(), QStringLiteral("main"));
    QCOMPARE(model->branches(), (QStringList{"feature", "main"}));
    QCOMPARE(model->stagedFiles(), QSet<QByteArray>{"a.txt"});
    QStringList calls = gitCalls();
    calls.sort();
    QCOMPARE(calls, (QStringList{"--no-optional-locks branch --list", "--no-optional-locks log --oneline -15",
                                 "--no-optional-locks rev-parse --abbrev-ref HEAD",
                                 "--no-optional-locks status --porcelain=v1 -z"}));
  }

  // Outside a repository every load gives nothing, and the fields are emptied.
  void refreshOutsideARepository() {
    auto model = makeModel();
    repo_->write("a.txt", "one\n");
    repo_->commitAll("first");
    repo_->write("a.txt", "two\n");
    test::await(model->refresh());
    QCOMPARE(model->files().size(), 1);
    folder_ = repo_->home();
    test::await(model->refresh());
    QCOMPARE(model->branch(), QString());
    QVERIFY(model->files().isEmpty() && model->stagedFiles().isEmpty());
    QVERIFY(model->logEntries().isEmpty() && model->branches().isEmpty());
    QVERIFY(!model->isLoading());
  }

  // Commands that write the index take turns: a second toggle waits for the first.
  void indexWritersTakeTurns() {
    repo_->write("a.txt", "one\n");
    repo_->write("b.txt", "one\n");
    repo_->commitAll("first");
    repo_->write("a.txt", "two\n");
    repo_->write("b.txt", "two\n");
    test::FakeTools tools;
    logGitCalls(tools, "case \"$1\" in add|restore) echo \"start $*\" >> \"$HOME/turns\"; sleep 0.15;"
                       " echo \"end $*\" >> \"$HOME/turns\";; esac\n");
    auto model = makeModel();
    test::await(model->refresh());
    QCOMPARE(model->files().size(), 2);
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
    tools.add("git", "echo $$ >> \"$HOME/hung\"; trap '' INT TERM; while :; do sleep 0.05; done\n");
    ManualClock clock;
    auto model = makeModel(clock);
    bool done = false;
    auto refresh = [](GitTabModel* m, bool* flag) -> QCoro::Task<> {
      co_await m->refresh();
      *flag = true;
    };
    auto task = refresh(model.get(), &done);
    QTRY_COMPARE(readFile(repo_->home() + "/hung").count('\n'), 4);
    clock.advance(GitCommandRunner::kCommandTimeoutMs - 1);
    QTest::qWait(50);
    QVERIFY(!done && model->isLoading());
    clock.advance(1);
    QTRY_VERIFY(done);
    QVERIFY(!model->isLoading());
    QVERIFY(model->statusIsError());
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
    clock.advance(GitCommandRunner::kCommandTimeoutMs);
    QTest::qWait(50);
    QVERIFY(!done);
    clock.advance(GitCommandRunner::kRemoteTimeoutMs - GitCommandRunner::kCommandTimeoutMs);
    QTRY_COMPARE(model->statusMessage(), QStringLiteral("Stopped after 10 min without an end: git push"));
    // The refresh after it meets the same git.
    QTRY_COMPARE(readFile(repo_->home() + "/hung").count('\n'), 5);
    clock.advance(GitCommandRunner::kCommandTimeoutMs);
    QTRY_VERIFY(done);
    clock.advance(BuiltinShellServer::kKillGraceMs);
    QTRY_VERIFY(allEnded(repo_->home() + "/hung"));
  }
};

QTEST_GUILESS_MAIN(GitTabModelTest)
#include "tst_git_tab_model.moc"
