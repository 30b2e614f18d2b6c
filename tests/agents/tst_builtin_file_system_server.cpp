// The file-system tools: reading, writing, listing and searching, with their
// limits, skipped names and texts.
#include "agents/builtin_file_system_server.h"
#include "base/log.h"
#include "support/test_main.h"
#include "support/write_failure.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace korvantis;

class BuiltinFileSystemServerTest : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> dir_;

  QString root() const { return dir_->path(); }
  void write(const QString& relative, const QByteArray& bytes = "x") {
    const QString path = root() + "/" + relative;
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  void mkdir(const QString& relative) { QVERIFY(QDir(root()).mkpath(relative)); }
  MCPToolResult call(const QString& tool, const MCPArguments& args) {
    const BuiltinFileSystemServer server(root());
    return test::await(server.call(tool, args));
  }

 private Q_SLOTS:
  void init() { dir_ = std::make_unique<QTemporaryDir>(); }

  void readFile_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    QTest::newRow("small") << QByteArray("hello\n") << "hello\n";
    QTest::newRow("exactly 12000") << QByteArray(12000, 'a') << QString(12000, 'a');
    QTest::newRow("12001 cut") << QByteArray(12001, 'a') << QString(12000, 'a') + "\n... (truncated)";
    QTest::newRow("characters, not code units")
        << QStringLiteral("👍").repeated(12001).toUtf8() << QStringLiteral("👍").repeated(12000) + "\n... (truncated)";
    // Large files are read in pieces: characters and clusters that straddle
    // a piece, and a byte-order mark inside the text, come through whole.
    QTest::newRow("character across pieces")
        << QByteArray(65535, 'a') + "\xc3\xa9" << QString(12000, 'a') + "\n... (truncated)";
    const QString marks = QStringLiteral("e") + QString(10, QChar(0x301));
    QTest::newRow("clusters across pieces") << marks.repeated(5000).toUtf8() << marks.repeated(5000);
    // Reading stops once the text is known to be cut: what lies past it is
    // not read at all.
    QTest::newRow("past the shown part not read")
        << QByteArray(100000, 'a') + "\xff" << QString(12000, 'a') + "\n... (truncated)";
    const QString head = QStringLiteral("ee") + QString(32767, QChar(0x301));  // 65,536 bytes
    QTest::newRow("inner byte-order mark kept")
        << (head + QChar(0xFEFF) + "z").toUtf8() << head + QChar(0xFEFF) + "z";
  }
  void readFile() {
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    write("sub/README.md", content);
    QCOMPARE(call("read_file", {{"path", "sub/README.md"}}), (MCPToolResult{"read_file", true, expected}));
    QCOMPARE(call("read_file", {{"path", root() + "/sub/README.md"}}).output, expected);
  }

  void readFailures_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shown");
    QTest::newRow("missing") << "nope.txt" << "/nope.txt";
    QTest::newRow("folder") << "sub" << "/sub";
    QTest::newRow("no path: the working folder") << QString() << QString();
    QTest::newRow("not utf-8") << "bin.dat" << "/bin.dat";
    QTest::newRow("ends inside a character") << "cut.dat" << "/cut.dat";
  }
  void readFailures() {
    QFETCH(QString, path);
    QFETCH(QString, shown);
    mkdir("sub");
    write("bin.dat", QByteArray("ok\xff\xfe", 4));
    // Two letters with many marks: one piece's worth of bytes, under the limit.
    write("cut.dat", (QStringLiteral("ee") + QString(32767, QChar(0x301))).toUtf8() + "\xc3");
    MCPArguments args;
    if (!path.isNull()) args.insert("path", path);
    QCOMPARE(call("read_file", args), (MCPToolResult{"read_file", false, "Cannot read: " + root() + shown}));
  }

  // Only regular files are read: a device that never ends and a named pipe
  // without a writer fail at once. A NUL in a path, which the system would
  // take for its end, makes it name nothing.
  void refusedPaths_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("output");  // "<root>" stands for the working folder
    QTest::newRow("endless device") << "read_file" << "/dev/zero" << "Cannot read: /dev/zero";
    QTest::newRow("named pipe") << "read_file" << "pipe" << "Cannot read: <root>/pipe";
    QTest::newRow("NUL in a read path") << "read_file" << QString("a.txt") + QChar(0) + "x"
                                        << QString("Cannot read: <root>/a.txt") + QChar(0) + "x";
    QTest::newRow("NUL in a write path") << "write_file" << QString("a.txt") + QChar(0) + "x"
                                         << "Error: The path contains a NUL character.";
    QTest::newRow("NUL in a listed path") << "list_directory" << QString("..") + QChar(0)
                                          << QString("Cannot list: <root>/..") + QChar(0);
    QTest::newRow("NUL in a search root") << "search_files" << QString("..") + QChar(0)
                                          << QString("Cannot search: <root>/..") + QChar(0);
  }
  void refusedPaths() {
    QFETCH(QString, tool);
    QFETCH(QString, path);
    QFETCH(QString, output);
    write("a.txt", "text");
    QCOMPARE(::mkfifo(QFile::encodeName(root() + "/pipe").constData(), 0600), 0);
    output.replace("<root>", root());
    QCOMPARE(call(tool, {{"path", path}}), (MCPToolResult{tool, false, output}));
    QVERIFY(!QFileInfo::exists(root() + "/a.txt" + QChar(0) + "x"));
    QCOMPARE(QDir(root()).entryList(QDir::Files | QDir::System), (QStringList{"a.txt", "pipe"}));
  }

  void cancelledReadAndSearchStop() {
    write("big.txt", QByteArray(100000, 'a'));
    const BuiltinFileSystemServer server(root());
    CancelToken cancel;
    cancel.cancel();
    QCOMPARE(server.run("read_file", {{"path", "big.txt"}}, cancel),
             (MCPToolResult{"read_file", false, "Cannot read: " + root() + "/big.txt"}));
    QCOMPARE(server.run("search_files", {{"pattern", "*.txt"}}, cancel),
             (MCPToolResult{"search_files", false, "Cannot search: " + root()}));
  }

  void writeFileCreatesFoldersAndCountsBytes() {
    const MCPToolResult r = call("write_file", {{"path", "new/dir/a.txt"}, {"content", "hello"}});
    QCOMPARE(r, (MCPToolResult{"write_file", true, "Written: " + root() + "/new/dir/a.txt (5 bytes)"}));
    QFile f(root() + "/new/dir/a.txt");
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("hello"));
    // Replaces the file; "é" counts two bytes.
    QCOMPARE(call("write_file", {{"path", root() + "/new/dir/a.txt"}, {"content", "é"}}).output,
             "Written: " + root() + "/new/dir/a.txt (2 bytes)");
    QCOMPARE(call("write_file", {{"path", "empty.txt"}}).output, "Written: " + root() + "/empty.txt (0 bytes)");
    QVERIFY(QFileInfo(root() + "/empty.txt").isFile());
  }

  void writeFailures() {
    write("file.txt");
    const MCPToolResult underFile = call("write_file", {{"path", "file.txt/a.txt"}, {"content", "x"}});
    QVERIFY(!underFile.success);
    QVERIFY2(underFile.output.startsWith("Error: "), qPrintable(underFile.output));
    mkdir("folder");
    const MCPToolResult onFolder = call("write_file", {{"path", "folder"}, {"content", "x"}});
    QVERIFY(!onFolder.success);
    QVERIFY2(onFolder.output.startsWith("Error: "), qPrintable(onFolder.output));
    QVERIFY(QFileInfo(root() + "/folder").isDir());
  }

  // A write that meets a full disk or a file-size limit part-way is an
  // error, and the earlier file stays byte for byte; confined too, where the
  // file is written in the folder held open.
  void writeThatFailsPartWayKeepsTheEarlierFile_data() {
    QTest::addColumn<int>("failure");
    QTest::addColumn<bool>("confined");
    for (const bool confined : {false, true})
      for (const auto kind : {test::WriteFailure::sizeLimit, test::WriteFailure::fullDisk})
        QTest::newRow(qPrintable(QString::fromLatin1(test::WriteFailure::name(kind)) + (confined ? ", confined" : "")))
            << int(kind) << confined;
  }
  void writeThatFailsPartWayKeepsTheEarlierFile() {
    QFETCH(int, failure);
    QFETCH(bool, confined);
    test::WriteFailure limit(test::WriteFailure::Kind(failure), root() + "/disk");
    if (!limit.unavailable().isEmpty()) QSKIP(qPrintable(limit.unavailable()));
    write("disk/a.txt", "earlier");
    const BuiltinFileSystemServer server(root(), confined ? std::optional<QString>(root()) : std::nullopt);
    QVERIFY(limit.arm(4096));
    const MCPToolResult r = server.run("write_file", {{"path", "disk/a.txt"}, {"content", QString(10000, 'n')}});
    limit.disarm();
    QVERIFY(!r.success);
    QVERIFY2(r.output.startsWith("Error: "), qPrintable(r.output));
    QFile f(root() + "/disk/a.txt");
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("earlier"));
    QCOMPARE(QDir(root() + "/disk").entryList(QDir::Files | QDir::Hidden), QStringList{"a.txt"});
  }

  void listDirectory() {
    write("b.txt");
    mkdir("A");
    write(".env");
    mkdir("node_modules");
    mkdir("src");
    write("build");  // a file with a hidden name is dropped as well
    QCOMPARE(call("list_directory", {}), (MCPToolResult{"list_directory", true, "A/\nb.txt\nsrc/"}));
    QCOMPARE(call("list_directory", {{"path", "src"}}).output, QString());
    QCOMPARE(call("list_directory", {{"path", "missing"}}),
             (MCPToolResult{"list_directory", false, "Cannot list: " + root() + "/missing"}));
    QCOMPARE(call("list_directory", {{"path", "b.txt"}}).output, "Cannot list: " + root() + "/b.txt");
  }

  void listDirectoryKeepsFirstHundred() {
    for (int i = 0; i < 150; ++i) write(QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0')));
    const QStringList lines = call("list_directory", {}).output.split('\n');
    QCOMPARE(lines.size(), 100);
    QCOMPARE(lines.first(), QStringLiteral("f000"));
    QCOMPARE(lines.last(), QStringLiteral("f099"));
  }

  void search_data() {
    QTest::addColumn<MCPArguments>("arguments");
    QTest::addColumn<QString>("expected");
    QTest::newRow("suffix, any case") << MCPArguments{{"pattern", "*.MD"}} << "docs/readme.md\nREADME.md";
    QTest::newRow("exact name, any case") << MCPArguments{{"pattern", "readme.md"}} << "docs/readme.md\nREADME.md";
    QTest::newRow("star only leads") << MCPArguments{{"pattern", "test*"}} << "test*";
    QTest::newRow("below a root") << MCPArguments{{"pattern", "*.md"}, {"path", "docs"}} << "readme.md";
    QTest::newRow("folders too") << MCPArguments{{"pattern", "docs"}} << "docs";
    QTest::newRow("skipped folders and names") << MCPArguments{{"pattern", "*.js"}} << "src/app.js";
    QTest::newRow("no match") << MCPArguments{{"pattern", "*.zig"}} << "No matches";
    QTest::newRow("hidden skipped") << MCPArguments{{"pattern", "*.key"}} << "No matches";
  }
  void search() {
    QFETCH(MCPArguments, arguments);
    QFETCH(QString, expected);
    write("README.md");
    write("docs/readme.md");
    write("test*");
    write("testing");
    write("src/app.js");
    write("node_modules/lib/index.js");
    write("build/out.js");
    write("src/build");
    write("src/Pods/x.js");
    write(".secret/a.key");
    write("b.key.old");
    const MCPToolResult r = call("search_files", arguments);
    QVERIFY(r.success);
    QStringList lines = r.output.split('\n');
    lines.sort();
    QStringList wanted = expected.split('\n');
    wanted.sort();
    QCOMPARE(lines, wanted);
  }

  void searchWithoutPatternReportsFiftyEntries() {
    for (int i = 0; i < 30; ++i) write(QStringLiteral("d%1/f.txt").arg(i, 2, 10, QLatin1Char('0')));
    const QStringList lines = call("search_files", {}).output.split('\n');
    QCOMPARE(lines.size(), 50);
    // Each folder is followed by its contents.
    QCOMPARE(lines.mid(0, 3), (QStringList{"d00", "d00/f.txt", "d01"}));
  }

  void searchRootPrefixIsRemovedOnceAtTheStart() {
    // The root's whole path recurs below it; only the leading copy goes.
    const QString mirror = root().mid(1);
    write(mirror + "/x.txt");
    QCOMPARE(call("search_files", {{"pattern", "x.txt"}}).output, mirror + "/x.txt");
  }

  void searchRootMissing() {
    QCOMPARE(call("search_files", {{"pattern", "*"}, {"path", "nope"}}),
             (MCPToolResult{"search_files", false, "Cannot search: " + root() + "/nope"}));
  }

  // The tools' work runs off the calling thread: held at its start, it goes
  // on only once the main thread's event loop has served a timer, which a
  // blocked main thread never would.
  void fileWorkLeavesTheMainThreadFree_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("argument");  // given "a.txt"
    QTest::addColumn<QString>("output");
    QTest::newRow("read") << QString("read_file") << QString("path") << QString("hi");
    QTest::newRow("search") << QString("search_files") << QString("pattern") << QString("a.txt");
  }
  void fileWorkLeavesTheMainThreadFree() {
    QFETCH(QString, tool);
    QFETCH(QString, argument);
    QFETCH(QString, output);
    write("a.txt", "hi");
    QSemaphore timerServed;
    QThread* workThread = nullptr;
    bool servedBeforeWork = false;
    BuiltinFileSystemServer::setWorkGate([&] {
      workThread = QThread::currentThread();
      // On the main thread the timer could never be served: do not wait there.
      if (workThread == QCoreApplication::instance()->thread()) return;
      // The time-out only turns a blocked main thread into a failure.
      servedBeforeWork = timerServed.tryAcquire(1, 60000);
    });
    QTimer::singleShot(0, [&] { timerServed.release(); });
    const MCPToolResult r = call(tool, {{argument, "a.txt"}});
    BuiltinFileSystemServer::setWorkGate({});
    QVERIFY(workThread);
    QVERIFY(workThread != QThread::currentThread());
    QVERIFY(servedBeforeWork);
    QCOMPARE(r, (MCPToolResult{tool, true, output}));
  }

  // Confined to a folder, every path is followed as the file system would
  // follow it (links, "..") and refused when it leads outside, compared by
  // whole names; inside, the tools work as usual.
  void confinedToTheAllowedFolder_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("path");
    // "<base>" stands for the folder that holds the allowed folder "<base>/project".
    QTest::addColumn<QString>("output");
    const QString blocked = QStringLiteral("Access blocked: path '%1' is outside allowed project directory");
    QTest::newRow("read inside") << "read_file" << "notes.txt" << "notes";
    QTest::newRow("read inside, absolute") << "read_file" << "<base>/project/src/a.txt" << "a";
    QTest::newRow("read inside, climbing back in") << "read_file" << "src/../notes.txt" << "notes";
    QTest::newRow("read a key in the home folder")
        << "read_file" << "<base>/home/.ssh/id_ed25519" << blocked.arg("<base>/home/.ssh/id_ed25519");
    QTest::newRow("read climbing out") << "read_file" << "src/../../outside/secret.txt"
                                       << blocked.arg("<base>/outside/secret.txt");
    QTest::newRow("read through a link to a folder outside")
        << "read_file" << "out/secret.txt" << blocked.arg("<base>/outside/secret.txt");
    QTest::newRow("read a link to a file outside") << "read_file" << "secret" << blocked.arg("<base>/outside/secret.txt");
    QTest::newRow("read through a link out and back in") << "read_file" << "out/../project/notes.txt" << "notes";
    // Links that stay inside lead where they point, an absolute one too.
    QTest::newRow("read through an absolute link inside") << "read_file" << "inner/a.txt" << "a";
    QTest::newRow("read a relative link climbing inside") << "read_file" << "lib/notes" << "notes";
    QTest::newRow("read through a link loop")
        << "read_file" << "loop/x.txt" << blocked.arg("<base>/project/loop/x.txt");
    QTest::newRow("read through a link out and up") << "read_file" << "out/../project2/x.txt"
                                                    << blocked.arg("<base>/project2/x.txt");
    QTest::newRow("read in a folder with the same start")
        << "read_file" << "<base>/project2/x.txt" << blocked.arg("<base>/project2/x.txt");
    QTest::newRow("write inside") << "write_file" << "new/dir/b.txt" << "Written: <base>/project/new/dir/b.txt (5 bytes)";
    QTest::newRow("write the shell's profile") << "write_file" << "<base>/home/.bashrc" << blocked.arg("<base>/home/.bashrc");
    QTest::newRow("write through a link to a folder outside")
        << "write_file" << "out/new.txt" << blocked.arg("<base>/outside/new.txt");
    QTest::newRow("write a dangling link to outside")
        << "write_file" << "dangling" << blocked.arg("<base>/outside/made.txt");
    QTest::newRow("write through an absolute link inside")
        << "write_file" << "inner/new.txt" << "Written: <base>/project/src/new.txt (5 bytes)";
    QTest::newRow("write a dangling link inside")
        << "write_file" << "lib/later" << "Written: <base>/project/made/later.txt (5 bytes)";
    QTest::newRow("write climbing out of a new folder")
        << "write_file" << "fresh/../../escape.txt" << blocked.arg("<base>/escape.txt");
    QTest::newRow("list inside") << "list_directory" << "src" << "a.txt";
    QTest::newRow("list a folder outside") << "list_directory" << "<base>/outside" << blocked.arg("<base>/outside");
    QTest::newRow("list through a link") << "list_directory" << "out" << blocked.arg("<base>/outside");
    QTest::newRow("list through an absolute link inside") << "list_directory" << "inner" << "a.txt";
    QTest::newRow("search above") << "search_files" << ".." << blocked.arg("<base>");
    QTest::newRow("search through an absolute link inside") << "search_files" << "inner" << "a.txt";
    QTest::newRow("search through a link") << "search_files" << "out" << blocked.arg("<base>/outside");
  }
  void confinedToTheAllowedFolder() {
    QFETCH(QString, tool);
    QFETCH(QString, path);
    QFETCH(QString, output);
    const QString base = QFileInfo(root()).canonicalFilePath();
    const QString project = base + "/project";
    write("project/notes.txt", "notes");
    write("project/src/a.txt", "a");
    write("project2/x.txt", "x");
    write("outside/secret.txt", "secret");
    write("home/.ssh/id_ed25519", "key");
    write("home/.bashrc", "rc");
    QVERIFY(QFile::link(base + "/outside", project + "/out"));
    QVERIFY(QFile::link(base + "/outside/secret.txt", project + "/secret"));
    QVERIFY(QFile::link(base + "/outside/made.txt", project + "/dangling"));
    QVERIFY(QFile::link(project + "/src", project + "/inner"));
    QVERIFY(QDir(project).mkdir("lib"));
    QVERIFY(QFile::link("../notes.txt", project + "/lib/notes"));
    QVERIFY(QFile::link("../made/later.txt", project + "/lib/later"));
    QVERIFY(QFile::link("loop", project + "/loop"));
    path.replace("<base>", base);
    output.replace("<base>", base);
    QStringList logged;
    setLogSink([&logged](const QString& l) { logged << l; });
    const BuiltinFileSystemServer server(project, project);
    const MCPToolResult r = test::await(
        server.call(tool, {{"path", path}, {"pattern", "*.txt"}, {"content", "hello"}}));
    setLogSink({});
    const bool refused = output.startsWith("Access blocked");
    QCOMPARE(r, (MCPToolResult{tool, !refused, output}));
    QCOMPARE(logged.size(), refused ? 1 : 0);
    // Nothing outside was changed.
    QCOMPARE(QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{"home", "outside", "project", "project2"}));
    QCOMPARE(QDir(base + "/outside").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"secret.txt"});
    QCOMPARE(QFile(base + "/home/.bashrc").size(), 2);
    // Not confined, the same server reads any absolute path, as before.
    if (tool == "read_file" && QDir::isAbsolutePath(path) && QFile::exists(path))
      QVERIFY(test::await(BuiltinFileSystemServer(project).call(tool, {{"path", path}})).success);
  }

  // The working folder may lie below the allowed folder: relative paths
  // start there and may climb up to the allowed folder, not past it.
  void confinedWithTheWorkingFolderBelow_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("path");  // null: none given
    QTest::addColumn<QString>("output");  // "<base>" as above
    QTest::newRow("read in it") << "read_file" << "a.txt" << "a";
    QTest::newRow("read climbing to the allowed folder") << "read_file" << "../notes.txt" << "notes";
    QTest::newRow("read climbing past it")
        << "read_file" << "../../outside/secret.txt"
        << "Access blocked: path '<base>/outside/secret.txt' is outside allowed project directory";
    QTest::newRow("write in it") << "write_file" << "new.txt" << "Written: <base>/project/src/new.txt (5 bytes)";
    QTest::newRow("list it") << "list_directory" << QString() << "a.txt";
    QTest::newRow("search it") << "search_files" << QString() << "a.txt";
  }
  void confinedWithTheWorkingFolderBelow() {
    QFETCH(QString, tool);
    QFETCH(QString, path);
    QFETCH(QString, output);
    const QString base = QFileInfo(root()).canonicalFilePath();
    write("project/notes.txt", "notes");
    write("project/src/a.txt", "a");
    write("outside/secret.txt", "secret");
    output.replace("<base>", base);
    MCPArguments arguments{{"pattern", "*.txt"}, {"content", "hello"}};
    if (!path.isNull()) arguments.insert("path", path);
    setLogSink([](const QString&) {});
    const MCPToolResult r = BuiltinFileSystemServer(base + "/project/src", base + "/project").run(tool, arguments);
    setLogSink({});
    QCOMPARE(r, (MCPToolResult{tool, !output.startsWith("Access blocked"), output}));
  }

  // While the tools work, a folder on the way beneath the root is swapped
  // for a link to a folder outside and back, again and again: renamed away,
  // a link put in its place, the link removed and the folder put back. The
  // working folder itself is such a folder in the last rows. Whatever moment
  // a call meets, it works on the folder inside or fails; it never reads,
  // writes, lists or finds anything outside.
  void confinedToolsNeverFollowASwappedFolderOut_data() {
    QTest::addColumn<QString>("working");  // below the root; "" for the root itself
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("path");  // null: none given
    QTest::newRow("read in the folder") << "" << "read_file" << "d/secret.txt";
    QTest::newRow("write in the folder") << "" << "write_file" << "d/new.txt";
    QTest::newRow("list the folder") << "" << "list_directory" << "d";
    QTest::newRow("search the folder") << "" << "search_files" << "d";
    QTest::newRow("search the root, passing the folder") << "" << "search_files" << QString();
    QTest::newRow("read in the working folder") << "d" << "read_file" << "secret.txt";
    QTest::newRow("write in the working folder") << "d" << "write_file" << "new.txt";
    QTest::newRow("list the working folder") << "d" << "list_directory" << QString();
    QTest::newRow("search the working folder") << "d" << "search_files" << QString();
  }
  void confinedToolsNeverFollowASwappedFolderOut() {
    QFETCH(QString, working);
    QFETCH(QString, tool);
    QFETCH(QString, path);
    const QString base = QFileInfo(root()).canonicalFilePath();
    const QString project = base + "/project";
    const QString outside = base + "/outside";
    write("project/d/secret.txt", "inside text");
    write("outside/secret.txt", "outside text");
    write("outside/only-outside.txt", "outside text");
    const QByteArray folder = QFile::encodeName(project + "/d");
    const QByteArray parked = QFile::encodeName(project + "/d.parked");
    const QByteArray target = QFile::encodeName(outside);

    std::atomic<bool> stop = false;
    std::atomic<int> swaps = 0;
    std::thread swapper([&] {
      while (!stop) {
        if (::rename(folder.constData(), parked.constData()) != 0) continue;
        // A write that came while the folder was away may have made a new
        // one in its place; then there is no room for the link this time.
        if (::symlink(target.constData(), folder.constData()) == 0) ++swaps;
        while (::rename(parked.constData(), folder.constData()) != 0) {
          struct stat info {};
          if (::lstat(folder.constData(), &info) != 0) continue;
          if (S_ISLNK(info.st_mode)) ::unlink(folder.constData());
          else QDir(QFile::decodeName(folder)).removeRecursively();
        }
      }
    });

    const BuiltinFileSystemServer server(working.isEmpty() ? project : project + "/" + working, project);
    MCPArguments arguments{{"pattern", "*"}, {"content", "new text"}};
    if (!path.isNull()) arguments.insert("path", path);
    setLogSink([](const QString&) {});
    int escapes = 0;
    QString escaped;
    for (int round = 0; round < 2000; ++round) {
      const MCPToolResult r = server.run(tool, arguments);
      const bool madeOutside = QFile::remove(outside + "/new.txt");
      if (madeOutside || r.output.contains("outside text") || r.output.contains("only-outside")) {
        ++escapes;
        escaped = madeOutside ? QStringLiteral("a file made outside") : r.output;
      }
    }
    stop = true;
    swapper.join();
    setLogSink({});
    QVERIFY(swaps > 0);
    QVERIFY2(escapes == 0, qPrintable(QStringLiteral("%1 of 2000 calls reached outside (%2 swaps), last: %3")
                                          .arg(escapes).arg(swaps.load()).arg(escaped)));
    QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{"only-outside.txt", "secret.txt"}));
    QFile inside(project + "/d/secret.txt");
    QVERIFY(inside.open(QIODevice::ReadOnly));
    QCOMPARE(inside.readAll(), QByteArray("inside text"));
  }

  void unknownTool() {
    QCOMPARE(call("delete_file", {{"path", "a"}}), (MCPToolResult{"delete_file", false, "Unknown tool"}));
  }
};

QTEST_GUILESS_MAIN(BuiltinFileSystemServerTest)
#include "tst_builtin_file_system_server.moc"
