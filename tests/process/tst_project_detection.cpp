/*
 * Checks the search for project folders from end to end: a scan of a home folder, the list it
 * returns, the cache file it leaves behind and the reading of that file. A scanning test creates
 * its TempHome first, fills it with small fake repositories through makeRepo, then calls
 * detectProjects and compares names, paths, kinds or raw cache bytes. The home has to come first
 * because the scan takes no argument. Package names and cache decoding are tested on tables of
 * values without a home.
 */
#include "base/ids.h"
#include "model/app_support.h"
#include "process/project_detection.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace korvantis;

namespace {

// Makes a repository folder (".git" as a folder) below the home.
QString makeRepo(const test::TempHome& home, const QString& relative,
                 const QStringList& markers = {}) {
  home.writeFile(relative + QStringLiteral("/.git/HEAD"), "ref: refs/heads/main\n");
  // The content is a plain "x", so a kind can only come from the file's name. A marker may hold a
  // slash: "sub/package.json" lands one level below the repository.
  for (const QString& marker : markers) home.writeFile(relative + QLatin1Char('/') + marker, "x");
  return home.path() + QLatin1Char('/') + relative;
}

QStringList names(const QList<DetectedProject>& projects) {
  QStringList out;
  for (const auto& project : projects) out << project.name;
  return out;
}

QStringList paths(const QList<DetectedProject>& projects) {
  QStringList out;
  for (const auto& project : projects) out << project.path;
  return out;
}

QByteArray cacheBytes() {
  QFile file(appSupportFileURL(QStringLiteral("detected_projects.json")));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class ProjectDetectionTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Levels count from the root folder: Documents/one is at level 1, Developer/a/b/three at 3 and
  // Projects/a/b/c/four at 4, one too deep. Elsewhere is not among the scanned roots.
  void findsRepositoriesUpToThreeLevelsDown() {
    test::TempHome home;
    const QString shallow = makeRepo(home, QStringLiteral("Documents/one"));
    const QString deep = makeRepo(home, QStringLiteral("Developer/a/b/three"));
    makeRepo(home, QStringLiteral("Projects/a/b/c/four"));
    makeRepo(home, QStringLiteral("Elsewhere/outside"));
    const QList<DetectedProject> found = detectProjects();
    QCOMPARE(paths(found), (QStringList{shallow, deep}));
    QCOMPARE(found[0].name, QStringLiteral("one"));
    QCOMPARE(found[0].kind, QStringLiteral("Git"));
    QVERIFY(found[0].id != found[1].id);
  }

  void gitFileCountsAndLinksHiddenAndPackagesDoNot() {
    test::TempHome home;
    home.writeFile(QStringLiteral("Desktop/worktree/.git"), "gitdir: /elsewhere\n");
    const QString real = makeRepo(home, QStringLiteral("Documents/real"));
    QVERIFY(QFile::link(real, home.path() + QStringLiteral("/Documents/linked")));
    makeRepo(home, QStringLiteral("Documents/.hidden/inside"));
    makeRepo(home, QStringLiteral("Documents/.dotrepo"));
    makeRepo(home, QStringLiteral("Documents/Tool.app/Contents"));
    makeRepo(home, QStringLiteral("Documents/App.xcodeproj/inner"));
    // Here the package folder is itself the repository and is reported, while Tool.app and
    // App.xcodeproj above only hide what lies inside them. A package name must therefore not rule
    // a folder out before its .git is looked for; a leading dot does, as .dotrepo shows.
    const QString packageRepo = makeRepo(home, QStringLiteral("Documents/Plugin.bundle"));
    QCOMPARE(names(detectProjects()),
             (QStringList{QStringLiteral("Plugin.bundle"), QStringLiteral("real"),
                          QStringLiteral("worktree")}));
    QCOMPARE(detectProjects()[0].path, packageRepo);
  }

  // The inner repository lies at level 3, within the depth limit, so it is absent because the scan
  // does not go below a repository it has found.
  void nestedRepositoryIsNotReported() {
    test::TempHome home;
    makeRepo(home, QStringLiteral("Projects/outer"));
    makeRepo(home, QStringLiteral("Projects/outer/vendor/inner"));
    QCOMPARE(names(detectProjects()), QStringList{QStringLiteral("outer")});
  }

  void kindFromFirstMarker_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("kind");
    // Rows with two markers fix the precedence. Here package.json is written first and
    // Package.swift still wins, so the order of creation does not decide.
    QTest::newRow("swift before node") << QStringList{"package.json", "Package.swift"} << "Swift";
    QTest::newRow("xcodegen") << QStringList{"project.yml", "Cargo.toml"} << "XcodeGen";
    QTest::newRow("node") << QStringList{"package.json", "go.mod"} << "Node.js";
    QTest::newRow("rust") << QStringList{"Cargo.toml"} << "Rust";
    QTest::newRow("go") << QStringList{"go.mod", "Gemfile"} << "Go";
    QTest::newRow("requirements") << QStringList{"requirements.txt", "pyproject.toml"} << "Python";
    QTest::newRow("pyproject") << QStringList{"pyproject.toml"} << "Python";
    QTest::newRow("ruby") << QStringList{"Gemfile"} << "Ruby";
    QTest::newRow("maven") << QStringList{"pom.xml", "build.gradle"} << "Java/Maven";
    QTest::newRow("gradle") << QStringList{"build.gradle"} << "Kotlin/Gradle";
    // Marker names match whole: build.gradle.kts does not count as build.gradle, and the kind
    // falls back to Git.
    QTest::newRow("none") << QStringList{"README.md", "build.gradle.kts"} << "Git";
    QTest::newRow("marker one level down") << QStringList{"sub/package.json"} << "Git";
  }
  void kindFromFirstMarker() {
    QFETCH(QStringList, files);
    QFETCH(QString, kind);
    test::TempHome home;
    makeRepo(home, QStringLiteral("Documents/p"), files);
    const QList<DetectedProject> found = detectProjects();
    QCOMPARE(found.size(), 1);
    QCOMPARE(found[0].kind, kind);
  }

  void packageNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("package");
    for (const char* name : {"A.app", "B.bundle", "C.framework", "D.plugin", "E.xcodeproj",
                             "F.xcworkspace", "G.playground", "H.APP"})
      QTest::newRow(name) << QString::fromLatin1(name) << true;
    // Refused in turn: no dot, nothing before the dot, a last extension that is not a package's, a
    // longer extension, and an empty one.
    for (const char* name : {"app", ".app", "X.app.old", "Y.apps", "Z."})
      QTest::newRow(name) << QString::fromLatin1(name) << false;
  }
  void packageNames() {
    QFETCH(QString, name);
    QFETCH(bool, package);
    QCOMPARE(isPackageFolderName(name), package);
  }

  void sortedByLowerCaseNameStably() {
    test::TempHome home;
    // Roots in order Documents, Developer, Projects, Desktop; equal names
    // keep that order.
    const QString desktopTwin = makeRepo(home, QStringLiteral("Desktop/twin"));
    // Two levels down and made after the Desktop twin, yet expected first: neither depth nor
    // creation order breaks the tie.
    const QString documentsTwin = makeRepo(home, QStringLiteral("Documents/x/twin"));
    makeRepo(home, QStringLiteral("Projects/gamma"));
    makeRepo(home, QStringLiteral("Desktop/Beta"));
    makeRepo(home, QStringLiteral("Documents/alpha"));
    makeRepo(home, QStringLiteral("Projects/Zeta"));
    const QList<DetectedProject> found = detectProjects();
    // Plain code unit order would give Beta, Zeta, alpha, since capitals sort before small
    // letters.
    QCOMPARE(names(found), (QStringList{"alpha", "Beta", "gamma", "twin", "twin", "Zeta"}));
    QCOMPARE(found[3].path, documentsTwin);
    QCOMPARE(found[4].path, desktopTwin);
  }

  // Pins the exact bytes: no white space between tokens, keys in alphabetical order, the path as a
  // file URL with its slashes escaped. A changed form fails here even if it could still be read
  // back.
  void cacheFileHasTheStoredForm() {
    test::TempHome home;
    const QString path =
        makeRepo(home, QStringLiteral("Projects/My App"), {QStringLiteral("go.mod")});
    const QList<DetectedProject> found = detectProjects();
    QCOMPARE(found.size(), 1);
    const QByteArray url = "file://" + path.toUtf8().replace(" ", "%20");
    QCOMPARE(cacheBytes(), "[{\"id\":\"" + uuidText(found[0].id).toLatin1() +
                               "\",\"kind\":\"Go\",\"name\":\"My App\",\"path\":\"" +
                               QByteArray(url).replace("/", "\\/") + "\"}]");
    QCOMPARE(loadDetectedProjects(), found);
  }

  void emptyScanWritesEmptyArray() {
    test::TempHome home;
    QVERIFY(detectProjects().isEmpty());
    // The file is written even when nothing is found. A missing file would give empty bytes here,
    // not "[]".
    QCOMPARE(cacheBytes(), QByteArray("[]"));
    QVERIFY(loadDetectedProjects().isEmpty());
  }

  void decodingIsAllOrNothing_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("count");
    const QByteArray good =
        "{\"id\":\"6F9619FF-8B86-D011-B42D-00CF4FC964FF\",\"kind\":\"Git\",\"name\":\"a\",\"path\":"
        "\"file:///h/a\"}";
    QTest::newRow("plain slashes") << "[" + good + "]" << 1;
    QTest::newRow("escaped slashes")
        << QByteArray(
               "[{\"id\":\"6f9619ff-8b86-d011-b42d-00cf4fc964ff\",\"kind\":\"Rust\",\"name\":\"b\","
               "\"path\":\"file:\\/\\/\\/h\\/b%20c\"}]")
        << 1;
    // The first element is valid on its own; the second lacks its kind, and that alone makes the
    // whole array fail.
    QTest::newRow("missing kind") << "[" + good +
                                         ",{\"id\":\"6F9619FF-8B86-D011-B42D-00CF4FC964FE\","
                                         "\"name\":\"b\",\"path\":\"file:///h/b\"}]"
                                  << 0;
    QTest::newRow("bad id")
        << QByteArray(
               "[{\"id\":\"nope\",\"kind\":\"Git\",\"name\":\"a\",\"path\":\"file:///h/a\"}]")
        << 0;
    QTest::newRow("not an array") << "{}" + QByteArray() << 0;
  }
  void decodingIsAllOrNothing() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, count);
    const auto decoded = decodeDetectedProjects(bytes);
    // A count of 0 stands for no value at all, not for an empty list.
    QCOMPARE(decoded.has_value(), count > 0);
    if (decoded) QCOMPARE(decoded->size(), count);
    if (decoded && decoded->first().name == QStringLiteral("b"))
      QCOMPARE(decoded->first().path, QStringLiteral("/h/b c"));
  }

  void unreadableCacheLoadsEmptyAndIsKeptAside() {
    test::TempHome home;
    home.writeFile(QStringLiteral(".local/share/Korvantis/detected_projects.json"), "[{]");
    QVERIFY(loadDetectedProjects().isEmpty());
    QCOMPARE(QDir(home.dataFolder())
                 .entryList({QStringLiteral("detected_projects.json.unreadable-*")})
                 .size(),
             1);
  }
};

QTEST_GUILESS_MAIN(ProjectDetectionTest)
#include "tst_project_detection.moc"
