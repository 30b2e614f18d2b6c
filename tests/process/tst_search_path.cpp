/*
 * Checks how a list of search folders is built and how a program name is looked up in it. The list
 * holds the pieces of the given path first, then the fixed defaults, then the bin folders of
 * installed Node versions, and the lookup takes the first match in that order. The defaults are
 * spelled out here, so a change to them or to their order must be made in this place too. Path and
 * home are passed in by the tests, except in the last one, which relies on the process's own PATH.
 */
#include "process/search_path.h"
#include "support/fake_tools.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace korvantis;

namespace {

// Order counts. The nvm test takes exactly these thirteen entries from the front of the result, so
// adding one here means changing its 13 as well.
QStringList defaultsUnder(const QString& home) {
  return {QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin"), QStringLiteral("/bin"),
          QStringLiteral("/usr/sbin"),      QStringLiteral("/sbin"),    QStringLiteral("/opt/homebrew/bin"),
          QStringLiteral("/opt/homebrew/sbin"),
          home + QStringLiteral("/.local/bin"), home + QStringLiteral("/.npm-global/bin"),
          home + QStringLiteral("/.cargo/bin"), home + QStringLiteral("/go/bin"),
          home + QStringLiteral("/.bun/bin"),   home + QStringLiteral("/.asdf/shims")};
}

// The QVERIFY macros return from this helper only: after a failure the calling test is marked
// failed but runs on.
void makeExecutable(const QString& path, bool executable = true) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("#!/bin/sh\n");
  file.close();
  // Permissions are set outright, so the umask cannot decide whether the file is executable.
  QFileDevice::Permissions p = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  if (executable) p |= QFileDevice::ExeOwner;
  QVERIFY(file.setPermissions(p));
}

}  // namespace

class SearchPathTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void givenPathComesFirstThenDefaults_data() {
    QTest::addColumn<QString>("searchPath");
    QTest::addColumn<QStringList>("leading");  // what precedes the defaults

    // "@" stands for the home folder and is filled in by the test. The empty piece and the second
    // /usr/bin drop out, and /usr/bin is not repeated among the defaults either.
    QTest::newRow("repeats, home and empty piece")
        << QStringLiteral("/usr/bin:~/bin::/usr/bin") << QStringList{QStringLiteral("/usr/bin"), QStringLiteral("@/bin")};
    QTest::newRow("empty path") << QString() << QStringList{};
    QTest::newRow("tilde alone") << QStringLiteral("~") << QStringList{QStringLiteral("@")};
    // Trimming comes after the tilde is expanded: the piece still begins with a blank at that
    // point, so the tilde stays as text.
    QTest::newRow("blank before tilde is not expanded")
        << QStringLiteral(" ~/bin") << QStringList{QStringLiteral("~/bin")};
    QTest::newRow("tilde with a user name stays")
        << QStringLiteral("~other/bin") << QStringList{QStringLiteral("~other/bin")};
    QTest::newRow("trailing slash is a different entry")
        << QStringLiteral("/opt/x:/opt/x/:/opt/x")
        << QStringList{QStringLiteral("/opt/x"), QStringLiteral("/opt/x/")};
    QTest::newRow("line breaks trimmed") << QStringLiteral("\n/opt/y \t")
                                         << QStringList{QStringLiteral("/opt/y")};
  }
  void givenPathComesFirstThenDefaults() {
    QFETCH(QString, searchPath);
    QFETCH(QStringList, leading);
    // The folder is meant not to exist, so that no Node versions add entries after the defaults.
    const QString home = QStringLiteral("/nonexistent-home/u");
    QStringList expected;
    // Copies each entry, because replace() changes the string in place.
    for (QString entry : leading) expected << entry.replace(QLatin1Char('@'), home);
    for (const QString& entry : defaultsUnder(home))
      if (!expected.contains(entry)) expected << entry;
    QCOMPARE(searchPathDirectories(searchPath, home), expected);
  }

  void nvmBinFoldersFollowTheDefaults() {
    QTemporaryDir home;
    const QString node = home.path() + QStringLiteral("/.nvm/versions/node");
    QDir().mkpath(node + QStringLiteral("/v20.1.0/bin"));
    QDir().mkpath(node + QStringLiteral("/v18.0.0/bin"));
    QDir().mkpath(node + QStringLiteral("/v16-broken"));  // no bin: skipped
    const QStringList dirs = searchPathDirectories(QString(), home.path());
    QCOMPARE(dirs.mid(0, 13), defaultsUnder(home.path()));
    // Listing order is not sorted, so compare as sets.
    const QStringList extra = dirs.mid(13);
    QCOMPARE(extra.size(), 2);
    QVERIFY(extra.contains(node + QStringLiteral("/v20.1.0/bin")));
    QVERIFY(extra.contains(node + QStringLiteral("/v18.0.0/bin")));
  }

  void expandGlobPathEntryCases() {
    QTemporaryDir root;
    const QString base = root.path();
    QDir().mkpath(base + QStringLiteral("/v1/bin"));
    QDir().mkpath(base + QStringLiteral("/v22/bin"));
    QDir().mkpath(base + QStringLiteral("/.hidden/bin"));
    QDir().mkpath(base + QStringLiteral("/w1/bin"));

    auto sorted = [](QStringList l) { l.sort(); return l; };
    // A star alone matches every name, hidden ones too.
    QCOMPARE(sorted(expandGlobPathEntry(base + QStringLiteral("/*/bin"))),
             sorted({base + QStringLiteral("/.hidden/bin"), base + QStringLiteral("/v1/bin"),
                     base + QStringLiteral("/v22/bin"), base + QStringLiteral("/w1/bin")}));
    // Wildcards inside a name are a whole-name match; "?" is one character.
    QCOMPARE(sorted(expandGlobPathEntry(base + QStringLiteral("/v*/bin"))),
             sorted({base + QStringLiteral("/v1/bin"), base + QStringLiteral("/v22/bin")}));
    // The star may match nothing: v1 is v, 1 and an empty rest, v22 is v, 2 and 2.
    QCOMPARE(expandGlobPathEntry(base + QStringLiteral("/v?*/bin")).size(), 2);
    QCOMPARE(expandGlobPathEntry(base + QStringLiteral("/?1*/bin")).size(), 2);  // v1, w1
    // Dots in the pattern are literal.
    QCOMPARE(expandGlobPathEntry(base + QStringLiteral("/v.*/bin")), QStringList());
    // No star: the entry comes back unchanged, even with "?" or when missing.
    QCOMPARE(expandGlobPathEntry(QStringLiteral("/no/such/?/bin")),
             QStringList{QStringLiteral("/no/such/?/bin")});
    // Missing base, empty base, wildcard in the wrong place.
    QCOMPARE(expandGlobPathEntry(base + QStringLiteral("/missing/*/bin")), QStringList());
    QCOMPARE(expandGlobPathEntry(QStringLiteral("*/bin")), QStringList());
    QCOMPARE(expandGlobPathEntry(base + QStringLiteral("/*")), QStringList());
  }

  void resolveExecutableFindsFirstExecutableRegularFile() {
    QTemporaryDir root;
    const QString home = root.path() + QStringLiteral("/home");
    const QString first = root.path() + QStringLiteral("/first");
    const QString second = root.path() + QStringLiteral("/second");
    // The name exists in three folders, searched in the order first, second, home. The copy in
    // first lacks the execute bit, so the one in second is the answer and the home's copy is not
    // reached.
    makeExecutable(second + QStringLiteral("/tool"));
    makeExecutable(home + QStringLiteral("/.local/bin/tool"));
    makeExecutable(home + QStringLiteral("/.local/bin/onlyhome"));
    makeExecutable(first + QStringLiteral("/tool"), false);  // not executable: skipped
    QDir().mkpath(first + QStringLiteral("/dirtool"));       // a folder is no executable
    const QString path = first + QLatin1Char(':') + second;

    QCOMPARE(resolveExecutable(QStringLiteral("  tool\n"), path, home), second + QStringLiteral("/tool"));
    QCOMPARE(resolveExecutable(QStringLiteral("onlyhome"), path, home),
             home + QStringLiteral("/.local/bin/onlyhome"));
    // Folders usually carry execute bits too, so permissions alone would let this one through.
    QCOMPARE(resolveExecutable(QStringLiteral("dirtool"), path, home), std::nullopt);
    QCOMPARE(resolveExecutable(QStringLiteral("korvantis-no-such-tool"), path, home), std::nullopt);
    QCOMPARE(resolveExecutable(QStringLiteral("   "), path, home), std::nullopt);
    // A name with a slash is a path: checked, never searched.
    QCOMPARE(resolveExecutable(second + QStringLiteral("/tool"), QString(), home),
             second + QStringLiteral("/tool"));
    // A search for the bare name would find second/tool; the path with its slash is judged alone
    // and is not executable.
    QCOMPARE(resolveExecutable(first + QStringLiteral("/tool"), path, home), std::nullopt);
    QCOMPARE(resolveExecutable(QStringLiteral("bin/tool"), path, home), std::nullopt);
    // With an empty path the defaults apply, and /usr/bin comes before /bin. This needs a system
    // with sh in /usr/bin and none in /usr/local/bin.
    QCOMPARE(resolveExecutable(QStringLiteral("sh"), QString(), home), QStringLiteral("/usr/bin/sh"));
  }

  void resolveExecutableUsesTheProcessPathByDefault() {
    test::FakeTools tools;
    const QString fake = tools.add(QStringLiteral("korvantis-fake-lookup"), "exit 0\n");
    // Shows that the fake folder leads the PATH, so a failed lookup below points at
    // resolveExecutable and not at the setup.
    QVERIFY(currentProcessPATH().startsWith(tools.folder()));
    QCOMPARE(resolveExecutable(QStringLiteral("korvantis-fake-lookup")), fake);
  }
};

QTEST_GUILESS_MAIN(SearchPathTest)
#include "tst_search_path.moc"
