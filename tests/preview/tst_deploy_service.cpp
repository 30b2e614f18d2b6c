// The deploy service: how a command's output becomes a result, detection
// with fake host tools on the login shell's path, the GitHub Pages chain on
// a real work tree with a bare remote, no project, and the time-out.
#include "preview/deploy_service.h"
#include "support/fake_tools.h"
#include "support/temp_home.h"
#include "support/test_main.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace korvantis;

namespace {

// Tests the deploy service with small scripts in place of the host tools, and with real git
// pushing to a bare repository in a temporary folder. How output turns into a result is checked on
// makeResult() alone, without any process; the other tests await the service's coroutines and then
// look at the result, at the scripts' call log or at the git history. The time-out test mixes both
// kinds of time: the command is a real process, while its limit runs on a ManualClock.
QString git(const QString& folder, const QStringList& arguments) {
  QProcess process;
  process.setWorkingDirectory(folder);
  process.start(QStringLiteral("git"), arguments);
  // Exit code and standard error are dropped, so a failed command shows only through missing
  // output, for instance in remoteLog().
  process.waitForFinished(20000);
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// A work tree with one commit, pushed to a bare remote.
struct GitPair {
  // Declared first because the two paths below are built from it; it also removes the whole tree
  // at the end.
  QTemporaryDir root;
  QString remote = root.path() + QStringLiteral("/remote.git");
  QString work = root.path() + QStringLiteral("/site");
  GitPair() {
    QDir().mkpath(remote);
    QDir().mkpath(work);
    git(remote, {"init", "-q", "--bare"});
    git(work, {"init", "-q"});
    // Name and address are set in this repository, so commits do not depend on a global git
    // configuration.
    git(work, {"config", "user.name", "Tester"});
    git(work, {"config", "user.email", "tester@example.invalid"});
    git(work, {"remote", "add", "origin", remote});
    QFile page(work + QStringLiteral("/index.html"));
    page.open(QIODevice::WriteOnly);
    page.write("<h1>Привет</h1>");
    page.close();
    git(work, {"add", "-A"});
    git(work, {"commit", "-q", "-m", "first"});
    // Pushing HEAD works whatever the first branch is called, and -u records the upstream for
    // later pushes that name none.
    git(work, {"push", "-q", "-u", "origin", "HEAD"});
  }
  // Subjects only, newest first, from all branches, so the branch name does not matter here
  // either.
  QString remoteLog() const { return git(remote, {"log", "--format=%s", "--all"}); }
};

}  // namespace

class DeployServiceTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void targets() {
    QCOMPARE(allDeployTargets(), (QList<DeployTarget>{DeployTarget::vercel, DeployTarget::netlify,
                                                      DeployTarget::githubPages}));
    QCOMPARE(deployTargetRawValue(DeployTarget::githubPages), QStringLiteral("GitHub Pages"));
    QCOMPARE(deployTargetFromRawValue(QStringLiteral("Netlify")), DeployTarget::netlify);
    // Raw values are matched with their case: "Netlify" is known, "netlify" is not.
    QVERIFY(!deployTargetFromRawValue(QStringLiteral("netlify")));
  }

  void result_data() {
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("url");
    // With nothing on standard error the output stays as it is; otherwise a line break joins the
    // two, as in the next row.
    QTest::newRow("no standard error") << "done\n" << "" << "done\n" << "";
    QTest::newRow("both streams") << "one" << "two" << "one\ntwo" << "";
    QTest::newRow("parenthesis ends the address") << "see (https://a.example/x) now" << ""
                                                  << "see (https://a.example/x) now" << "https://a.example/x";
    QTest::newRow("quote ends the address") << "url='http://b.example/p'" << "" << "url='http://b.example/p'"
                                            << "http://b.example/p";
    QTest::newRow("bracket ends the address") << "[https://c.example]" << "" << "[https://c.example]"
                                              << "https://c.example";
    QTest::newRow("standard output wins") << "https://out.example" << "https://err.example"
                                          << "https://out.example\nhttps://err.example" << "https://out.example";
    const QString long1 = QString(3990, QLatin1Char('x')) + QStringLiteral("Ж\u0301 https://late.example/z");
    QTest::newRow("address past the cut") << long1 << "" << long1.left(4001) << "https://late.example/z";
  }
  void result() {
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(QString, output);
    QFETCH(QString, url);
    const DeployCommandResult r = DeployService::makeResult(true, out, err);
    QCOMPARE(r.output, output);
    // An empty string in the column stands for no address at all.
    QCOMPARE(r.url.value_or(QString()), url);
  }

  void detectionAndDeploy() {
    test::TempHome home;
    test::FakeTools tools;
    const QString calls = tools.folder() + QStringLiteral("/calls");
    // Logs its arguments and folder, then prints 5000 letters before the address, which puts the
    // address past the cut.
    tools.add(QStringLiteral("vercel"),
              "echo \"vercel $* in $(pwd)\" >>\"" + calls.toUtf8() +
                  "\"\nhead -c 5000 /dev/zero | tr '\\0' x\necho\necho 'Production: https://site.vercel.app'\n");
    tools.add(QStringLiteral("netlify"), "echo 'Not logged in' >&2\nexit 1\n");
    GitPair pair;

    DeployService service(pair.work);
    // The tools come from the scripts and GitHub Pages from the work tree; the order is that of
    // allDeployTargets().
    QCOMPARE(test::await(service.detectTargets()),
             (QList<DeployTarget>{DeployTarget::vercel, DeployTarget::netlify, DeployTarget::githubPages}));

    const DeployCommandResult vercel = test::await(service.deploy(DeployTarget::vercel));
    QVERIFY(vercel.success);
    QCOMPARE(vercel.output.size(), 4000);
    QCOMPARE(vercel.url.value_or(QString()), QStringLiteral("https://site.vercel.app"));
    QFile log(calls);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(log.readAll()).trimmed(), QStringLiteral("vercel --yes --prod in ") + pair.work);

    const DeployCommandResult netlify = test::await(service.deploy(DeployTarget::netlify));
    QVERIFY(!netlify.success);
    // Standard output is empty, yet the joining line break is still there, so the text begins with
    // one.
    QCOMPARE(netlify.output, QStringLiteral("\nNot logged in\n"));

    // A change is committed and pushed; nothing changed still pushes.
    QFile(pair.work + QStringLiteral("/about.html")).open(QIODevice::WriteOnly);
    QVERIFY(test::await(service.deploy(DeployTarget::githubPages)).success);
    QVERIFY(test::await(service.deploy(DeployTarget::githubPages)).success);
    // Three entries, newest first: the second run had no change to commit and still added a
    // "deploy" commit.
    QCOMPARE(pair.remoteLog(), QStringLiteral("deploy\ndeploy\nfirst"));

    // A failing "git add" ends the chain.
    QFile(pair.work + QStringLiteral("/.git/index.lock")).open(QIODevice::WriteOnly);
    QFile(pair.work + QStringLiteral("/more.html")).open(QIODevice::WriteOnly);
    // Git will not touch its index while index.lock exists, so "git add" fails although more.html
    // is waiting to be added.
    const DeployCommandResult locked = test::await(service.deploy(DeployTarget::githubPages));
    QVERIFY(!locked.success);
    QVERIFY(locked.output.contains(QStringLiteral("index.lock")));
    QCOMPARE(pair.remoteLog(), QStringLiteral("deploy\ndeploy\nfirst"));
    // The local history is unchanged as well, so the chain stopped before the commit and not just
    // before the push.
    QCOMPARE(git(pair.work, {"log", "--format=%s"}), QStringLiteral("deploy\ndeploy\nfirst"));
  }

  void folderWithoutToolsOrGit() {
    test::TempHome home;
    QTemporaryDir plain;
    DeployService service(plain.path());
    const QList<DeployTarget> targets = test::await(service.detectTargets());
    // The machine may have real host tools installed, so only the target that depends on the
    // folder is checked.
    QVERIFY(!targets.contains(DeployTarget::githubPages));
  }

  // Without a project nothing is detected and nothing runs.
  void noProjectRunsNothing() {
    test::TempHome home;
    test::FakeTools tools;
    const QString calls = tools.folder() + QStringLiteral("/calls");
    tools.add(QStringLiteral("vercel"), "echo called >>\"" + calls.toUtf8() + "\"\n");
    // An empty path means no project, even with a working tool on the path.
    DeployService service{QString()};
    QVERIFY(test::await(service.detectTargets()).isEmpty());
    const DeployCommandResult r = test::await(service.deploy(DeployTarget::vercel));
    QVERIFY(!r.success);
    // The script's first act would be to write this file, so its absence shows that it never
    // started, not merely that it failed.
    QVERIFY(!QFileInfo::exists(calls));
  }

  void commandTimesOut() {
    test::TempHome home;
    QTemporaryDir folder;
    ManualClock clock;
    DeployService service(folder.path(), &clock);
    bool done = false;
    DeployCommandResult result;
    // This coroutine does capture by reference, which works because `run` and the variables it
    // uses are locals that last until the test ends, after the command is done.
    auto run = [&]() -> QCoro::Task<> {
      result = co_await service.runCommand(QStringLiteral("sleep 60"));
      done = true;
    };
    run();
    // Real time for the command to start and its limit to be placed on the clock; advancing
    // earlier would not count towards it.
    QTest::qWait(200);
    // Stops 1 ms short of the limit, where the command must still be running, so the next step
    // pins the limit exactly.
    clock.advance(DeployService::kCommandTimeoutMs - 1);
    QTest::qWait(20);
    QVERIFY(!done);
    clock.advance(1);
    // Once the limit has passed, the end may still need turns of the event loop, so this polls
    // instead of checking once.
    QTRY_VERIFY(done);
    QVERIFY(!result.success);
    QCOMPARE(result.output, QStringLiteral("Failed: the command did not finish within 10 minutes"));
  }
};

QTEST_GUILESS_MAIN(DeployServiceTest)
#include "tst_deploy_service.moc"
