// The pieces of the simulator road without the view model: the code
// clean-up, the brace balancing, the written project files, the device list,
// the property-list reader and the simulator service against fake tools.
#include "fake_simulator_tools.h"
#include "file_write_watch.h"
#include "preview/info_plist.h"
#include "preview/simulator_service.h"
#include "preview/swift_project_builder.h"
#include "process/process_runner.h"
#include "support/test_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

using namespace korvantis;

namespace {

// A file that cannot be opened reads as empty, so a missing file shows up as a failed comparison
// in the tests.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QFINDTESTDATA looks the file up for the running test, so the tests do not depend on the current
// folder.
QByteArray golden(const char* name) { return readAll(QFINDTESTDATA(QStringLiteral("golden/") + QLatin1String(name))); }

// A binary property list holding one dictionary of texts (ASCII texts as
// bytes, others as UTF-16), with offsets and references `width` bytes wide.
QByteArray binaryPlist(const QList<std::pair<QString, QString>>& entries, int width = 1) {
  // The parts follow in file order: header, dictionary, all keys, all values, offset table and
  // trailer. The dictionary is object 0, the keys are objects 1 to n and the values n + 1 to 2n.
  QByteArray body = "bplist00";
  QList<int> offsets;
  const int n = int(entries.size());
  // Writes a value high byte first in `width` bytes. With a width of 2, 300 becomes 01 2C.
  auto number = [&](QByteArray& to, int value) {
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) to += char((value >> shift) & 0xFF);
  };
  auto addString = [&](const QString& text) {
    // The offset is noted before the text is written, so the order of these calls sets the object
    // numbers that the dictionary refers to.
    offsets << int(body.size());
    bool ascii = true;
    for (QChar c : text) ascii = ascii && c.unicode() < 128;
    const int length = int(text.size());
    const quint8 kind = ascii ? 0x50 : 0x60;
    // The low half of the marker byte holds lengths up to 14; 15 means that the length follows as
    // an integer. "CFBundleName" with 12 characters starts with 5C, "CFBundleIdentifier" with 18
    // starts with 5F 10 12.
    if (length < 15) {
      body += char(kind | length);
    } else if (length < 256) {
      body += char(kind | 0x0F);
      body += char(0x10);
      body += char(length);
    } else {
      // Lengths from 256 need two bytes, high byte first: a text of 314 characters starts with 5F
      // 11 01 3A.
      body += char(kind | 0x0F);
      body += char(0x11);
      body += char(length >> 8);
      body += char(length & 0xFF);
    }
    if (ascii) {
      body += text.toLatin1();
    } else {
      // For UTF-16 the length counts code units and not bytes, so ten Cyrillic letters have length
      // 10 and take 20 bytes.
      for (QChar c : text) {
        body += char(c.unicode() >> 8);
        body += char(c.unicode() & 0xFF);
      }
    }
  };
  offsets << int(body.size());
  // The entry count sits in the low half of the byte, so this form holds for at most 14 entries.
  body += char(0xD0 | n);
  // All key references come first, then all value references. Two entries give 1, 2 and then 3, 4,
  // which matches the order of the addString calls below.
  for (int i = 0; i < n; ++i) number(body, 1 + i);
  for (int i = 0; i < n; ++i) number(body, 1 + n + i);
  for (const auto& entry : entries) addString(entry.first);
  for (const auto& entry : entries) addString(entry.second);
  const int table = int(body.size());
  for (int offset : offsets) number(body, offset);
  // The trailer's last three fields are eight bytes each, high byte first. Only their low bytes
  // are filled in, which is enough for fewer than 256 objects and a table that starts below 65536.
  QByteArray trailer(32, '\0');
  trailer[6] = char(width);  // offset size
  trailer[7] = char(width);  // reference size
  trailer[15] = char(offsets.size());
  trailer[23] = 0;  // top object
  trailer[30] = char(table >> 8);
  trailer[31] = char(table & 0xFF);
  return body + trailer;
}

// The nested dictionary holds the same key with another value, and comes first. A reader that
// ignores nesting would return "wrong.level".
const QByteArray kXmlPlist =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n<dict>\n"
    "  <key>CFBundleName</key><string>PreviewApp</string>\n"
    "  <key>Nested</key><dict><key>CFBundleIdentifier</key><string>wrong.level</string></dict>\n"
    "  <key>CFBundleIdentifier</key>\n  <string>com.korvantis.preview</string>\n"
    "</dict>\n</plist>";

}  // namespace

// Qt Test calls each slot once per row of its `_data` partner, so a failure names the row. The
// slots without a partner run once.
class SimulatorRoadTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void cleanCode_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("cleaned");
    // The fence and everything after it go, then the rest is trimmed at both ends.
    QTest::newRow("fence and short trailer cut") << "  struct A {}\n```\nThat's it." << "struct A {}";
    const QString far = QStringLiteral("x\n```") + QString(196, QLatin1Char('y'));  // fence + 196 = 199
    QTest::newRow("fence 199 from the end cut") << far << "x";
    const QString tooFar = QStringLiteral("x\n```") + QString(197, QLatin1Char('y'));  // 200
    QTest::newRow("fence 200 from the end kept") << tooFar << tooFar;
    // The opening fence is the last one and lies near the end, so the cut starts at position 0 and
    // takes all of the code with it.
    QTest::newRow("only an opening fence: nothing left") << "```swift\nstruct A {}" << "";
    QTest::newRow("no fence: trimmed") << "\n\t struct A {} \n" << "struct A {}";
    // The distance is counted in characters: 3 + 196 = 199, still under 200. In UTF-16 units each
    // emoji takes two, which would make 395 and keep the fence.
    QTest::newRow("emoji count as one") << QStringLiteral("a```") + QString::fromUcs4(U"\U0001F600").repeated(196)
                                        << "a";
  }
  void cleanCode() {
    QFETCH(QString, code);
    QFETCH(QString, cleaned);
    QCOMPARE(SwiftProjectBuilder::cleanCode(code), cleaned);
  }

  void balanceBraces_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("balanced");
    // Each missing brace is added on a line of its own.
    QTest::newRow("two open") << "a {{" << "a {{\n}\n}";
    // Two closing against one opening leaves nothing to add, and surplus closing braces are not
    // removed.
    QTest::newRow("more closing: unchanged") << "}}{" << "}}{";
    // Only the last brace counts, since the two in the string are skipped; one closing brace is
    // added.
    QTest::newRow("braces in a string") << "s = \"{{\" {" << "s = \"{{\" {\n}";
    // The escaped quote does not end the string, so the brace after it is still text and one
    // closing brace is enough.
    QTest::newRow("escaped quote stays inside") << "s = \"\\\"{\" {" << "s = \"\\\"{\" {\n}";
    // The new brace always gets its own line break. The code already ends with one, so an empty
    // line appears in between.
    QTest::newRow("line comment") << "{ // {\n" << "{ // {\n\n}";
    QTest::newRow("block comment") << "{ /* { */" << "{ /* { */\n}";
    QTest::newRow("slashes in a string start a comment") << "u = \"http://x\" {\n{" << "u = \"http://x\" {\n{";
    // A line break written as CR and LF does not end the comment, so the second brace is not
    // counted and one closing brace is added.
    QTest::newRow("CRLF keeps the line comment open") << "{ // c\r\n{" << "{ // c\r\n{\n}";
  }
  void balanceBraces() {
    QFETCH(QString, code);
    QFETCH(QString, balanced);
    QCOMPARE(SwiftProjectBuilder::balanceBraces(code), balanced);
  }

  void contentViewSource_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("source");
    // The import goes in as the first line only if the text "import SwiftUI" is found nowhere in
    // the code; the next row shows that a comment is enough.
    QTest::newRow("import added") << "struct ContentView {}" << "import SwiftUI\nstruct ContentView {}";
    QTest::newRow("import in a comment counts") << "// import SwiftUI\nstruct A {}" << "// import SwiftUI\nstruct A {}";
    // The removal is a plain, case-sensitive text replacement: "@mainly" becomes "ly", "@Main"
    // stays, and the space after "@main" is left at the start of its line.
    QTest::newRow("@main removed, also in words") << "import SwiftUI\n@main struct A {}\n@mainly @Main"
                                                  << "import SwiftUI\n struct A {}\nly @Main";
    QTest::newRow("brace added") << "import SwiftUI\nstruct A {" << "import SwiftUI\nstruct A {\n}";
  }
  void contentViewSource() {
    QFETCH(QString, code);
    QFETCH(QString, source);
    QCOMPARE(SwiftProjectBuilder::contentViewSource(code), source);
  }

  // The three fixed files, byte for byte, and the generator's three cases.
  void projectFiles_data() {
    QTest::addColumn<QString>("xcodegen");  // absent, works, fails
    QTest::newRow("generator absent") << "absent";
    QTest::newRow("generator works") << "works";
    QTest::newRow("generator fails") << "fails";
  }
  void projectFiles() {
    QFETCH(QString, xcodegen);
    // The flag says whether the fakes include a project generator. A failing one is installed as
    // well and told to fail by a file.
    test::FakeSimulatorTools fakes(xcodegen != QLatin1String("absent"));
    if (xcodegen == QLatin1String("fails")) fakes.write(QStringLiteral("xcodegen-fails"), "");
    QTemporaryDir root;
    const QString directory = root.path() + QStringLiteral("/project");
    // A leftover from an earlier project. It must be gone afterwards, which shows that the folder
    // is emptied before it is filled.
    QDir().mkpath(directory + QStringLiteral("/old"));
    ProcessRunner runner;
    // Has to exist before the build starts, or the first writes would go unseen.
    test::FileWriteWatch writes;
    // The code lacks its import and closing brace on purpose: the ContentView.swift compared below
    // has both, so the clean-up is part of this path.
    const SwiftProjectBuilder::Outcome outcome = test::await(
        SwiftProjectBuilder::buildPreviewProjectIn(directory, QStringLiteral("struct ContentView {"), runner));
    QVERIFY2(outcome.project, qPrintable(outcome.error));
    QCOMPARE(outcome.project->projectPath, directory + QStringLiteral("/PreviewApp.xcodeproj"));
    QCOMPARE(outcome.project->scheme, QStringLiteral("PreviewApp"));
    QCOMPARE(outcome.project->bundleIdentifier, QStringLiteral("com.korvantis.preview"));
    QVERIFY(!QFileInfo::exists(directory + QStringLiteral("/old")));
    QCOMPARE(readAll(directory + QStringLiteral("/Sources/PreviewApp.swift")), golden("PreviewApp.swift"));
    // Guards the comparison above, in which two unreadable files would both read as empty and so
    // be equal.
    QCOMPARE(golden("PreviewApp.swift").size(), 139);
    QCOMPARE(readAll(directory + QStringLiteral("/project.yml")), golden("project.yml"));
    QCOMPARE(readAll(directory + QStringLiteral("/Sources/ContentView.swift")),
             QByteArray("import SwiftUI\nstruct ContentView {\n}"));
    const QByteArray pbxproj = readAll(directory + QStringLiteral("/PreviewApp.xcodeproj/project.pbxproj"));
    // Every file is written off the main thread, the sources before the
    // generator runs.
    QStringList written{"ContentView.swift", "PreviewApp.swift", "project.yml"};
    // With a working generator the project file comes from the tool. If it is absent or fails, the
    // builder writes the file itself, and that write is watched too.
    if (xcodegen != QLatin1String("works")) written << QStringLiteral("project.pbxproj");
    QCOMPARE(writes.names(), written);
    QCOMPARE(writes.mainThreadWrites(), QStringList());
    if (xcodegen == QLatin1String("works")) {
      QCOMPARE(pbxproj, QByteArray("generated"));
      // The recorded call ends with the folder it ran in, which must be the project folder.
      QVERIFY(fakes.calls().first().endsWith(QStringLiteral(" in ") + directory));
    } else {
      // The listing order is the file system's: compare with the names in
      // the order the golden file has them, or the other way round.
      QByteArray expected = golden("project.pbxproj");
      const QStringList listed =
          QDir(directory + QStringLiteral("/Sources")).entryList(QDir::Files, QDir::Unsorted);
      // The golden file has ContentView.swift first. For the other order the expected text is
      // produced by the writer, which projectFileText checks against the golden file.
      if (listed.first() != QLatin1String("ContentView.swift"))
        expected = SwiftProjectBuilder::projectFileText(listed).toUtf8();
      QCOMPARE(pbxproj, expected);
      QVERIFY(!pbxproj.endsWith('\n'));
    }
  }

  // The writer itself, against the golden file, with a file that is no
  // Swift source left out.
  void projectFileText() {
    QCOMPARE(SwiftProjectBuilder::projectFileText({QStringLiteral("ContentView.swift"),
                                                   QStringLiteral("PreviewApp.swift")})
                 .toUtf8(),
             golden("project.pbxproj"));
    QTemporaryDir root;
    QDir().mkpath(root.path() + QStringLiteral("/Sources"));
    // Opening the file for writing is enough to create it, empty. It is the only file in the
    // folder, so the written project has no source to list.
    QFile(root.path() + QStringLiteral("/Sources/notes.txt")).open(QIODevice::WriteOnly);
    QVERIFY(!SwiftProjectBuilder::writeProjectFile(root.path()));
    const QByteArray text = readAll(root.path() + QStringLiteral("/PreviewApp.xcodeproj/project.pbxproj"));
    QVERIFY(!text.contains("notes.txt"));
    QVERIFY(!text.contains("AA0000010000000000"));
  }

  // A project folder that is a symbolic link: the link goes, never what it
  // points at.
  void projectFolderLinkIsNotFollowed() {
    QTemporaryDir root;
    const QString precious = root.path() + QStringLiteral("/precious");
    QDir().mkpath(precious);
    // If clearing the project folder went through the link, this file would be deleted.
    QFile(precious + QStringLiteral("/key")).open(QIODevice::WriteOnly);
    const QString directory = root.path() + QStringLiteral("/project");
    QVERIFY(QFile::link(precious, directory));
    test::FakeSimulatorTools fakes;
    ProcessRunner runner;
    const auto outcome =
        test::await(SwiftProjectBuilder::buildPreviewProjectIn(directory, QStringLiteral("struct A {}"), runner));
    QVERIFY(outcome.project);
    QVERIFY(QFileInfo::exists(precious + QStringLiteral("/key")));
    // The link was replaced by a real folder, so the project files did not land in the linked one.
    QVERIFY(!QFileInfo(directory).isSymLink());
  }

  void runtimeText_data() {
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("runtime");
    // The fixed prefix is dropped and the dashes become dots. An identifier without the prefix
    // goes through the same change, as "iOS-17" shows.
    QTest::newRow("iOS 17.2") << "com.apple.CoreSimulator.SimRuntime.iOS-17-2" << "iOS.17.2";
    QTest::newRow("iOS 26.0") << "com.apple.CoreSimulator.SimRuntime.iOS-26-0" << "iOS.26.0";
    QTest::newRow("no prefix") << "iOS-17" << "iOS.17";
    // Two dashes in a row turn into a single dash, not into two dots.
    QTest::newRow("double dash") << "com.apple.CoreSimulator.SimRuntime.iOS--1" << "iOS-1";
  }
  void runtimeText() {
    QFETCH(QString, identifier);
    QFETCH(QString, runtime);
    QCOMPARE(SimulatorService::runtimeText(identifier), runtime);
  }

  void deviceList_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("expected");  // "udid name runtime" each
    const QByteArray sample = R"({"devices":{
      "com.apple.CoreSimulator.SimRuntime.iOS-17-2":[
        {"udid":"B","name":"iPhone 15","state":"Shutdown","isAvailable":true},
        {"udid":"G","name":"iPad","state":"Shutdown","isAvailable":false},
        {"udid":"A","name":"apple","state":"Booted","extra":1}],
      "com.apple.CoreSimulator.SimRuntime.iOS-18-0":[
        {"udid":"C","name":"iPhone 15","state":"Shutdown"},
        {"udid":"E","name":"Ébène","state":"Shutdown"},
        {"udid":"F","name":"E\u0301a","state":"Shutdown"}],
      "com.apple.CoreSimulator.SimRuntime.watchOS-10-0":[
        {"udid":"W","name":"Apple Watch","state":"Shutdown"}]}})";
    // G is dropped as unavailable and W as no iOS device, while C stays, because a missing
    // isAvailable counts as available. F is written as E plus a combining accent, yet sorts next
    // to E and before it, as "a" comes before "b": names are compared in a normalized form.
    QTest::newRow("filters and sort") << sample
                                      << QStringList{"A apple iOS.17.2", "B iPhone 15 iOS.17.2",
                                                     "C iPhone 15 iOS.18.0", "F Éa iOS.18.0", "E Ébène iOS.18.0"};
    // One line of other text before the JSON makes the whole list empty; the parser does not
    // search for a place where JSON begins.
    QTest::newRow("not JSON") << QByteArray("warning: x\n{}") << QStringList{};
    // One element without a required field empties the list. The next row shows the same for a
    // field of the wrong type.
    QTest::newRow("element without udid") << QByteArray(R"({"devices":{"iOS-17":[{"name":"a","state":"b"}]}})")
                                          << QStringList{};
    QTest::newRow("wrong type") << QByteArray(R"({"devices":{"iOS-17":[{"udid":1,"name":"a","state":"b"}]}})")
                                << QStringList{};
    QTest::newRow("no devices key") << QByteArray(R"({"runtimes":[]})") << QStringList{};
  }
  void deviceList() {
    QFETCH(QByteArray, json);
    QFETCH(QStringList, expected);
    QStringList got;
    // The name is brought to its composed form, so F compares equal to the expected text however
    // its accent was written.
    for (const SimulatorDevice& d : SimulatorService::parseDeviceList(json))
      got << d.udid + QLatin1Char(' ') + d.name.normalized(QString::NormalizationForm_C) + QLatin1Char(' ') +
                 d.runtime;
    QCOMPARE(got, expected);
  }

  void propertyList_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("identifier");  // empty: none
    QTest::newRow("xml") << kXmlPlist << "com.korvantis.preview";
    QTest::newRow("xml without the key") << QByteArray("<plist><dict><key>A</key><string>b</string></dict></plist>")
                                         << "";
    // The key is there but its value is no text, which counts the same as a missing key.
    QTest::newRow("xml value not a text") << QByteArray(
                                                 "<plist><dict><key>CFBundleIdentifier</key><true/></dict></plist>")
                                          << "";
    // One Cyrillic value and one ASCII value of 37 characters cover both kinds of text and the
    // length written as a separate integer.
    QTest::newRow("binary") << binaryPlist({{QStringLiteral("CFBundleName"), QStringLiteral("Приложение")},
                                            {QStringLiteral("CFBundleIdentifier"),
                                             QStringLiteral("com.korvantis.preview.long-identifier")}})
                            << "com.korvantis.preview.long-identifier";
    QTest::newRow("binary without the key") << binaryPlist({{QStringLiteral("A"), QStringLiteral("b")}}) << "";
    QByteArray cut = binaryPlist({{QStringLiteral("CFBundleIdentifier"), QStringLiteral("x")}});
    // This is the lowest byte of the table's position. The file is only 69 bytes long, so position
    // 127 lies outside it.
    cut[cut.size() - 1] = char(0x7F);  // offset table past the end
    QTest::newRow("binary damaged") << cut << "";
    // A UTF-16 key whose length, doubled, wraps to 2 bytes.
    QTest::newRow("binary UTF-16 length wraps")
        << QByteArray::fromHex("62706c6973743030"          // header
                               "d10102"                    // dictionary: key 1, value 2
                               "6f138000000000000001"      // UTF-16 text of 2^63 + 1 units
                               "0000"                      // what the wrapped length covers
                               "080b0b"                    // offset table
                               "0000000000000101"          // offset and reference size 1
                               "0000000000000003"          // objects
                               "0000000000000000"          // top object
                               "0000000000000017")         // offset table at 23
        << "";
    // An offset table whose end, added up, wraps to just past the header,
    // so its entries are read from the file's start and the key's length
    // (2^62 bytes) is checked against a position past any file.
    QTest::newRow("binary offset table wraps")
        << QByteArray::fromHex("62706c6973743030"          // header
                               "0b0e0e"                    // entries 9 to 11 of the wrapped table
                               "d10a0b"                    // dictionary: key 10, value 11
                               "5f134000000000000000"      // ASCII text of 2^62 bytes
                               "0000000000000101"          // offset and reference size 1
                               "000000000000000c"          // objects
                               "0000000000000009"          // top object
                               "ffffffffffffffff")         // offset table at 2^64 - 1
        << "";
    // Two-byte offsets and references, and a two-byte length.
    const QString longIdentifier = QStringLiteral("com.korvantis.") + QString(300, QLatin1Char('p'));
    // Covers what width 1 leaves out: every offset and reference takes two bytes, and the 314
    // characters of the identifier need the two-byte length.
    QTest::newRow("binary wide offsets and references")
        << binaryPlist({{QStringLiteral("CFBundleName"), QStringLiteral("Приложение")},
                        {QStringLiteral("CFBundleIdentifier"), longIdentifier}},
                       2)
        << longIdentifier;
    QTest::newRow("garbage") << QByteArray("not a plist") << "";
  }
  void propertyList() {
    QFETCH(QByteArray, data);
    QFETCH(QString, identifier);
    const std::optional<QString> got = propertyListText(data, QStringLiteral("CFBundleIdentifier"));
    // No value and an empty one compare alike here, so the damaged rows check that the reader ends
    // without finding a text.
    QCOMPARE(got.value_or(QString()), identifier);
  }

  void screenshotPathOnlyForPlainUdids_data() {
    QTest::addColumn<QString>("udid");
    QTest::addColumn<bool>("allowed");
    // The identifier becomes part of a file name, so anything that could change the path, such as
    // a slash, gives no path at all.
    QTest::newRow("uuid") << "1A2B-3C4D-ef" << true;
    QTest::newRow("slash") << "../x" << false;
    QTest::newRow("space") << "a b" << false;
    QTest::newRow("empty") << "" << false;
    // Rules out a check that accepts any Unicode letter.
    QTest::newRow("non-ASCII letter") << "ж" << false;
  }
  void screenshotPathOnlyForPlainUdids() {
    QFETCH(QString, udid);
    QFETCH(bool, allowed);
    const std::optional<QString> path = SimulatorService::screenshotPath(udid);
    QCOMPARE(path.has_value(), allowed);
    if (path) QVERIFY(path->endsWith(QStringLiteral("/korvantis_sim_") + udid + QStringLiteral(".png")));
  }

  // Listing, boot, screenshots and polling against the fake tool.
  void serviceAgainstFakeTool() {
    test::FakeSimulatorTools fakes;
    fakes.write(QStringLiteral("devices.json"),
                test::FakeSimulatorTools::devicesJson({{"U1", "iPhone", "Shutdown"}, {"U2", "iPad", "Booted"}}));
    fakes.write(QStringLiteral("warn"), "");
    QImage screen(30, 60, QImage::Format_RGB32);
    screen.fill(Qt::red);
    QVERIFY(screen.save(fakes.dir + QStringLiteral("/screen.png")));
    // The runner and the service share this clock, so both the tools' time-outs and the polling
    // interval move only when the test advances it.
    ManualClock clock;
    SimulatorService service(std::make_shared<ProcessRunner>(clock), clock);

    // A warning on standard error does not empty the list.
    const QList<SimulatorDevice> devices = test::await(service.listDevices());
    QCOMPARE(devices.size(), 2);
    // U1 comes first in the JSON but iPad comes first here, as the list is sorted. The indexes
    // below rely on this: 0 is the booted U2, 1 is U1.
    QCOMPARE(devices.at(0).name, QStringLiteral("iPad"));

    fakes.clearCalls();
    QVERIFY(test::await(service.bootDevice(devices.at(0))));  // already booted
    QVERIFY(fakes.calls().isEmpty());
    SimulatorDevice lower = devices.at(1);
    // Only the exact spelling "Booted" skips the boot command. With "booted" the tool is called,
    // and its exit status 1 makes bootDevice return false.
    lower.state = QStringLiteral("booted");
    fakes.write(QStringLiteral("boot-exit"), "1");
    QVERIFY(!test::await(service.bootDevice(lower)));
    QCOMPARE(fakes.calls(), QStringList{"simctl boot U1"});

    // Polling: a first screenshot at once, the next after the interval.
    int shots = 0;
    // The interval is given in seconds: 0.5 matches the steps of 500 milliseconds on the clock.
    service.startScreenshotPolling(devices.at(0), [&](const QImage& image) {
      QCOMPARE(image.size(), QSize(30, 60));
      ++shots;
    }, 0.5);
    QTRY_COMPARE(shots, 1);
    // Waits until something is pending on the clock. An earlier advance would pass before the loop
    // had begun its wait, and the next screenshot would not come.
    QTRY_VERIFY(clock.pendingCount() > 0);
    clock.advance(500);
    QTRY_COMPARE(shots, 2);
    // A new start replaces the polling: the old loop delivers nothing more.
    int newShots = 0;
    QTRY_VERIFY(clock.pendingCount() > 0);
    service.startScreenshotPolling(devices.at(1), [&](const QImage&) { ++newShots; }, 0.5);
    QTRY_COMPARE(newShots, 1);
    // This step would also wake the replaced loop if it were still waiting, so the unchanged count
    // of 2 in `shots` shows that it delivers nothing more.
    clock.advance(500);
    QTRY_COMPARE(newShots, 2);
    QCOMPARE(shots, 2);
    // The second polling was for U1, and its picture lies at the path that screenshotPath gives.
    QVERIFY(QFileInfo::exists(*SimulatorService::screenshotPath(QStringLiteral("U1"))));
  }

  // A tool that hangs is stopped by its time-out on the clock, and reaped.
  void hungToolEndsByTimeOut() {
    test::FakeSimulatorTools fakes;
    fakes.write(QStringLiteral("hang-list"), "");
    ManualClock clock;
    SimulatorService service(std::make_shared<ProcessRunner>(clock), clock);
    bool done = false;
    // Starts with one device, so the empty list at the end can only come from the result of
    // listDevices().
    QList<SimulatorDevice> devices{SimulatorDevice{}};
    // The coroutine uses the captures of this lambda object after its first suspension, so the
    // lambda is a named local that outlives the call.
    auto run = [&]() -> QCoro::Task<> {
      devices = co_await service.listDevices();
      done = true;
    };
    run();
    QTRY_VERIFY(clock.pendingCount() > 0);
    // 29 seconds are not enough to end the call, so a slow but working tool is given at least that
    // long.
    clock.advance(29000);
    QCoreApplication::processEvents();
    QVERIFY(!done);
    // Goes on in steps of one second with a short real wait after each, so that process events are
    // handled in between and waits that begin only after the time-out can also run out. The limit
    // of 20 steps keeps a failure from looping for ever.
    for (int i = 0; i < 20 && !done; ++i) {
      clock.advance(1000);
      QTest::qWait(20);
    }
    QTRY_VERIFY(done);
    QVERIFY(devices.isEmpty());
    // The call can return before the child has been collected, so the count is polled until it
    // reaches zero.
    QTRY_COMPARE(ProcessRunner::runningChildCount(), 0);
  }
};

// A core application is enough, as the images are made and saved without a display.
QTEST_GUILESS_MAIN(SimulatorRoadTest)
#include "tst_simulator_road.moc"
