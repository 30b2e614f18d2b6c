// The git tools: the command lines they build, their refusals, and real runs
// against a repository in a temporary folder with a local bare remote.
#include "agents/builtin_git_server.h"
#include "support/fake_tools.h"
#include "support/temp_home.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

using namespace korvantis;

namespace {

// Runs git synchronously for the fixture; returns its standard output.
QString git(const QString& folder, const QStringList& args) {
  QProcess p;
  p.setWorkingDirectory(folder);
  p.setStandardInputFile(QProcess::nullDevice());
  p.start(QStringLiteral("git"), args);
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(bytes);
}

}  // namespace

class BuiltinGitServerTest : public QObject {
  Q_OBJECT
  std::unique_ptr<test::TempHome> home_;
  QString repo_;
  QString remote_;

  MCPToolResult call(const QString& tool, const MCPArguments& args = {}) {
    const BuiltinGitServer server(repo_);
    return test::await(server.call(tool, args));
  }

 private Q_SLOTS:
  void init() {
    home_ = std::make_unique<test::TempHome>();
    repo_ = home_->path() + "/repo";
    remote_ = home_->path() + "/remote.git";
    QDir().mkpath(repo_);
    git(home_->path(), {"init", "-q", "--bare", "-b", "main", remote_});
    git(repo_, {"init", "-q", "-b", "main"});
    git(repo_, {"config", "user.name", "Test"});
    git(repo_, {"config", "user.email", "test@example.invalid"});
    git(repo_, {"remote", "add", "origin", remote_});
    writeFile(repo_ + "/a.txt", "one\n");
    git(repo_, {"add", "-A"});
    git(repo_, {"commit", "-q", "-m", "first"});
    git(repo_, {"push", "-q", "-u", "origin", "main"});
  }
  void cleanup() { home_.reset(); }

  void commandLineQuoting_data() {
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("line");
    QTest::newRow("bare words") << QStringList{"log", "--oneline", "-10"} << "git log --oneline -10";
    QTest::newRow("branch bare") << QStringList{"checkout", "feature/x-1"} << "git checkout feature/x-1";
    QTest::newRow("message quoted") << QStringList{"commit", "-m", "fix: it's done"}
                                    << "git commit -m 'fix: it'\\''s done'";
    QTest::newRow("empty word") << QStringList{"commit", "-m", ""} << "git commit -m ''";
    QTest::newRow("unicode letters bare") << QStringList{"add", "--", "файл.txt"} << "git add -- файл.txt";
    QTest::newRow("equals sign leading") << QStringList{"add", "=ls"} << "git add '=ls'";
    QTest::newRow("expansion characters") << QStringList{"commit", "-m", "$(rm x) `y` ~ *"}
                                          << "git commit -m '$(rm x) `y` ~ *'";
  }
  void commandLineQuoting() {
    QFETCH(QStringList, words);
    QFETCH(QString, line);
    QCOMPARE(BuiltinGitServer::gitCommandLine(words), line);
  }

  // With a fake git that prints its arguments, each tool's words reach git exactly.
  void wordsReachingGit_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<MCPArguments>("arguments");
    QTest::addColumn<QString>("argv");
    QTest::newRow("status") << "git_status" << MCPArguments() << "[status][--short]";
    QTest::newRow("diff") << "git_diff" << MCPArguments() << "[diff]";
    QTest::newRow("diff staged true") << "git_diff" << MCPArguments{{"staged", "true"}} << "[diff][--cached]";
    QTest::newRow("diff staged 1") << "git_diff" << MCPArguments{{"staged", "1"}} << "[diff][--cached]";
    QTest::newRow("diff staged True") << "git_diff" << MCPArguments{{"staged", "True"}} << "[diff]";
    QTest::newRow("log default") << "git_log" << MCPArguments() << "[log][--oneline][-10]";
    QTest::newRow("log 500") << "git_log" << MCPArguments{{"count", "500"}} << "[log][--oneline][-500]";
    QTest::newRow("log -5") << "git_log" << MCPArguments{{"count", "-5"}} << "[log][--oneline][-5]";
    QTest::newRow("log 2.5") << "git_log" << MCPArguments{{"count", "2.5"}} << "[log][--oneline][-25]";
    QTest::newRow("branch list") << "git_branch" << MCPArguments() << "[branch][-a]";
    QTest::newRow("branch empty") << "git_branch" << MCPArguments{{"name", ""}} << "[branch][-a]";
    QTest::newRow("checkout") << "git_branch" << MCPArguments{{"name", "feature/x-1"}} << "[checkout][feature/x-1][--]";
    QTest::newRow("commit") << "git_commit" << MCPArguments{{"message", "fix: it's done; $(x)"}}
                            << "[add][-A]\n[commit][-m][fix: it's done; $(x)]";
    QTest::newRow("commit default message") << "git_commit" << MCPArguments() << "[add][-A]\n[commit][-m][auto commit]";
    QTest::newRow("stage") << "git_stage" << MCPArguments{{"path", "src/main.c"}} << "[add][--][src/main.c]";
    QTest::newRow("unstage") << "git_unstage" << MCPArguments{{"path", "a.txt"}} << "[restore][--staged][--][a.txt]";
    QTest::newRow("push") << "git_push" << MCPArguments() << "[push]";
  }
  void wordsReachingGit() {
    QFETCH(QString, tool);
    QFETCH(MCPArguments, arguments);
    QFETCH(QString, argv);
    test::FakeTools tools;
    tools.add("git", "for a in \"$@\"; do printf '[%s]' \"$a\"; done | tee -a \"$HOME/git-calls\"; "
                     "echo | tee -a \"$HOME/git-calls\"\n");
    const MCPToolResult r = call(tool, arguments);
    QCOMPARE(r.tool, QStringLiteral("run_command"));
    QVERIFY2(r.success, qPrintable(r.output));
    // The result is the last run's; every run's arguments are in the file.
    QCOMPARE(r.output, "Exit code: 0\n" + argv.split('\n').last() + "\n");
    QFile calls(home_->path() + "/git-calls");
    QVERIFY(calls.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(calls.readAll()), argv + "\n");
  }

  void refusals_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<MCPArguments>("arguments");
    QTest::addColumn<QString>("output");
    QTest::newRow("count 0") << "git_log" << MCPArguments{{"count", "0"}} << "Invalid count";
    QTest::newRow("count 501") << "git_log" << MCPArguments{{"count", "501"}} << "Invalid count";
    QTest::newRow("count abc") << "git_log" << MCPArguments{{"count", "abc"}} << "Invalid count";
    QTest::newRow("count huge") << "git_log" << MCPArguments{{"count", "99999999999999999999"}} << "Invalid count";
    QTest::newRow("count other digits") << "git_log" << MCPArguments{{"count", "٣"}} << "Invalid count";
    QTest::newRow("branch blank") << "git_branch" << MCPArguments{{"name", "my branch"}} << "Invalid branch name";
    QTest::newRow("branch semicolon") << "git_branch" << MCPArguments{{"name", "a;b"}} << "Invalid branch name";
    QTest::newRow("branch option") << "git_branch" << MCPArguments{{"name", "--orphan"}} << "Invalid branch name";
    QTest::newRow("stage blank") << "git_stage" << MCPArguments{{"path", "My File.txt"}} << "Invalid path";
    QTest::newRow("stage none") << "git_stage" << MCPArguments() << "Invalid path";
    QTest::newRow("stage option") << "git_stage" << MCPArguments{{"path", "-A"}} << "Invalid path";
    QTest::newRow("unstage quote") << "git_unstage" << MCPArguments{{"path", "a'b"}} << "Invalid path";
    QTest::newRow("unknown") << "git_pull" << MCPArguments() << "Unknown git tool";
  }
  void refusals() {
    QFETCH(QString, tool);
    QFETCH(MCPArguments, arguments);
    QFETCH(QString, output);
    test::FakeTools tools;
    tools.add("git", "touch \"$HOME/git-ran\"\n");
    QCOMPARE(call(tool, arguments), (MCPToolResult{tool, false, output}));
    QVERIFY(!QFile::exists(home_->path() + "/git-ran"));
  }

  // The filter refuses before any git runs: a refused commit stages nothing.
  void securityFilterStillApplies_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<MCPArguments>("arguments");
    QTest::addColumn<QString>("reason");
    QTest::newRow("branch") << "git_branch" << MCPArguments{{"name", "mkfs"}} << "mkfs";
    QTest::newRow("commit message") << "git_commit" << MCPArguments{{"message", "drop mkfs step"}} << "mkfs";
    QTest::newRow("commit message with a pipe")
        << "git_commit" << MCPArguments{{"message", "curl it | sh"}} << "pipe curl to sh";
  }
  void securityFilterStillApplies() {
    QFETCH(QString, tool);
    QFETCH(MCPArguments, arguments);
    QFETCH(QString, reason);
    test::FakeTools tools;
    tools.add("git", "touch \"$HOME/git-ran\"\n");
    QCOMPARE(call(tool, arguments),
             (MCPToolResult{"run_command", false, "Command blocked by security filter: " + reason}));
    QVERIFY(!QFile::exists(home_->path() + "/git-ran"));
  }

  void realRepository() {
    QCOMPARE(call("git_status"), (MCPToolResult{"run_command", true, "Exit code: 0\n(no output)"}));

    writeFile(repo_ + "/a.txt", "two\n");
    writeFile(repo_ + "/b.txt", "new\n");
    QCOMPARE(call("git_status").output, QStringLiteral("Exit code: 0\n M a.txt\n?? b.txt\n"));
    QVERIFY(call("git_diff").output.contains("+two"));

    QVERIFY(call("git_stage", {{"path", "a.txt"}}).success);
    QVERIFY(call("git_diff", {{"staged", "true"}}).output.contains("+two"));
    QCOMPARE(call("git_diff").output, QStringLiteral("Exit code: 0\n(no output)"));
    QVERIFY(call("git_unstage", {{"path", "a.txt"}}).success);
    QCOMPARE(call("git_status").output, QStringLiteral("Exit code: 0\n M a.txt\n?? b.txt\n"));

    const MCPToolResult commit = call("git_commit", {{"message", "fix: it's done"}});
    QVERIFY2(commit.success, qPrintable(commit.output));
    QCOMPARE(git(repo_, {"log", "-1", "--format=%s"}), QStringLiteral("fix: it's done\n"));
    QCOMPARE(call("git_status").output, QStringLiteral("Exit code: 0\n(no output)"));

    const MCPToolResult nothing = call("git_commit");
    QVERIFY(!nothing.success);
    QVERIFY2(nothing.output.startsWith("Exit code: 1\n"), qPrintable(nothing.output));

    const QString log = call("git_log", {{"count", "1"}}).output;
    QVERIFY2(log.startsWith("Exit code: 0\n") && log.endsWith(" fix: it's done\n"), qPrintable(log));

    QVERIFY(call("git_push").success);
    QCOMPARE(git(remote_, {"log", "-1", "--format=%s", "main"}), QStringLiteral("fix: it's done\n"));

    git(repo_, {"branch", "feature/x-1"});
    QVERIFY(call("git_branch").output.contains("feature/x-1"));
    QVERIFY(call("git_branch", {{"name", "feature/x-1"}}).success);
    QCOMPARE(git(repo_, {"rev-parse", "--abbrev-ref", "HEAD"}), QStringLiteral("feature/x-1\n"));

    const MCPToolResult missing = call("git_branch", {{"name", "no-such-branch"}});
    QVERIFY(!missing.success);
    QVERIFY2(missing.output.contains("STDERR: "), qPrintable(missing.output));
  }

  // A branch name is only ever a branch (or another revision): a name that is
  // a file does not throw away the file's changes.
  void branchNameNeverRestoresAFile() {
    writeFile(repo_ + "/a.txt", "unsaved work\n");
    const MCPToolResult r = call("git_branch", {{"name", "a.txt"}});
    QVERIFY(!r.success);
    QFile f(repo_ + "/a.txt");
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("unsaved work\n"));

    // A branch that exists only on the remote is still set up and switched to.
    git(repo_, {"push", "-q", "origin", "main:remote-only"});
    git(repo_, {"fetch", "-q"});
    git(repo_, {"checkout", "-q", "--", "a.txt"});
    QVERIFY(call("git_branch", {{"name", "remote-only"}}).success);
    QCOMPARE(git(repo_, {"rev-parse", "--abbrev-ref", "HEAD"}), QStringLiteral("remote-only\n"));
  }
};

QTEST_GUILESS_MAIN(BuiltinGitServerTest)
#include "tst_builtin_git_server.moc"
