// The preview's text operations and state: the page and the code of a reply,
// compiler errors, SwiftUI and HTML patch blocks, the HTML test, what the
// shell page is handed, and the preview state's values and notifications.
#include "artifacts/streaming_manager.h"
#include "base/clock.h"
#include "orchestration/app_view_model.h"
#include "preview/preview_page_scan.h"
#include "preview/preview_manager.h"
#include "preview/preview_window_controller.h"
#include "preview/web_preview_coordinator.h"
#include "support/temp_home.h"
#include "support/test_cleaning_worker.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace korvantis;

namespace {

// The three markers of a patch block: the text to find follows the first, its replacement the
// second, and the third ends the block. The tables below also try blocks where the last one is
// missing.
const QString F = QStringLiteral("<!--FIND-->");
const QString R = QStringLiteral("<!--REPLACE-->");
const QString E = QStringLiteral("<!--END-->");
// Stands for "no result" in the QString columns, so that a missing value and an empty text stay
// different in a table and in a failure message.
const QString kNone = QStringLiteral("<none>");

QString orNone(const std::optional<QString>& text) { return text.value_or(kNone); }

// A body of exactly n characters, starting with "<div".
QString divBody(int n) { return QStringLiteral("<div") + QString(n - 4, QLatin1Char('x')); }

}  // namespace

// Most slots here feed a table of texts to a static function. Those that need an AppViewModel make
// a TempHome first, so that it is there before the view model and outlives it.
class PreviewTextTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void previewStateStartsEmptyAndSignalsRealChanges() {
    PreviewManager m;
    QCOMPARE(m.previewMode(), PreviewMode::web);
    QCOMPARE(m.webDeviceFrame(), WebDeviceFrame::iphone);
    QVERIFY(m.previewHTML().isEmpty() && !m.previewLoadError() && !m.isXcodeAvailable());
    QVERIFY(m.simulatorDevices().isEmpty() && !m.selectedSimulatorID() && !m.simulatorScreenshot());
    QVERIFY(m.simulatorBuildLog().isEmpty() && !m.isBuildingForSimulator() && !m.simulatorBuildFailed());
    QVERIFY(!m.simulatorBootError() && !m.lastDetectedSwiftCode());

    // The spies are attached after the starting values have been checked, so they count the calls
    // below and nothing else.
    QSignalSpy frame(&m, &PreviewManager::webDeviceFrameChanged);
    QSignalSpy error(&m, &PreviewManager::previewLoadErrorChanged);
    m.setWebDeviceFrame(WebDeviceFrame::iphone);
    m.setWebDeviceFrame(WebDeviceFrame::desktop);
    m.setWebDeviceFrame(WebDeviceFrame::desktop);
    m.setPreviewLoadError(QStringLiteral("x"));
    m.setPreviewLoadError(QStringLiteral("x"));
    m.setPreviewLoadError(std::nullopt);
    // Setting iphone again changes nothing, desktop signals, and the second desktop does not: one
    // signal. The error goes from none to x, stays, and goes back to none: two signals.
    QCOMPARE(frame.count(), 1);
    QCOMPARE(error.count(), 2);

    // Raw values are matched exactly, case included. An unknown one gives no value rather than a
    // default, so the caller has to choose one.
    QCOMPARE(webDeviceFrameFromRawValue(QStringLiteral("ipad")), std::optional(WebDeviceFrame::ipad));
    QVERIFY(!webDeviceFrameFromRawValue(QStringLiteral("iPad")));
    QCOMPARE(previewModeFromRawValue(QStringLiteral("simulator")), std::optional(PreviewMode::simulator));
    QVERIFY(!previewModeFromRawValue(QStringLiteral("native")));
  }

  // One row leaves the object whole, and each of the others takes one key out.
  void simulatorDeviceNeedsAllFourKeys_data() {
    QTest::addColumn<QString>("missing");
    QTest::newRow("none missing") << QString();
    for (const char* key : {"udid", "name", "runtime", "state"}) QTest::newRow(key) << QString::fromLatin1(key);
  }
  void simulatorDeviceNeedsAllFourKeys() {
    QFETCH(QString, missing);
    const SimulatorDevice device{QStringLiteral("A-1"), QStringLiteral("iPhone 15"), QStringLiteral("iOS.17.2"),
                                 QStringLiteral("Booted")};
    QJsonObject json = device.toJson();
    // QJsonObject lists its keys sorted, so the expected order is alphabetical and not that of the
    // struct's fields.
    QCOMPARE(json.keys(), (QStringList{"name", "runtime", "state", "udid"}));
    if (!missing.isEmpty()) json.remove(missing);
    QString why;
    const std::optional<SimulatorDevice> read = SimulatorDevice::fromJson(json, &why);
    // Reading succeeds exactly when nothing was removed. On failure the reason must name the
    // missing key.
    QCOMPARE(read.has_value(), missing.isEmpty());
    if (read) QCOMPARE(*read, device);
    else QVERIFY(why.contains(missing));
  }

  // Three calls give one signal: the second brings the same page and the third an empty one, which
  // the view model drops. The page therefore survives an empty update; clearing it goes through
  // the manager's own setter.
  void setPreviewHTMLSkipsEmptyAndUnchanged() {
    test::TempHome home;
    AppViewModel vm(std::make_unique<AgentStore>());
    QSignalSpy spy(&vm.previewManager(), &PreviewManager::previewHTMLChanged);
    vm.setPreviewHTML(QStringLiteral("<p>a</p>"));
    vm.setPreviewHTML(QStringLiteral("<p>a</p>"));
    vm.setPreviewHTML(QString());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(vm.previewManager().previewHTML(), QStringLiteral("<p>a</p>"));
  }

  // The last block that is not blank decides, even when it turns out to be no page. It is one if
  // its language is of the HTML kind, whatever it holds, or if it contains markup such as a div.
  void extractPreviewHTML_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("page");
    const QString doc = QStringLiteral("<!doctype html><p>hi</p>");
    QTest::newRow("empty") << QString() << kNone;
    QTest::newRow("no fence") << "just <div>text</div>" << kNone;
    QTest::newRow("html block") << "Here:\n```html\n" + doc + "\n```\nDone." << doc;
    // A block that is still open counts only beyond 40 characters, so a reply that has just begun
    // a page does not yet show a stub. At 41 the unfinished body is taken as it is.
    QTest::newRow("open block of 40") << "Here:\n```html\n" + divBody(40) << kNone;
    QTest::newRow("open block of 41") << "Here:\n```html\n" + divBody(41) << divBody(41);
    QTest::newRow("open block counts characters") << "```html\n<div>" + QString(18, QChar(0x1F600)) << kNone;
    // The second block holds only blanks, so the page before it stands.
    QTest::newRow("blank block passed over") << "```html\n" + doc + "\n```\n```\n  \n\t\n```" << doc;
    // The shell block is last and not blank, so there is no page, although an earlier block holds
    // one. The scan does not go back to look for it.
    QTest::newRow("later block of another language wins")
        << "```html\n" + doc + "\n```\nRun it:\n```sh\nopen index.html\n```" << kNone;
    QTest::newRow("last block is the page") << "```css\np{}\n```\n```html\n" + doc + "\n```" << doc;
    // The div would make this a page, but the find marker shows that it is a patch for an existing
    // one.
    QTest::newRow("find marker is no page") << "```html\n<div>" + F + "a" + R + "b\n```" << kNone;
    QTest::newRow("htmlpatch tag is no page") << "```htmlpatch\n<div>x</div>\n```" << kNone;
    QTest::newRow("tag of any language with a div") << "```vue\n<div>x</div>\n```" << "<div>x</div>";
    QTest::newRow("tags are case-sensitive") << "```text\n<!DOCTYPE html><DIV>x</DIV>\n```" << kNone;
    // The body has no markup at all; the tag alone makes it a page, once trimmed and lower-cased.
    QTest::newRow("language trimmed and lower-cased") << "``` HTML \nplain text\n```" << "plain text";
    QTest::newRow("svg, jsx, tsx, htm") << "```tsx\nconst a = 1;\n```" << "const a = 1;";
    // The last fence opens a block with nothing in it, which is passed over like a blank one.
    QTest::newRow("fence at the very end") << "```html\n<div>x</div>\n```\n```" << "<div>x</div>";
  }
  void extractPreviewHTML() {
    QFETCH(QString, reply);
    QFETCH(QString, page);
    QCOMPARE(orNone(AppViewModel::extractPreviewHTML(reply)), page);
  }

  // A reply that streams is scanned a piece at a time: cut anywhere, each
  // piece scanned after the ones before gives the page of the whole so far.
  void previewPageScanFollowsAGrowingReply_data() { extractPreviewHTML_data(); }
  void previewPageScanFollowsAGrowingReply() {
    QFETCH(QString, reply);
    // Each step size starts with a new scan, which then carries its state from one prefix to the
    // next.
    for (qsizetype step : {1, 3, 7}) {
      PreviewPageScan scan;
      bool goesOn = false;
      // The last step is cut to the reply's length so that the whole text is always scanned, and
      // end + 1 then ends the loop. Ten characters in steps of 3 give the prefixes 0, 3, 6, 9 and
      // 10; an empty reply is scanned once.
      for (qsizetype end = 0; end <= reply.size(); end = end < reply.size() ? std::min(end + step, reply.size()) : end + 1) {
        const QString sofar = reply.left(end);
        // goesOn tells the scan that this text continues the one it saw last. It is false for the
        // first prefix, when there is nothing to continue.
        QCOMPARE(orNone(scan.pageOf(sofar, goesOn)), orNone(AppViewModel::extractPreviewHTML(sofar)));
        goesOn = true;
      }
    }
  }

  // The live preview of a reply that streams in: however the reply is cut
  // into chunks (and the chunks into the pieces that are drained), once it
  // has all come the preview shows the page that a scan of the whole reply
  // finds: a fence written inside a piece brings a refresh, as one at its
  // end does, however few characters follow it.
  void livePreviewFollowsAReplyInPieces_data() {
    // Each reply must have a page as its last block that counts, since the test requires the whole
    // reply to yield one.
    QTest::addColumn<QString>("reply");
    const QString page = QStringLiteral("```html\n<div>Hello</div>\n```\n");
    QTest::newRow("page, then prose") << "Here is the page:\n" + page + "Done, open it.\n";
    QTest::newRow("second page") << "```html\n<div>first</div>\n```\nand another:\n```html\n<p>second</p>\n```\nok\n";
    QTest::newRow("page after a shell block") << "```sh\nls\n```\n" + page + "ok";
    QTest::newRow("page after a long intro") << QString(150, QLatin1Char('w')) + "\n" + page + "End.\n";
    // Generated: prose, pages and other blocks, the last block a page.
    QRandomGenerator random(306);
    // The generator has a fixed seed, so the rows are the same on each run. The order of the parts
    // matters: entries 0, 4 and 5, the prose, the blank block and the inline backticks, are picked
    // by index below as text that may follow the last page.
    const QStringList parts{QStringLiteral("Some words here.\n"), QStringLiteral("```sh\nmake\n```\n"),
                            QStringLiteral("```html\n<div>a</div>\n```\n"), QStringLiteral("```svg\n<svg/>\n```\n"),
                            QStringLiteral("```\n\n```\n"), QStringLiteral("`inline` ``` x\n")};
    for (int i = 0; i < 8; ++i) {
      QString reply;
      // The upper bound is exclusive, so one to five parts come before the last page.
      for (int n = random.bounded(1, 6); n > 0; --n) reply += parts.at(random.bounded(int(parts.size())));
      // Then prose, or a blank block, which the page scan passes over.
      reply += QStringLiteral("```html\n<div>last %1</div>\n```\n").arg(i) + parts.at(QList<int>{0, 4, 5}.at(random.bounded(3)));
      QTest::addRow("generated %d", i) << reply;
    }
  }
  void livePreviewFollowsAReplyInPieces() {
    QFETCH(QString, reply);
    // The scan of the finished reply is the expected result for every way of cutting it.
    const std::optional<QString> whole = AppViewModel::extractPreviewHTML(reply);
    QVERIFY(whole);
    QRandomGenerator random(82);
    QList<QList<qsizetype>> cuttings;  // chunk sizes, the last one repeated
    // Fourteen cuttings in all: seven fixed sizes, the whole reply at once, and six lists of
    // twelve random sizes from 1 to 29. This seed is fixed too, so a failure can be repeated.
    for (qsizetype size : {1, 2, 3, 5, 8, 13, 40}) cuttings.append(QList<qsizetype>{size});
    cuttings.append(QList<qsizetype>{reply.size()});
    for (int i = 0; i < 6; ++i) {
      QList<qsizetype> sizes;
      for (int n = 0; n < 12; ++n) sizes.append(random.bounded(1, 30));
      cuttings.append(sizes);
    }
    // The clock and the cleaning worker are handed to the view model from outside, so they are
    // declared before it and destroyed after it. With a manual clock time moves only where the
    // test says so, and the result does not depend on the machine's speed.
    test::TempHome home;
    ManualClock clock;
    test::TestCleaningWorker cleaning;
    AppViewModelEnvironment environment;
    environment.restoreSession = false;
    environment.clock = &clock;
    environment.isApplicationActive = [] { return true; };
    AppViewModel vm(ServiceProvider::live(), environment);
    vm.streaming().setCleaningWorker(cleaning);
    for (const QList<qsizetype>& sizes : std::as_const(cuttings)) {
      // One view model serves all the cuttings. Without this reset the right page left from the
      // cutting before would let a failing one pass.
      vm.previewManager().setPreviewHTML(QString());
      ChatMessage message;
      message.id = QUuid::createUuid();
      message.role = MessageRole::assistant;
      vm.chat().appendMessage(message);
      vm.streaming().beginLiveOutput(QUuid::createUuid(), message.id);
      qsizetype at = 0;
      for (int n = 0; at < reply.size(); ++n) {
        // Past the end of the list its last entry is used again: {3} cuts everything into threes,
        // and a list of twelve repeats its twelfth size from the thirteenth chunk on. The final
        // mid() simply returns what is left.
        const qsizetype size = sizes.at(std::min<qsizetype>(n, sizes.size() - 1));
        vm.streaming().appendStreamChunk(message.id, reply.mid(at, size));
        at += size;
        // Each chunk drains before the next comes.
        clock.advance(0);
        while (vm.streaming().isDraining(message.id)) clock.advance(10);
      }
      vm.streaming().finishStream(message.id);
      // Moves time well past the end of the stream, so that a refresh still waiting for its moment
      // is done before the page is compared.
      clock.advance(1000);
      // The text is checked first: if a piece had been lost on the way, the page below could not
      // be judged.
      QCOMPARE(vm.messageText(message.id), std::optional<QString>(reply));
      QVERIFY2(vm.previewManager().previewHTML() == *whole,
               qPrintable(QStringLiteral("chunks %1: %2").arg(sizes.first()).arg(vm.previewManager().previewHTML())));
    }
  }

  // Where the page of a reply is taken from the last block, code is taken from the earliest one
  // whose tag fits. The tag may be written in lower case, capitalised, or just as the caller
  // passed it.
  void extractFencedCode_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("code");
    QTest::newRow("lower case") << "```swift\nText(\"a\")\n```" << "SWIFT" << "Text(\"a\")";
    QTest::newRow("capitalised") << "x\n```Swift\nlet a = 1\n```" << "swift" << "let a = 1";
    QTest::newRow("as passed") << "```SWIFT\nlet b = 2\n```" << "SWIFT" << "let b = 2";
    // The tag only has to begin with the language, so swiftui answers to swift. The rest of the
    // tag's line does not become part of the code.
    QTest::newRow("prefix of swiftui") << "```swiftui\nVStack {}\n```" << "swift" << "VStack {}";
    QTest::newRow("SwiftUI tag") << "```SwiftUI\nVStack {}\n```" << "swift" << "VStack {}";
    // swiftpatch begins with swift as well but holds a patch, not source, so it is skipped unless
    // it is what was asked for.
    QTest::newRow("swiftpatch passed over for swift")
        << "```swiftpatch\n" + F + "a" + R + "b\n```\n```swift\nlet c = 3\n```" << "swift" << "let c = 3";
    QTest::newRow("swiftpatch alone is no swift") << "```swiftpatch\n" + F + "a" + R + "b\n```" << "swift" << kNone;
    QTest::newRow("swiftpatch asked for")
        << "```swiftpatch\n" + F + "a" + R + "b\n```" << "swiftpatch" << F + "a" + R + "b";
    QTest::newRow("earliest fence wins") << "```Swift\none\n```\n```swift\ntwo\n```" << "swift" << "one";
    QTest::newRow("blank body") << "```swift\n   \n```" << "swift" << kNone;
    // An open block gives all that has come so far, with no least length such as the preview page
    // has.
    QTest::newRow("unterminated") << "```swift\nlet d = 4\nlet e = 5" << "swift" << "let d = 4\nlet e = 5";
    // The closing backticks need not stand on a line of their own; the code ends where they begin.
    QTest::newRow("backticks inside a line end it") << "```swift\nlet s = 1```" << "swift" << "let s = 1";
    QTest::newRow("no line break") << "```swift" << "swift" << kNone;
    QTest::newRow("no fence") << "let a = 1" << "swift" << kNone;
  }
  void extractFencedCode() {
    QFETCH(QString, reply);
    QFETCH(QString, language);
    QFETCH(QString, code);
    QCOMPARE(orNone(AppViewModel::extractFencedCode(reply, language)), code);
  }

  void parseBuildErrors() {
    QStringList log{QStringLiteral("Compiling…")};
    for (int i = 1; i <= 12; ++i)
      log << QStringLiteral("/var/folders/x/korvantis_preview_project/Sources/ContentView.swift:%1:5: error: e%1").arg(i);
    // After the two inserts the log reads: the progress line, e1, the 'main' error, the linker
    // error, then e2 to e12.
    log.insert(2, QStringLiteral("error: 'main' attribute cannot be used"));
    log.insert(3, QStringLiteral("ld: error: linker failed"));
    const QStringList errors = AppViewModel::parseBuildErrors(log.join(QLatin1Char('\n')));
    // Thirteen lines could be reported once the 'main' attribute error is left out, and the list
    // stops at ten: e1, the linker error, then e2 to e9. Paths are cut down to the part from
    // Sources on.
    QCOMPARE(errors.size(), 10);
    QCOMPARE(errors.at(0), QStringLiteral("Sources/ContentView.swift:1:5: error: e1"));
    QCOMPARE(errors.at(1), QStringLiteral("ld: error: linker failed"));
    QCOMPARE(errors.last(), QStringLiteral("Sources/ContentView.swift:9:5: error: e9"));
    QVERIFY(AppViewModel::parseBuildErrors(QStringLiteral("warning: x\nok")).isEmpty());
  }

  // A find text is tried exactly first, and then loosely, with runs of blanks and line breaks
  // taken as equal. Only when no block applies is there no result; one that applies is enough.
  void applySwiftPatchBlocks_data() {
    QTest::addColumn<QString>("patch");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("result");
    const QString view = QStringLiteral("struct V: View {\n    var body: some View {\n        Text(\"a\")\n"
                                        "            .padding()\n    }\n}");
    QTest::newRow("exact, every occurrence") << F + "a" + R + "b" + E << "a + a" << "b + b";
    // The find text is indented differently from the source, so only the loose match fits. Each
    // new line gets the indent of the first matched line, here 8 blanks, and loses its own:
    // .bold() ends up level with Text.
    QTest::newRow("loose match re-indented")
        << F + "Text(\"a\")\n  .padding()" + R + "Text(\"b\")\n      .bold()" + E << view
        << QStringLiteral("struct V: View {\n    var body: some View {\n        Text(\"b\")\n        .bold()\n"
                          "    }\n}");
    QTest::newRow("without END runs to the end") << F + "a" + R + "b\n" << "a" << "b";
    // The blocks run in order on one text: a becomes b, and the second block finds that b, which
    // the source never had.
    QTest::newRow("later block sees earlier")
        << F + "a" + R + "b" + E + F + "b" + R + "c" + E << "a" << "c";
    QTest::newRow("one block missing, other applies")
        << F + "zzz" + R + "y" + E + F + "a" + R + "b" + E << "a" << "b";
    QTest::newRow("all blocks miss") << F + "zzz" + R + "y" + E << "a" << kNone;
    QTest::newRow("no blocks") << "just text" << "a" << kNone;
    // The find text is on one line and the match in the source on two. Nothing replaces them, but
    // the first line's 8 blanks remain as a line of their own.
    QTest::newRow("empty replacement gives an indented empty line")
        << F + "Text(\"a\")   .padding()" + R + E << view
        << QStringLiteral("struct V: View {\n    var body: some View {\n        \n    }\n}");
    QStringList sixteen, fifteen;
    for (int i = 0; i < 16; ++i) sixteen << QStringLiteral("l%1").arg(i);
    fifteen = sixteen.mid(0, 15);
    // The lines are joined by two blanks in the patch and by line breaks in the source, so the
    // exact search cannot succeed. The loose one spans at most 15 lines: l0 to l14 are replaced
    // and l15 stays, while a sixteenth line puts the text out of reach.
    QTest::newRow("15 lines match") << F + fifteen.join(QLatin1String("  ")) + R + "X" + E
                                    << sixteen.join(QLatin1Char('\n')) << "X\nl15";
    QTest::newRow("16 lines never match")
        << F + sixteen.join(QLatin1String("  ")) + R + "X" + E << sixteen.join(QLatin1Char('\n')) << kNone;
  }
  void applySwiftPatchBlocks() {
    QFETCH(QString, patch);
    QFETCH(QString, source);
    QFETCH(QString, result);
    test::TempHome home;
    AppViewModel vm(std::make_unique<AgentStore>());
    QCOMPARE(orNone(vm.applySwiftPatchBlocks(patch, source)), result);
  }

  // The window's patches give back a text in every case. An exact find replaces all its
  // occurrences, while one that fits only after blanks are evened out replaces the first alone.
  void windowPatchText_data() {
    QTest::addColumn<QString>("patch");
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("result");
    QTest::newRow("three occurrences") << F + "<b>" + R + "<i>" + E << "<b>1<b>2<b>" << "<i>1<i>2<i>";
    // The four blanks before the div vanish with it. The match starts just after the first blank
    // of that run, which is the line break, so the rest of the run belongs to the replaced part;
    // see mapNormalizedOffset below.
    QTest::newRow("normalised match")
        << F + "<div>\n  <p>old</p>\n</div>" + R + "<p>new</p>" + E
        << "<body>\n    <div>   <p>old</p>\n\n   </div>\n</body>" << "<body>\n<p>new</p>\n</body>";
    QTest::newRow("first normalised match only")
        << F + "<p> a </p>" + R + "<p>b</p>" + E << "<p>  a  </p><p>\ta\t</p>" << "<p>b</p><p>\ta\t</p>";
    QTest::newRow("no END") << F + "a" + R + "  b c \n" << "xa" << "xb c";
    // A find text of blanks alone is empty once trimmed and would match everywhere, so its block
    // is dropped. An empty replacement is valid and deletes what was found.
    QTest::newRow("empty find ignored, empty replace deletes")
        << F + " " + R + "z" + E + F + "<hr>" + R + E << "a<hr>b" << "ab";
    QTest::newRow("missing block skipped") << F + "nope" + R + "x" + E + F + "a" + R + "b" + E << "a" << "b";
    // Each emoji takes two code units in a QString. The offsets must count them so, or the cut
    // would land inside the first emoji or miss the second.
    QTest::newRow("characters outside the basic plane")
        << F + "😀 <b>x</b>" + R + "ok" + E << "😀😀\n  <b>x</b>!" << "😀ok!";
  }
  void windowPatchText() {
    QFETCH(QString, patch);
    QFETCH(QString, html);
    QFETCH(QString, result);
    QCOMPARE(PreviewWindowController::applyPatchText(patch, html), result);
  }

  // Leads from a position in the text with evened-out blanks back to the original. Here the four
  // characters between a and b count as one, so position 2, the b, maps to 2 and not to 5.
  // Positions at or beyond the end give the original's length.
  void mapNormalizedOffset() {
    const QString html = QStringLiteral("a  \n b");  // normalised: "a b"
    QCOMPARE(PreviewWindowController::mapNormalizedOffset(html, 0), 0);
    QCOMPARE(PreviewWindowController::mapNormalizedOffset(html, 1), 1);
    QCOMPARE(PreviewWindowController::mapNormalizedOffset(html, 2), 2);  // just after the run's first blank
    QCOMPARE(PreviewWindowController::mapNormalizedOffset(html, 3), html.size());
    QCOMPARE(PreviewWindowController::mapNormalizedOffset(html, 9), html.size());
  }

  // A text needs 80 characters and a sign of a whole page, such as a doctype or a body tag, or
  // three different opening tags. An svg needs 120. The doctype used here is 15 characters long,
  // so 64 more make 79 and 65 make 80.
  void looksLikeHTML_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("page");
    const QString doctype = QStringLiteral("<!doctype html>");
    QTest::newRow("doctype, 79 characters") << doctype + QString(64, QLatin1Char('x')) << false;
    QTest::newRow("doctype, 80 characters") << doctype + QString(65, QLatin1Char('x')) << true;
    // The letter and its combining accent are two code units but one character as a reader sees
    // it, so 15 + 63 + 1 stays at 79.
    QTest::newRow("80 code units, 79 characters")
        << doctype + QString(63, QLatin1Char('x')) + QStringLiteral("e\u0301") << false;
    QTest::newRow("upper-case body tag") << QStringLiteral("<BODY>") + QString(80, QLatin1Char('x')) << true;
    QTest::newRow("svg at 100") << QStringLiteral("<svg>") + QString(95, QLatin1Char('x')) << false;
    QTest::newRow("svg at 119") << QStringLiteral("<svg>") + QString(114, QLatin1Char('x')) << false;
    QTest::newRow("svg at 120") << QStringLiteral("<svg>") + QString(115, QLatin1Char('x')) << true;
    QTest::newRow("three openers") << QStringLiteral("<div><p><span>") + QString(70, QLatin1Char('x')) << true;
    QTest::newRow("two openers") << QStringLiteral("<div><span>") + QString(80, QLatin1Char('x')) << false;
    // Thirty copies are 150 characters, long enough, but the same opener counts once.
    QTest::newRow("one opener many times") << QStringLiteral("<div>").repeated(30) << false;
    QTest::newRow("openers with a blank")
        << QStringLiteral("<a href=x><p class=y><ul>") + QString(60, QLatin1Char('x')) << true;
  }
  void looksLikeHTML() {
    QFETCH(QString, text);
    QFETCH(bool, page);
    QCOMPARE(PreviewWindowController::looksLikeHTML(text), page);
  }

  // Inline scripts, modules included, do not call for a full load. A script fetched by URL or an
  // import map does.
  void needsFullPage_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("full");
    QTest::newRow("inline script") << "<script>var a</script>" << false;
    QTest::newRow("script by URL") << "<SCRIPT SRC=\"x.js\"></script>" << true;
    QTest::newRow("import map") << "<script type=\"importmap\">{}</script>" << true;
    QTest::newRow("module script") << "<script type=\"module\">import x</script>" << false;
    QTest::newRow("blank before src") << "<script  src=x>" << false;
  }
  void needsFullPage() {
    QFETCH(QString, html);
    QFETCH(bool, full);
    QCOMPARE(WebPreviewCoordinator::needsFullPage(html), full);
    // The coordinator and the window controller each offer this test and must agree, so every row
    // is put to both.
    QCOMPARE(PreviewWindowController::needsFullPageLoad(html), full);
  }

  // The result is the style blocks of the whole text, followed by what is inside the body tag. A
  // text with neither comes back unchanged.
  void extractBody_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("body");
    QTest::newRow("fragment whole") << "<div>a</div>" << "<div>a</div>";
    QTest::newRow("styles then body")
        << "<html><head><STYLE>p{}</style><style media=x>b{}</STYLE></head><Body class=x><p>hi</p></BODY></html>"
        << "<STYLE>p{}</style><style media=x>b{}</STYLE><p>hi</p>";
    // Styles are collected from the whole text, the body included, and the body is then added as
    // it stands, so this one appears twice.
    QTest::newRow("style inside body twice")
        << "<body><style>i{}</style><i>x</i></body>" << "<style>i{}</style><style>i{}</style><i>x</i>";
    // The only closing tag comes before the opening one, so there is no body to cut out. With no
    // styles either, the whole text is returned; in the next row the style is found and it alone
    // is left.
    QTest::newRow("closing body before the tag ends") << "</body><body><p>x</p>" << "</body><body><p>x</p>";
    QTest::newRow("only styles when the body is broken")
        << "<style>a{}</style></body><body>x" << "<style>a{}</style>";
    // A style that never closes is not collected, but the body after it is still found.
    QTest::newRow("unclosed style ends the search") << "<style>a{}<body>x</body>" << "x";
    // Full Unicode folding would turn the long s U+017F into an ordinary s and make this a style
    // tag. Folding ASCII letters only leaves it as plain text.
    QTest::newRow("case folds for ASCII only")
        << QStringLiteral("<\u017Ftyle>a{}</style><body>x</body>") << "x";
  }
  void extractBody() {
    QFETCH(QString, html);
    QFETCH(QString, body);
    QCOMPARE(WebPreviewCoordinator::extractBody(html), body);
  }

  // A streamed page, scanned as it grows unit by unit from the scan before,
  // yields at every length what a scan of the whole text yields; so does a
  // text that does not begin with the one before.
  void aGrowingTextScansAsAFreshOne_data() {
    // The padding puts distance between the tags and letters outside ASCII around them, so that a
    // tag is often completed long after the previous one was scanned.
    QTest::addColumn<QString>("html");
    const QString padding = QStringLiteral("<p>Свежая выпечка — каждый день</p>\n").repeated(3);
    QTest::newRow("document") << QStringLiteral("<html><head><style>p{color:red}</style>") + padding +
                                     QStringLiteral("<STYLE media=x>b{}</STYLE></head><Body class=x>\n<p>один</p>") +
                                     padding + QStringLiteral("<script src=\"x.js\"></script></BODY></html>");
    QTest::newRow("import map late")
        << padding + QStringLiteral("<script type=\"importmap\">{}</script><body>x</body>");
    QTest::newRow("styles in the body") << QStringLiteral("<body><style>i{}</style>") + padding +
                                               QStringLiteral("<style>u{}</style><i>x</i></body>");
    QTest::newRow("unclosed style") << QStringLiteral("<style>a{}") + padding + QStringLiteral("<body>x</body>");
  }
  void aGrowingTextScansAsAFreshOne() {
    QFETCH(QString, html);
    std::optional<PageContent> before;
    // Growing by one unit cuts every tag at each possible place, also in the middle of its name,
    // where a scan that resumes from the last result could lose it.
    for (qsizetype n = 0; n <= html.size(); ++n) {
      const QString text = html.left(n);
      // The grown content is given the one before it to build on, and the fresh one has none; any
      // difference is a mistake in carrying over. At length 0 there is nothing before, so both
      // start alike.
      const PageContent grown(text, before ? &*before : nullptr), fresh(text);
      QCOMPARE(grown.text(), fresh.text());
      QCOMPARE(grown.needsFullPage(), fresh.needsFullPage());
      before = grown;
    }
    // Changes the first six units and keeps the rest, so what was learnt from the earlier text may
    // not be reused blindly. In the row that already begins with <body> the text stays the same,
    // which must work as well.
    const QString other = QStringLiteral("<body>") + html.mid(6);
    const PageContent changed(other, &*before);
    QCOMPARE(changed.text(), PageContent(other).text());
    QCOMPARE(changed.needsFullPage(), PageContent(other).needsFullPage());
  }

  // The text ends up inside a JavaScript literal in single quotes. A backslash and a single quote
  // must be escaped, while a double quote may stay. The pair \r\n becomes one \n, since a raw line
  // break would end the literal, and U+2028 is written as an escape because older JavaScript
  // treats it as a line break too.
  void updateContentScriptEscapes() {
    const QString text = QStringLiteral("a\\b 'q' \"d\"\r\nline\u2028end");
    QCOMPARE(WebPreviewCoordinator::updateContentScript(text),
             QStringLiteral("updateContent('a\\\\b \\'q\\' \"d\"\\nline\\u2028end');"));
  }
};

QTEST_MAIN(PreviewTextTest)
#include "tst_preview_text.moc"
