// The code block card: its four renderings, header texts, collapsing, line
// numbers, copying, the rolling view while streaming and the hand-off to the
// live preview; and the rolling and typewriter views on a manual clock.
#include "artifacts/card_widgets.h"
#include "artifacts/code_text_view.h"
#include "artifacts/diff_card_view.h"
#include "artifacts/rolling_code_view.h"
#include "artifacts/smart_code_block.h"
#include "preview/preview_window_controller.h"
#include "preview/web_preview_coordinator.h"
#include "support/fake_preview_surface.h"
#include "support/temp_home.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QToolButton>
#include <QtTest>

using namespace korvantis;
using Rendering = SmartCodeBlock::Rendering;

// Lets the enum travel in a QVariant, which the expected column of rendering_data and its QFETCH
// rely on. The macro has to stand outside every namespace.
Q_DECLARE_METATYPE(SmartCodeBlock::Rendering)

namespace {

// The patch inside names its file x, whatever the title, so a block that picks up this artifact
// for Main.swift can only have matched it by title.
TaskArtifact diffArtifact(const QString& title) {
  TaskArtifact a;
  a.id = QUuid::createUuid();
  a.kind = ArtifactKind::diff;
  a.title = title;
  a.content = QStringLiteral("--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n");
  return a;
}

// One line of each kind, so that the card's sign for removed, added and unchanged text can be
// checked in a single string.
PatchHighlight applied() {
  PatchHighlight h;
  h.diffLines = {{PatchHighlight::DiffLine::Kind::removed, QStringLiteral("old")},
                 {PatchHighlight::DiffLine::Kind::added, QStringLiteral("new")},
                 {PatchHighlight::DiffLine::Kind::context, QStringLiteral("same")}};
  h.appliedAt = QDateTime::currentDateTimeUtc();
  return h;
}

// Joined without a final newline: a trailing one would count as a further, empty line, and the
// limits of 5, 6, 99 and 100 lines would all shift by one.
QString numberedLines(int n) {
  QStringList lines;
  for (int i = 1; i <= n; ++i) lines << QStringLiteral("line %1").arg(i);
  return lines.join(QLatin1Char('\n'));
}

// Body and html are left open, so the page can still be streaming. At 82 characters it is just
// above the 80 that looksLikeHTML asks for; shortening it by three would stop the preview tests
// from seeing a page.
const QString kPage = QStringLiteral(
    "<!doctype html>\n<html><head><title>Demo page</title></head>\n<body><div>hello</div>");

}  // namespace

// Where time matters the tests hand in a ManualClock and advance it themselves, so nothing here
// waits for real timers. The preview controller is shared by the whole process, which is why init
// and cleanup reset it around every row.
class TestCodeBlock : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // A card painted in bands looks as painted in one pass, short or tall.
  void cardFramePaintsLikeOnePass_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("short") << QSize(300, 40);
    QTest::newRow("band edge") << QSize(200, 128);
    QTest::newRow("tall") << QSize(420, 777);
  }

  // Compares the widget's own painting, pixel for pixel, with a rounded rectangle filled and
  // stroked by one painter. A seam between bands, or an edge blended twice, would show as a
  // differing pixel.
  void cardFramePaintsLikeOnePass() {
    QFETCH(QSize, size);
    const QColor background = QColor::fromRgbF(0.082f, 0.086f, 0.118f);
    const QColor border = QColor::fromRgbF(0.388f, 0.4f, 0.945f, 0.2f);
    CardFrame frame(background, border, 10);
    frame.resize(size);
    QImage banded(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the rounded corners leave some untouched, so both
    // images must start from the same transparent fill.
    banded.fill(Qt::transparent);
    // Empty render flags leave out the window background and the children, which the default flags
    // would draw; only the frame's own paint event reaches the image.
    frame.render(&banded, QPoint(), QRegion(), QWidget::RenderFlags());
    QImage reference(size, QImage::Format_ARGB32_Premultiplied);
    reference.fill(Qt::transparent);
    {
      // The inner scope ends the painter before the image is compared.
      QPainter p(&reference);
      p.setRenderHint(QPainter::Antialiasing);
      QPainterPath path;
      // The half-pixel inset puts the 1 px stroke exactly on the outermost pixels: at width 300
      // the path runs from 0.5 to 299.5 and the stroke covers 0 to 300. Without it half the border
      // would fall outside.
      path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
      p.fillPath(path, background);
      p.setPen(QPen(border, 1));
      p.drawPath(path);
    }
    QCOMPARE(banded, reference);
  }

  // Qt Test calls this before every data row, not once per function. The reset comes first so that
  // the fake window attaches to a controller with nothing left from an earlier row.
  void init() {
    PreviewWindowController::shared().resetForTesting();
    window_ = std::make_unique<test::FakePreviewWindow>(PreviewWindowController::shared());
  }
  // Runs after a failed row too. The fake goes before the reset, the reverse of init, as it was
  // built on the controller.
  void cleanup() {
    window_.reset();
    PreviewWindowController::shared().resetForTesting();
  }

  // The rows walk down the order of precedence: a patch block beats everything, then a matching
  // diff beats an applied patch, and the plain card is what remains when neither is given.
  void rendering_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("withDiff");
    QTest::addColumn<bool>("withHighlight");
    QTest::addColumn<Rendering>("expected");
    const QString named = QStringLiteral("// Sources/App/Main.swift\nlet a = 1");
    QTest::newRow("patch tag wins over all") << "HTMLPatch" << named << true << true << Rendering::none;
    QTest::newRow("find marker wins over all")
        << "swiftpatch" << "// Main.swift\n<!--FIND-->" << true << true << Rendering::none;
    // The code names Sources/App/Main.swift while the artifact made in rendering() is titled
    // Main.swift, so only the last path component can match.
    QTest::newRow("diff by last path component") << "swift" << named << true << true
                                                 << Rendering::diffCard;
    QTest::newRow("applied patch") << "swift" << named << false << true << Rendering::changesApplied;
    QTest::newRow("plain code") << "swift" << named << false << false << Rendering::codeCard;
  }
  void rendering() {
    QFETCH(QString, lang);
    QFETCH(QString, code);
    QFETCH(bool, withDiff);
    QFETCH(bool, withHighlight);
    QFETCH(Rendering, expected);
    SmartCodeBlock::Inputs in;
    in.lang = lang;
    in.code = code;
    if (withDiff) in.artifacts = {diffArtifact(QStringLiteral("Main.swift"))};
    if (withHighlight) in.patchHighlight = applied();
    SmartCodeBlock block(in);
    QCOMPARE(block.rendering(), expected);
    // Checked in both directions: the diff card exists in its own rendering and must be null in
    // the others.
    QCOMPARE(block.diffCard() != nullptr, expected == Rendering::diffCard);
    // A block that renders nothing must take no room in the reply; either an empty size hint or a
    // zero maximum height is accepted.
    if (expected == Rendering::none) QCOMPARE(block.sizeHint().height() <= 0 || block.maximumHeight() == 0, true);
  }

  // The block starts without artifacts and so as a code card. setInputs has to choose the
  // rendering anew on the same object, since the diff may turn up after the code.
  void diffArrivingLaterSwapsTheCard() {
    SmartCodeBlock::Inputs in;
    in.lang = QStringLiteral("swift");
    in.code = QStringLiteral("// Main.swift\nlet a = 1");
    SmartCodeBlock block(in);
    QCOMPARE(block.rendering(), Rendering::codeCard);
    in.artifacts = {diffArtifact(QStringLiteral("Main.swift"))};
    block.setInputs(in);
    QCOMPARE(block.rendering(), Rendering::diffCard);
    QCOMPARE(block.diffCard()->model().artifact().title, QStringLiteral("Main.swift"));
  }

  void headerTexts_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("language");  // 0 ru, 1 en
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("copy");
    // The piece after the final newline counts as a line, so a, b and the empty rest make 3. An
    // empty tag falls back to the label "code".
    QTest::newRow("untagged, english") << "" << "a\nb\n" << 1 << "code" << "·  3 lines" << "Copy code";
    QTest::newRow("russian") << "Swift" << "x" << 0 << "Swift" << "·  1 строк" << "Скопировать код";
  }
  void headerTexts() {
    QFETCH(QString, lang);
    QFETCH(QString, code);
    QFETCH(int, language);
    QFETCH(QString, label);
    QFETCH(QString, count);
    QFETCH(QString, copy);
    SmartCodeBlock::Inputs in;
    in.lang = lang;
    in.code = code;
    in.appLang = language ? AppLanguage::en : AppLanguage::ru;
    SmartCodeBlock block(in);
    // The labels are found by object name. If one is renamed, findChild returns null and the test
    // crashes here instead of reporting a mismatch.
    QCOMPARE(block.findChild<QLabel*>(QStringLiteral("codeLanguage"))->text(), label);
    QCOMPARE(block.findChild<QLabel*>(QStringLiteral("codeLineCount"))->text(), count);
    QCOMPARE(block.copyButton()->accessibleName(), copy);
  }

  // A change of the language setting reaches blocks already built: the code
  // card's words and the diff card, made anew in the new language.
  void blocksFollowAChangeOfLanguage() {
    SmartCodeBlock::Inputs in;
    in.lang = QStringLiteral("swift");
    in.code = QStringLiteral("// Main.swift\nlet a = 1");
    SmartCodeBlock card(in);
    in.artifacts = {diffArtifact(QStringLiteral("Main.swift"))};
    SmartCodeBlock diff(in);
    // Kept only to compare addresses; the card behind it is replaced by the announcement below, so
    // it must not be dereferenced afterwards.
    const DiffCardView* before = diff.diffCard();
    AppLanguageNotifier::instance().announce(AppLanguage::en);
    QCOMPARE(card.findChild<QLabel*>(QStringLiteral("codeLineCount"))->text(), QStringLiteral("·  2 lines"));
    QCOMPARE(card.copyButton()->accessibleName(), QStringLiteral("Copy code"));
    QCOMPARE(diff.inputs().appLang, AppLanguage::en);
    QVERIFY(diff.diffCard() && diff.diffCard() != before);
    // The way back is checked as well, and it leaves Russian as the last language announced by the
    // shared notifier for the tests that follow.
    AppLanguageNotifier::instance().announce(AppLanguage::ru);
    QCOMPARE(card.findChild<QLabel*>(QStringLiteral("codeLineCount"))->text(), QStringLiteral("·  2 строк"));
  }

  void collapsedAndExpanded_data() {
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("shownCollapsed");
    QTest::addColumn<int>("numberWidthExpanded");
    QTest::newRow("five lines show whole") << 5 << 5 << 28;
    // Collapsed, a block shows five lines and then a line holding only an ellipsis. Six lines of
    // code therefore still give six numbered rows, the sixth being the ellipsis, and 99 lines give
    // six too.
    QTest::newRow("six lines end in an ellipsis line") << 6 << 6 << 28;
    QTest::newRow("99 lines") << 99 << 6 << 28;
    // The number column widens with the digits of the last line number: 28 holds two digits, and
    // 100 is the first count that needs 36.
    QTest::newRow("100 lines") << 100 << 6 << 36;
  }
  void collapsedAndExpanded() {
    QFETCH(int, lines);
    QFETCH(int, shownCollapsed);
    QFETCH(int, numberWidthExpanded);
    SmartCodeBlock::Inputs in;
    in.lang = QStringLiteral("txt");
    in.code = numberedLines(lines);
    SmartCodeBlock block(in);
    block.resize(600, 400);
    block.show();
    QVERIFY(!block.isExpanded());
    QCOMPARE(block.numberedView()->numbers()->lineCount(), shownCollapsed);
    const QString shown = block.numberedView()->text()->code();
    QCOMPARE(shown.endsWith(QStringLiteral("\n…")), lines > 5);
    // While collapsed the header previews the first line followed by an ellipsis; expanding must
    // take it away, as the last check of this test asks.
    QVERIFY(block.headerText().contains(QStringLiteral("line 1…")));
    QTest::mouseClick(block.header(), Qt::LeftButton, {}, QPoint(200, 10));
    QVERIFY(block.isExpanded());
    QCOMPARE(block.numberedView()->numbers()->lineCount(), lines);
    QCOMPARE(block.numberedView()->numbers()->numberWidth(), numberWidthExpanded);
    QCOMPARE(block.numberedView()->text()->code(), in.code);
    QVERIFY(!block.headerText().contains(QStringLiteral("…")));
  }

  void copyPutsTheWholeCodeOnTheClipboard() {
    SmartCodeBlock::Inputs in;
    // Thirty lines are far beyond the five shown collapsed, so copying the visible text instead of
    // the input would fail.
    in.code = numberedLines(30);
    SmartCodeBlock block(in);
    // A known text first, so that a click that copies nothing cannot pass on what the clipboard
    // already held.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    block.copyButton()->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), in.code);
  }

  void changesAppliedCardCopiesTheCode() {
    SmartCodeBlock::Inputs in;
    in.code = QStringLiteral("let a = 2");
    in.appLang = AppLanguage::en;
    in.patchHighlight = applied();
    SmartCodeBlock block(in);
    QCOMPARE(block.findChild<QLabel*>(QStringLiteral("changesTitle"))->text(),
             QStringLiteral("Changes applied"));
    const QString lines = block.findChild<QWidget*>(QStringLiteral("patchLines"))
                              ->property("plainText").toString();
    // Each row is a space, the sign, two spaces and the text. The removed sign is U+2212, not the
    // ASCII hyphen, and an unchanged line has a space for its sign, hence four spaces before
    // "same".
    QCOMPARE(lines, QString(QStringLiteral(" ")) + QChar(0x2212) + QStringLiteral("  old\n +  new\n    same"));
    block.copyButton()->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), in.code);
  }

  // While streaming and collapsed the card rolls the last lines, and the
  // rolling view (with its typing state) survives every chunk.
  void streamingRollsAndKeepsItsView() {
    // Declared before the block so that it is destroyed after it; the views inside keep using the
    // clock they were given.
    ManualClock clock;
    SmartCodeBlock::Inputs in;
    in.lang = QStringLiteral("swift");
    in.code = QStringLiteral("let a = 1\nlet b");
    in.isStreaming = true;
    SmartCodeBlock block(in, clock);
    block.show();
    RollingCodeView* rolling = block.rollingView();
    QVERIFY(rolling);
    QCOMPARE(block.currentBody(), rolling);
    in.code += QStringLiteral(" = 2\nlet c");
    block.setInputs(in);
    // The same pointer, not just an equal view: a rebuilt one would start typing again with every
    // chunk.
    QCOMPARE(block.rollingView(), rolling);
    // Only the unfinished last line is typed. After the chunk the code reads let a = 1, let b = 2,
    // let c, and the first two lines are already settled.
    QCOMPARE(rolling->typewriter()->fullText(), QStringLiteral("let c"));
    in.isStreaming = false;
    block.setInputs(in);
    QCOMPARE(block.currentBody(), block.numberedView());
  }

  void looksLikeHTML_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    // The opening tag has 6 characters, so 73 more make 79 and 74 make 80, the two sides of the
    // limit. The svg rows work alike: 5 + 100 = 105 is too short, 5 + 115 = 120 is enough.
    QTest::newRow("79 characters") << QStringLiteral("<html>") + QString(73, QLatin1Char('x')) << false;
    QTest::newRow("80 characters") << QStringLiteral("<html>") + QString(74, QLatin1Char('x')) << true;
    QTest::newRow("svg needs 120") << QStringLiteral("<svg>") + QString(100, QLatin1Char('x')) << false;
    QTest::newRow("svg of 120") << QStringLiteral("<svg>") + QString(115, QLatin1Char('x')) << true;
    QTest::newRow("three openers") << QStringLiteral("<div><span><a href=x>") + QString(70, QLatin1Char('x'))
                                   << true;
    // As long as the row before, 11 + 80 against 21 + 70, both 91 characters, so only the number
    // of opening tags decides.
    QTest::newRow("two openers") << QStringLiteral("<div><span>") + QString(80, QLatin1Char('x')) << false;
  }
  void looksLikeHTML() {
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(PreviewWindowController::looksLikeHTML(text), expected);
  }

  void streamingPageDrivesThePreview() {
    ManualClock clock;
    PreviewWindowController& preview = PreviewWindowController::shared();
    // Set before the block exists, so that the controller's refresh delay runs on the same clock
    // as the block.
    preview.setClock(clock);
    SmartCodeBlock::Inputs in;
    in.lang = QStringLiteral("html");
    in.code = QStringLiteral("<!doc");
    in.isStreaming = true;
    SmartCodeBlock block(in, clock);
    QVERIFY(!preview.isWindowVisible());
    in.code = kPage;  // looks like a page, not closed yet: the window opens empty
    block.setInputs(in);
    QVERIFY(preview.isWindowVisible());
    QVERIFY(preview.lastHTML().isEmpty());
    window_->finishLoad();  // the shell page shows the empty text
    // The scripts run so far are the baseline; from here on, a longer list means that the page was
    // refreshed.
    const QStringList shown = window_->page()->scripts;
    in.code = kPage + QStringLiteral("</body></html>");
    block.setInputs(in);
    // The controller takes the new text at once, while the page itself is refreshed only after the
    // delay, so the script list must not have grown yet.
    QCOMPARE(preview.lastHTML(), in.code);
    QCOMPARE(window_->page()->scripts, shown);
    in.code += QStringLiteral("\n");
    block.setInputs(in);
    clock.advance(99);
    QCOMPARE(window_->page()->scripts, shown);
    // The delay is 100 ms. Both changes came at the same clock time, and together they yield a
    // single script, which carries the later text.
    clock.advance(1);  // one refresh for the burst
    QCOMPARE(window_->page()->scripts, shown + QStringList{WebPreviewCoordinator::updateContentScript(in.code)});
    // The window opened for the unfinished page is used throughout; the later text must not make a
    // second one.
    QCOMPARE(window_->made.size(), 1);
    QCOMPARE(window_->made.last().title, QStringLiteral("Korvantis — Live Preview"));
  }

  void previewButtonBringsBackTheLastPage() {
    PreviewWindowController& preview = PreviewWindowController::shared();
    SmartCodeBlock::Inputs in;
    in.code = kPage;
    SmartCodeBlock block(in);
    // The block was never shown, so isVisible would be false for its button whatever its state;
    // isVisibleTo asks whether it would show along with the block. No language tag is set, so the
    // content alone earns the button.
    QVERIFY(block.previewButton()->isVisibleTo(&block));
    block.previewButton()->click();
    QCOMPARE(preview.lastHTML(), kPage);
    const QString other = kPage + QStringLiteral("<p>other</p>");
    // The braces fill Inputs by position; reordering its fields would change what this means.
    SmartCodeBlock second({QStringLiteral("html"), other, {}, AppLanguage::en, false, {}});
    QCOMPARE(second.previewButton()->accessibleName(), QStringLiteral("Show preview"));
    second.previewButton()->click();
    // With a page already held by the controller, the button brings that one back and does not
    // load its own block's page.
    QCOMPARE(preview.lastHTML(), kPage);
    // Tagged html, but its 13 characters are too few to look like a page, so the tag alone gives
    // no button.
    SmartCodeBlock shortPage({QStringLiteral("html"), QStringLiteral("<html></html>"), {}, AppLanguage::ru, false, {}});
    QVERIFY(!shortPage.previewButton()->isVisibleTo(&shortPage));
  }

  void splitLines_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("settled");
    QTest::addColumn<QString>("last");
    QTest::newRow("six lines") << "1\n2\n3\n4\n5\n6" << "2\n3\n4\n5" << "6";
    QTest::newRow("trailing newline") << "1\n2\n3\n4\n5\n" << "2\n3\n4\n5" << "";
    QTest::newRow("one line") << "only" << "" << "only";
    QTest::newRow("empty") << "" << "" << "";
  }
  void splitLines() {
    QFETCH(QString, code);
    QFETCH(QString, settled);
    QFETCH(QString, last);
    const auto [s, l] = RollingCodeView::splitLines(code);
    QCOMPARE(s, settled);
    QCOMPARE(l, last);
  }

  void typewriterTypesOnTheClock() {
    ManualClock clock;
    TypewriterLineView view(clock);
    // The emoji is two UTF-16 units but is revealed as one character, so the text counts 9;
    // revealing by unit would show half of it for a step.
    view.setFullText(QStringLiteral("let 😀 = 1"), QStringLiteral("swift"));
    view.show();  // appearing types from the beginning
    QCOMPARE(view.revealedCount(), 1);
    // One character on appearing plus four steps of 12 ms makes five: l, e, t, the space and the
    // emoji.
    clock.advance(12 * 4);
    QCOMPARE(view.shownText(), QStringLiteral("let 😀"));
    clock.advance(12 * 20);
    QCOMPARE(view.shownText(), QStringLiteral("let 😀 = 1"));
    QCOMPARE(view.runningTasks(), 0);
    // A continuation types only what is new.
    view.setFullText(QStringLiteral("let 😀 = 12"), QStringLiteral("swift"));
    // A new task reveals its first character at once, so the 9 already shown become 10 with no
    // time passing.
    QCOMPARE(view.revealedCount(), 10);
    QCOMPARE(view.shownText(), QStringLiteral("let 😀 = 12"));
    // A new line is shown whole at once, and its growth is typed.
    view.setFullText(QStringLiteral("print(x)"), QStringLiteral("swift"));
    QCOMPARE(view.shownText(), QStringLiteral("print(x)"));
    view.setFullText(QStringLiteral("print(x)  // z"), QStringLiteral("swift"));
    // The 8 characters shown whole stay, and the growth adds its first at once.
    QCOMPARE(view.revealedCount(), 9);
    clock.advance(12 * 10);
    QCOMPARE(view.shownText(), QStringLiteral("print(x)  // z"));
    // Shown again, it types from the start.
    view.hide();
    view.show();
    QCOMPARE(view.revealedCount(), 1);
  }

  void typewriterSpeedByLength_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("afterFirstStep");  // count after one step of 2 ms
    // Appearing already shows one character. At 500 the next is due after 12 ms, so 2 ms change
    // nothing; at 501 the first short step has brought the second.
    QTest::newRow("500 types at 12 ms") << 500 << 1;
    QTest::newRow("501 types at 2 ms") << 501 << 2;
    QTest::newRow("1001 shows at once") << 1001 << 1001;
  }
  void typewriterSpeedByLength() {
    QFETCH(int, length);
    QFETCH(int, afterFirstStep);
    ManualClock clock;
    TypewriterLineView view(clock);
    view.setFullText(QString(length, QLatin1Char('a')), QString());
    view.show();
    clock.advance(2);
    QCOMPARE(view.revealedCount(), afterFirstStep);
  }

  // The typed line is drawn at most once a frame, however short the steps,
  // each time by appending what was typed since (not writing it anew), and
  // on each frame it shows the count the clock has reached.
  void typingDrawsOnceAFrameByAppending_data() {
    QTest::addColumn<int>("length");
    QTest::newRow("steps of 2 ms") << 501;
    QTest::newRow("steps of 12 ms") << 500;
  }
  void typingDrawsOnceAFrameByAppending() {
    QFETCH(int, length);
    ManualClock clock;
    TypewriterLineView view(clock);
    auto* text = view.findChild<CodeTextView*>(QStringLiteral("typewriterText"));
    QVERIFY(text);
    view.setFullText(QString(length, QLatin1Char('a')), QStringLiteral("swift"));
    view.show();
    int edits = 0, rewrites = 0;
    // Connected after the text is set and shown, so that the initial writing is not counted.
    // Appending removes nothing; any removed characters mean that the line was written anew.
    connect(text->document(), &QTextDocument::contentsChange, &view, [&](int, int removed, int) {
      ++edits;
      if (removed > 0) ++rewrites;
    });
    constexpr int kFrames = 10;
    for (int frame = 0; frame < kFrames; ++frame) {
      clock.advance(TypewriterLineView::kFrameMs);
      QCOMPARE(text->code(), view.shownText());
    }
    // The 1 is the character shown on appearing. Multiplying before dividing rounds once over the
    // whole run, as steps that do not fit a frame carry over into the next.
    QCOMPARE(view.revealedCount(), 1 + kFrames * int(TypewriterLineView::kFrameMs) / TypewriterLineView::stepMs(length));
    QVERIFY2(edits <= kFrames, qPrintable(QString::number(edits)));
    QCOMPARE(rewrites, 0);
  }

  // Chunks that arrive faster than the typing add tasks that all count up,
  // so the typing speeds up.
  void fastChunksSpeedTheTypingUp() {
    ManualClock clock;
    TypewriterLineView view(clock);
    view.setFullText(QStringLiteral("ab"), QString());
    view.show();
    view.setFullText(QStringLiteral("abcdefgh"), QString());
    view.setFullText(QStringLiteral("abcdefghijkl"), QString());
    // One task from appearing and one for each of the two extensions; none has finished, as the
    // clock has not moved.
    QCOMPARE(view.runningTasks(), 3);
    clock.advance(12);
    // Three tasks add one character each in a single step, so the one shown at the start becomes
    // at least 1 + 3 = 4.
    QVERIFY(view.revealedCount() >= 4);
    clock.advance(12 * 20);
    // Counting together, the tasks must still stop at the end of the text, and all of them must
    // finish.
    QCOMPARE(view.revealedCount(), 12);
    QCOMPARE(view.runningTasks(), 0);
  }

 private:
  std::unique_ptr<test::FakePreviewWindow> window_;
};

// Widgets and the clipboard need a full application object, which the guiless variant of this
// macro does not create.
QTEST_MAIN(TestCodeBlock)
#include "tst_code_block.moc"
