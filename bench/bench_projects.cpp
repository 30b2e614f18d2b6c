// Project detection against `find` over the same roots and depth, and the
// project context builder on a large repository against a ten times smaller
// one. The trees are generated in a private temporary folder and removed.
#include "base/paths.h"
#include "bench.h"
#include "process/project_context.h"
#include "process/project_detection.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Counts folders that makeFolder newly created, across calls; project_context raises it too, so a
// benchmark that prints it has to zero it first.
int foldersMade = 0;

// Makes one level only, so the parent must exist and callers work from the top down. A folder that
// is already there makes mkdir fail and is passed over without being counted again.
void makeFolder(const QString& path) {
  if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0) ++foldersMade;
}

void makeFile(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  if (fd >= 0) {
    // The size less one leaves out the terminating NUL, so the file holds just the JSON line.
    static const char text[] = "{\"name\": \"x\"}\n";
    (void)!::write(fd, text, sizeof text - 1);
    ::close(fd);
  }
}

// A node_modules folder with `packages` packages of ten folders each.
void makeNodeModules(const QString& base, int packages) {
  const QString modules = base + QStringLiteral("/node_modules");
  makeFolder(modules);
  for (int p = 0; p < packages; ++p) {
    const QString package = modules + QStringLiteral("/pkg%1").arg(p);
    makeFolder(package);
    makeFile(package + QStringLiteral("/package.json"));
    makeFolder(package + QStringLiteral("/lib"));
    // Three parts with two inner folders each give 9 folders; with the package itself, lib, dist
    // and dist/esm that is 13 a package, so 9 packages add 117 folders and 40 add 520, besides
    // node_modules itself.
    for (int a = 0; a < 3; ++a) {
      const QString sub = package + QStringLiteral("/lib/part%1").arg(a);
      makeFolder(sub);
      for (int b = 0; b < 2; ++b) makeFolder(sub + QStringLiteral("/inner%1").arg(b));
    }
    makeFolder(package + QStringLiteral("/dist"));
    makeFolder(package + QStringLiteral("/dist/esm"));
  }
}

// About 50,000 folders: 300 repositories with node_modules below four roots,
// plus stale checkouts without ".git" that hold node_modules of their own.
void makeHome(const QString& home) {
  const QStringList roots{QStringLiteral("Documents"), QStringLiteral("Developer"),
                          QStringLiteral("Projects"), QStringLiteral("Desktop")};
  for (const QString& rootName : roots) {
    const QString root = home + QLatin1Char('/') + rootName;
    makeFolder(root);
    for (int i = 0; i < 75; ++i) {
      // Integer division puts fifteen repositories in each group: i = 0 to 14 go to work0, 60 to
      // 74 to work4. The group's makeFolder is therefore repeated, and only its first call counts.
      const QString group = root + QStringLiteral("/work%1").arg(i / 15);
      makeFolder(group);
      const QString repo = group + QStringLiteral("/repo%1").arg(i);
      makeFolder(repo);
      makeFolder(repo + QStringLiteral("/.git"));
      makeFile(repo + QStringLiteral("/.git/HEAD"));
      // Odd numbers only, so 37 of a root's 75 repositories have a package.json beside .git and
      // the other 38 have .git alone.
      if (i % 2) makeFile(repo + QStringLiteral("/package.json"));
      makeFolder(repo + QStringLiteral("/src"));
      makeNodeModules(repo, 9);
    }
    for (int j = 0; j < 8; ++j) {
      const QString stale = root + QStringLiteral("/old/stale%1").arg(j);
      // mkpath also makes the missing parent "old", which makeFolder could not. Folders made this
      // way stay out of foldersMade.
      QDir().mkpath(stale);
      makeNodeModules(stale, 40);
    }
  }
}

// A repository of `modules` * 10 * 100 files.
void makeRepository(const QString& root, int modules) {
  makeFolder(root);
  makeFolder(root + QStringLiteral("/.git"));
  makeFile(root + QStringLiteral("/README.md"));
  makeFile(root + QStringLiteral("/package.json"));
  makeFolder(root + QStringLiteral("/src"));
  for (int m = 0; m < modules; ++m) {
    // Padded to three digits, so module 7 becomes module007 and the names sort in number order.
    const QString module = root + QStringLiteral("/src/module%1").arg(m, 3, 10, QLatin1Char('0'));
    makeFolder(module);
    for (int s = 0; s < 10; ++s) {
      const QString folder = module + QStringLiteral("/part%1").arg(s);
      makeFolder(folder);
      for (int f = 0; f < 100; ++f) makeFile(folder + QStringLiteral("/file%1.ts").arg(f));
    }
    makeFile(module + QStringLiteral("/Makefile"));
  }
}

void runFind(const QStringList& arguments) {
  QProcess find;
  find.setStandardInputFile(QProcess::nullDevice());
  // The listing goes to the null device, so the time holds no reading of it through a pipe by this
  // process.
  find.setStandardOutputFile(QProcess::nullDevice());
  find.start(QStringLiteral("find"), arguments);
  // -1 waits without a time limit; the default of 30 seconds could cut off a long walk and time
  // only part of it.
  find.waitForFinished(-1);
}

}  // namespace

KORVANTIS_BENCH(project_detection) {
  QTemporaryDir dir(korvantis::privateTempFolder() + QStringLiteral("/bench-projects-XXXXXX"));
  const QString home = dir.path();
  const QByteArray savedHome = qgetenv("HOME");
  foldersMade = 0;
  makeHome(home);
  // detectProjects is given no path, so HOME has to point at the generated tree before the first
  // measured call.
  qputenv("HOME", QFile::encodeName(home));
  korvantis::setDataFolderOverride(home + QStringLiteral("/data"));

  // These names must match the roots in makeHome. At depth 3 find reaches
  // Documents/work0/repo0/.git, and lists node_modules there without entering it.
  const QStringList findArguments{
      home + QStringLiteral("/Documents"), home + QStringLiteral("/Developer"),
      home + QStringLiteral("/Projects"),  home + QStringLiteral("/Desktop"),
      QStringLiteral("-maxdepth"),         QStringLiteral("3")};
  runFind(findArguments);  // warm the caches for both
  qsizetype found = 0;
  const korvantis::bench::Pair pair = korvantis::bench::measurePair(
      7, [&] { found = korvantis::detectProjects().size(); }, [&] { runFind(findArguments); });
  std::printf("project_detection: %d folders, %lld projects found\n", foldersMade, qint64(found));
  korvantis::bench::report(QStringLiteral("project_detection vs find -maxdepth 3"), pair, QStringLiteral("ms"),
                           2.0, QStringLiteral("find over the same roots and depth, including its process start"));

  // HOME holds for the whole process, so it is put back before dir goes out of scope and deletes
  // the tree. A return added above this point would have to restore it as well.
  korvantis::setDataFolderOverride(QString());
  qputenv("HOME", savedHome);
}

KORVANTIS_BENCH(project_context) {
  QTemporaryDir dir(korvantis::privateTempFolder() + QStringLiteral("/bench-context-XXXXXX"));
  const QString large = dir.path() + QStringLiteral("/large");
  const QString small = dir.path() + QStringLiteral("/small");
  // 100 modules of 10 parts with 100 files make 100,000 .ts files, against 10,000 in the small
  // tree. The printed text and the report titles repeat these sizes as fixed words, so change them
  // together.
  makeRepository(large, 100);
  makeRepository(small, 10);
  runFind({large});  // warm the caches
  korvantis::buildProjectContext(small, 20, 4000);
  qsizetype length = 0;
  const auto onLarge = [&] { length = korvantis::buildProjectContext(large, 20, 4000).size(); };
  // A builder that visited every file would take about ten times as long on the large tree, which
  // is what this pair brings out.
  const korvantis::bench::Pair scaling =
      korvantis::bench::measurePair(7, onLarge, [&] { korvantis::buildProjectContext(small, 20, 4000); });
  const korvantis::bench::Pair walk = korvantis::bench::measurePair(5, onLarge, [&] { runFind({large}); });
  std::printf("project_context: %lld characters from a repository of 100000 files\n",
              qint64(length));
  korvantis::bench::report(QStringLiteral("project_context 100k files vs 10k files"), scaling,
                           QStringLiteral("ms"), 1.5,
                           QStringLiteral("the same builder on a repository ten times smaller"));
  korvantis::bench::report(QStringLiteral("project_context 100k files vs find over all of it"), walk,
                           QStringLiteral("ms"), 1.0,
                           QStringLiteral("find listing the whole repository, including its process start"));
}
