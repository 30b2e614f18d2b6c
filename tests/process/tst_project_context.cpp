/*
 * Lays out small project folders in a temporary home and checks the text built from them: a header
 * with name and path, a tree of the folder and excerpts of its key files. Most tests compare the
 * whole text or the set of excerpt headings, and give limits far above what they need so that only
 * the limit under test can take effect. The limits covered are tree depth and entries per folder,
 * excerpt length, number of files, entries examined and total length.
 */
#include "process/project_context.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTest>

using namespace korvantis;

namespace {

// Sections of a context text after "Project:", "Path:" and "Structure:".
QSet<QString> excerptHeaders(const QString& context) {
  // A set, because the order of the excerpts is not part of what these tests promise. Any line
  // that starts with the marker counts, so the sample files must not contain such lines
  // themselves.
  QSet<QString> headers;
  for (const QString& line : context.split(QLatin1Char('\n')))
    if (line.startsWith(QStringLiteral("--- "))) headers.insert(line);
  return headers;
}

}  // namespace

// Each test makes its own TempHome, so no folder tree is shared between them.
class ProjectContextTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void smallProjectWholeText() {
    test::TempHome home;
    home.writeFile(QStringLiteral("demo/README.md"), "# Demo\nHello\n");
    home.writeFile(QStringLiteral("demo/Sources/App/main.swift"), "print(1)");
    home.writeFile(QStringLiteral("demo/Sources/App/Deep/x.swift"), "");
    home.writeFile(QStringLiteral("demo/node_modules/pkg/package.json"), "{}");
    home.writeFile(QStringLiteral("demo/build/out.o"), "");
    home.writeFile(QStringLiteral("demo/.env.example"), "TOKEN=");
    home.writeFile(QStringLiteral("demo/.git/config"), "");
    home.writeFile(QStringLiteral("demo/Zed"), "");
    const QString root = home.path() + QStringLiteral("/demo");
    // The tree goes three levels deep: Sources, App, then Deep and main.swift, while x.swift on
    // the fourth level is missing. Dot files, node_modules and build are left out as well.
    // Capitals sort before small letters, hence Deep before main.swift, and only README.md is a
    // key file with an excerpt.
    const QString expected = QStringLiteral(
                                 "Project: demo\n\nPath: %1\n\nStructure:\n"
                                 "README.md\nSources/\n  App/\n    Deep/\n    main.swift\nZed\n\n"
                                 "--- README.md ---\n# Demo\nHello\n")
                                 .arg(root);
    QCOMPARE(buildProjectContext(root, 20, 4000), expected);
    // A trailing slash must change neither the project name nor the path shown.
    QCOMPARE(buildProjectContext(root + QLatin1Char('/'), 20, 4000), expected);
  }

  // Three cases with nothing to list: a missing path gives an empty text, while a plain file and a
  // folder holding only a hidden file give just the name and path, with no "Structure:" heading
  // and no line end.
  void missingFileAndEmptyFolders() {
    test::TempHome home;
    QCOMPARE(buildProjectContext(home.path() + QStringLiteral("/nothing"), 20, 4000), QString());
    const QString file = home.writeFile(QStringLiteral("plain.txt"), "x");
    QCOMPARE(buildProjectContext(file, 20, 4000),
             QStringLiteral("Project: plain.txt\n\nPath: ") + file);
    home.writeFile(QStringLiteral("hidden/.only"), "x");
    const QString hidden = home.path() + QStringLiteral("/hidden");
    QCOMPARE(buildProjectContext(hidden, 20, 4000),
             QStringLiteral("Project: hidden\n\nPath: ") + hidden);
  }

  void treeShowsFirst25ByCodePoint() {
    test::TempHome home;
    for (int i = 0; i < 30; ++i)
      home.writeFile(QStringLiteral("many/f%1").arg(i, 2, 10, QLatin1Char('0')), "");
    // By code point B (U+0042) comes before f (U+0066). It takes the first of the 25 places, which
    // leaves 24 for f00 to f23; f24 to f29 are dropped.
    home.writeFile(QStringLiteral("many/B"), "");
    QStringList expected{QStringLiteral("B")};
    for (int i = 0; i < 24; ++i) expected << QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0'));
    QCOMPARE(projectTreeText(home.path() + QStringLiteral("/many"), 3, QString()),
             expected.join('\n'));

    // A skipped folder among the 25 still takes its place.
    for (int i = 0; i < 24; ++i)
      home.writeFile(QStringLiteral("few/f%1").arg(i, 2, 10, QLatin1Char('0')), "");
    // Sorts after the 24 files, as n follows f, and is not printed, so 24 lines remain of 25
    // entries.
    home.writeFile(QStringLiteral("few/node_modules/x"), "");
    QCOMPARE(projectTreeText(home.path() + QStringLiteral("/few"), 3, QStringLiteral("> "))
                 .split('\n')
                 .size(),
             24);
    // A depth of zero gives an empty text, not an unlimited tree.
    QCOMPARE(projectTreeText(home.path() + QStringLiteral("/few"), 0, QString()), QString());
  }

  void excerptCutAt600Characters_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("shown");
    const QString ascii600(600, QLatin1Char('a'));
    QTest::newRow("600 shown whole") << ascii600 << ascii600;
    // One character over the limit cuts the excerpt to 600, and the three dots come on top of
    // that. Exactly 600 stay without dots.
    QTest::newRow("601 cut") << ascii600 + QStringLiteral("b") << ascii600 + QStringLiteral("...");
    QString emoji;
    // One family emoji is a single visible character made of 8 UTF-16 units. The 601 of them are
    // 4808 units long, and the expected cut is at 4808 / 601 * 600 = 4800; counting units would
    // have stopped at 600, after only 75 families.
    for (int i = 0; i < 601; ++i) emoji += QStringLiteral("👨‍👩‍👧");
    QTest::newRow("graphemes, not code units")
        << emoji << emoji.left(emoji.size() / 601 * 600) + QStringLiteral("...");
  }
  void excerptCutAt600Characters() {
    QFETCH(QString, content);
    QFETCH(QString, shown);
    test::TempHome home;
    home.writeFile(QStringLiteral("p/Makefile"), content.toUtf8());
    const QString root = home.path() + QStringLiteral("/p");
    // The path is filled in before the excerpt is appended, so the file's content takes no part in
    // the arg() replacement.
    QCOMPARE(buildProjectContext(root, 20, 100000),
             QStringLiteral("Project: p\n\nPath: %1\n\nStructure:\nMakefile\n\n--- Makefile ---\n")
                     .arg(root) +
                 shown);
  }

  void keyFilesWhereverTheyLie() {
    test::TempHome home;
    home.writeFile(QStringLiteral("p/README.md"), "upper");
    home.writeFile(QStringLiteral("p/readme.md"), "lower");
    home.writeFile(QStringLiteral("p/a/b/package.json"), "{}");
    home.writeFile(QStringLiteral("p/node_modules/x/package.json"), "{}");
    home.writeFile(QStringLiteral("p/vendor/go.mod"), "module x");
    home.writeFile(QStringLiteral("p/__pycache__/Makefile"), "all:");
    home.writeFile(QStringLiteral("p/.hidden/Cargo.toml"), "");
    // These bytes are not valid UTF-8, and the file gets no excerpt at all, although its name is
    // that of a key file.
    home.writeFile(QStringLiteral("p/bad/Dockerfile"), "FROM \xff\xfe");
    const QString context = buildProjectContext(home.path() + QStringLiteral("/p"), 20, 100000);
    // Both spellings of the readme count, each as its own file, and headings carry the path
    // relative to the project. Key files in node_modules, vendor and hidden folders are passed
    // over.
    QCOMPARE(excerptHeaders(context),
             (QSet<QString>{"--- README.md ---", "--- readme.md ---", "--- a/b/package.json ---",
                            "--- __pycache__/Makefile ---"}));
    // The tree and the search for key files skip different folders: __pycache__ is left out of the
    // tree, yet the Makefile in it gets an excerpt.
    QVERIFY(!context.contains(QStringLiteral("__pycache__/\n")));
  }

  void fileLimitBoundsTheSections() {
    test::TempHome home;
    for (int i = 0; i < 30; ++i) home.writeFile(QStringLiteral("p/m%1/Makefile").arg(i), "all:");
    const QString root = home.path() + QStringLiteral("/p");
    QCOMPARE(excerptHeaders(buildProjectContext(root, 20, 100000)).size(), 20);
    QCOMPARE(collectProjectFiles(root, 20).size(), 20);
    // Zero is a real limit that yields no files, not a way to switch the limit off.
    QCOMPARE(collectProjectFiles(root, 0).size(), 0);
  }

  void atMost5000EntriesAreExamined() {
    test::TempHome home;
    // Every folder yields itself and then its one key file, so the first
    // 5000 entries hold exactly 2500 key files, whatever the order.
    for (int i = 0; i < 2600; ++i) home.writeFile(QStringLiteral("p/d%1/go.mod").arg(i), "");
    // The 2600 folders with one file each make 5200 entries, more than are examined, and the file
    // limit of 100000 is out of reach. The result therefore comes from the entry limit alone: 5000
    // / 2 = 2500.
    QCOMPARE(collectProjectFiles(home.path() + QStringLiteral("/p"), 100000).size(), 2500);
  }

  void linksOutOfTheProjectAreNotRead() {
    test::TempHome home;
    const QString secret = home.writeFile(QStringLiteral("secret.txt"), "TOKEN=abc");
    home.writeFile(QStringLiteral("p/docs/notes.md"), "inside");
    // This link has the name of a key file but leads outside the project, so neither its content
    // nor its heading may appear.
    QVERIFY(QFile::link(secret, home.path() + QStringLiteral("/p/README.md")));
    // A link that stays inside the project is read, and its excerpt goes under the link's own
    // name. The target, notes.md, is not a key file and gets no heading.
    QVERIFY(QFile::link(home.path() + QStringLiteral("/p/docs/notes.md"),
                        home.path() + QStringLiteral("/p/Makefile")));
    const QString context = buildProjectContext(home.path() + QStringLiteral("/p"), 20, 100000);
    QVERIFY(!context.contains(QStringLiteral("TOKEN")));
    QCOMPARE(excerptHeaders(context), QSet<QString>{QStringLiteral("--- Makefile ---")});
  }

  void hardCutAtTheCharacterLimit() {
    test::TempHome home;
    home.writeFile(QStringLiteral("proj/README.md"), "Привет, мир");
    const QString root = home.path() + QStringLiteral("/proj");
    const QString whole = buildProjectContext(root, 20, 100000);
    QVERIFY(whole.endsWith(QStringLiteral("мир")));
    // The limit counts characters, not bytes: two less than the whole drops two Cyrillic letters,
    // which are four bytes in UTF-8. Unlike the excerpt limit, this cut adds no dots.
    QCOMPARE(buildProjectContext(root, 20, whole.size() - 2), whole.left(whole.size() - 2));
    // "Project: " takes 9 of the 11 characters, which leaves two for the name, so the cut may fall
    // inside a word.
    QCOMPARE(buildProjectContext(root, 20, 11), QStringLiteral("Project: pr"));
    QCOMPARE(buildProjectContext(root, 20, 0), QString());
  }
};

// Only files and strings are tested, so a main without a GUI is enough.
QTEST_GUILESS_MAIN(ProjectContextTest)
#include "tst_project_context.moc"
