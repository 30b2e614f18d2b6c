// The chat's message views and the rules the chat and output tabs follow:
// paging, search counts, the retry target, bubble actions, attachment
// images, the export picker and its progress window, and the welcome
// screens.
#include "artifacts/live_output_segments.h"
#include "artifacts/markdown_text_view.h"
#include "artifacts/reply_export_job.h"
#include "artifacts/smart_code_block.h"
#include "base/clock.h"
#include "base/frame_step.h"
#include "housekeeping/output_line_joining.h"
#include "support/event_counter.h"
#include "support/held_pool.h"
#include "support/paint_recorder.h"
#include "ui/chat/attachment_image.h"
#include "ui/chat/chat_list_logic.h"
#include "ui/chat/export_picker_sheet.h"
#include "ui/chat/message_attachments_view.h"
#include "ui/chat/message_bubble.h"
#include "ui/chat/output_logic.h"
#include "ui/chat/card_feed.h"
#include "ui/chat/output_welcome_view.h"
#include "ui/chat/reply_export_progress.h"
#include "ui/chat/welcome_card.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdlib>

using namespace korvantis;
using korvantis::test::EventCounter;

namespace {

// Tests the chat's rules and small widgets one at a time, without a whole chat window. Paging,
// search counts, retry targets and output tails are plain functions or values, fed with hand-made
// messages and tasks from the helpers here. The widgets are built directly and driven through
// their own press and query methods. Where time matters a ManualClock is passed in, so feedback,
// dots and delayed exports move only when the test advances it. The export progress test instead
// works with a real job and waits for it through the event loop.
ChatMessage message(MessageRole role, const QString& text, const QString& author = QStringLiteral("Claude")) {
  ChatMessage m;
  m.id = QUuid::createUuid();
  m.role = role;
  m.author = author;
  m.text = text;
  m.timestamp = QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);
  return m;
}

// Even places are user messages and odd ones replies, and each text carries its index, so an
// expected index can be read off the text.
QList<ChatMessage> conversation(int count) {
  QList<ChatMessage> all;
  for (int i = 0; i < count; ++i)
    all << message(i % 2 ? MessageRole::assistant : MessageRole::user, QStringLiteral("message %1").arg(i));
  return all;
}

// Encodes the picture in memory. The buffer must be open for writing before save() is called, and
// the bytes can be compared later because the same array is also written to the files.
QByteArray pngBytes(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// The output doubles as the task's text, so an empty output gives a task with neither.
TaskItem task(TaskState state, const QString& output) {
  TaskItem t;
  t.id = QUuid::createUuid();
  t.state = state;
  t.outputPreview = output;
  t.text = output;
  return t;
}

}  // namespace

class ChatViewsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // 120 messages: 50, then 100 with the button, then all without it; a new
  // message collapses the window unless a send runs.
  void paging() {
    const QList<ChatMessage> all = conversation(120);
    ChatPaging paging;
    QList<int> shown = paging.visibleIndices(all, QString());
    QCOMPARE(shown.size(), 50);
    // The window holds the newest messages: 120 less 50 leaves index 70 as the first one shown.
    QCOMPARE(shown.first(), 70);
    QVERIFY(paging.showsLoadMore(120, QString()));
    paging.loadMore();
    QCOMPARE(paging.visibleIndices(all, QString()).size(), 100);
    QVERIFY(paging.showsLoadMore(120, QString()));
    // While a search text is set the button stays away, although 20 messages still lie outside the
    // window.
    QVERIFY(!paging.showsLoadMore(120, QStringLiteral("x")));
    // A message that arrives during a send keeps the 100 places, so the list does not jump under
    // the reader.
    paging.countChanged(120, 121, /*isSending=*/true);
    QCOMPARE(paging.displayedCount(), 100);
    // A shrinking conversation does not collapse the window, even with no send running.
    paging.countChanged(121, 120, false);
    QCOMPARE(paging.displayedCount(), 100);
    paging.countChanged(120, 121, false);
    QCOMPARE(paging.displayedCount(), 50);
    // From the collapsed 50, two more loads reach past the end; the list then holds the 120
    // messages there are and no index beyond them.
    paging.loadMore();
    paging.loadMore();
    QCOMPARE(paging.visibleIndices(all, QString()).size(), 120);
    QVERIFY(!paging.showsLoadMore(120, QString()));
    // The boundary: exactly 50 messages fill a fresh window, so there is nothing more to load.
    QVERIFY(!ChatPaging().showsLoadMore(50, QString()));
  }

  // The count covers the whole conversation, the list only the window.
  void searchCountsWholeConversation() {
    QList<ChatMessage> all = conversation(120);
    all[3].text = QStringLiteral("the Needle is here");
    all[40].text = QStringLiteral("needle again");
    all[110].text = QStringLiteral("NEEDLE");
    ChatPaging paging;
    // The window covers indices 70 to 119, so the hits at 3 and 40 are left out of the list but
    // still counted in the next check.
    QCOMPARE(paging.visibleIndices(all, QStringLiteral("needle")), QList<int>{110});
    QCOMPARE(chatMatchCount(all, QStringLiteral("needle")), 3);
    QCOMPARE(chatMatchCount(all, QStringLiteral("nothing")), 0);
    // An empty query counts nothing, rather than matching every message.
    QCOMPARE(chatMatchCount(all, QString()), 0);
    // Blanks are a real query: two spaces are searched as typed and not trimmed down to an empty
    // text.
    all[100].text = QStringLiteral("two  spaces");
    QCOMPARE(chatMatchCount(all, QStringLiteral("  ")), 1);
    QCOMPARE(paging.visibleIndices(all, QStringLiteral("  ")), QList<int>{100});
  }

  // Retry on a failed reply offers the request before that reply, not the
  // newest user message.
  void retryTarget() {
    QList<ChatMessage> all{message(MessageRole::user, QStringLiteral("first")),
                           message(MessageRole::assistant, QStringLiteral("failed")),
                           message(MessageRole::system, QStringLiteral("note")),
                           message(MessageRole::user, QStringLiteral("second")),
                           message(MessageRole::assistant, QStringLiteral("ok"))};
    // Searching backwards from index 1 finds "first", although "second" is the newer user message.
    QCOMPARE(retryTextForError(all, 1), std::optional<QString>(QStringLiteral("first")));
    QCOMPARE(retryTextForError(all, 4), std::optional<QString>(QStringLiteral("second")));
    // Nothing stands before the first message, so there is nothing to retry, even though that
    // message is the user's own.
    QCOMPARE(retryTextForError(all, 0), std::nullopt);
    QCOMPARE(retryTextForError({message(MessageRole::assistant, QStringLiteral("x"))}, 0), std::nullopt);
    // An index past the end of the five messages gives no text instead of reading outside the
    // list.
    QCOMPARE(retryTextForError(all, 9), std::nullopt);
  }

  void bubbleIdentityAndSymbols() {
    ChatMessage m = message(MessageRole::assistant, QStringLiteral("x"));
    // Set by hand so that the expected text is known: upper case, without braces, with the version
    // behind it. The version is part of the identity, so another version of the same message gets
    // another identifier.
    m.id = QUuid(QStringLiteral("{0a1b2c3d-0000-4000-8000-00000000abcd}"));
    m.version = 3;
    QCOMPARE(bubbleIdentifier(m), QStringLiteral("0A1B2C3D-0000-4000-8000-00000000ABCD-3"));
    QCOMPARE(authorSymbol(QStringLiteral("Gemini"), MessageRole::assistant), QStringLiteral("sparkles"));
    QCOMPARE(authorSymbol(QStringLiteral("claude"), MessageRole::assistant), QStringLiteral("gear"));
    QCOMPARE(authorSymbol(QStringLiteral("me"), MessageRole::user), QStringLiteral("person.fill"));
  }

  void bubbleActions_data() {
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("withExport");
    QTest::addColumn<bool>("isError");
    QTest::addColumn<QStringList>("hover");
    QTest::addColumn<QStringList>("menu");
    QTest::addColumn<bool>("errorRow");
    QTest::newRow("user") << int(MessageRole::user) << false << false << QStringList{"copy"}
                          << QStringList{"Copy text", "Reuse as task"} << false;
    QTest::newRow("system") << int(MessageRole::system) << false << false << QStringList{"copy"}
                            << QStringList{"Copy text"} << false;
    QTest::newRow("assistant") << int(MessageRole::assistant) << true << false
                               << QStringList{"copy", "export", "thumbsUp", "thumbsDown"}
                               << QStringList{"Copy text", "Export…"} << false;
    QTest::newRow("assistant without export") << int(MessageRole::assistant) << false << false
                                              << QStringList{"copy", "thumbsUp", "thumbsDown"}
                                              << QStringList{"Copy text"} << false;
    // A failed reply keeps the hover and menu entries of a good one; the error row comes on top of
    // them.
    QTest::newRow("failed reply") << int(MessageRole::assistant) << true << true
                                  << QStringList{"copy", "export", "thumbsUp", "thumbsDown"}
                                  << QStringList{"Copy text", "Export…"} << true;
  }
  void bubbleActions() {
    QFETCH(int, role);
    QFETCH(bool, withExport);
    QFETCH(bool, isError);
    QFETCH(QStringList, hover);
    QFETCH(QStringList, menu);
    QFETCH(bool, errorRow);
    ChatMessage m = message(MessageRole(role), QStringLiteral("**hello**"));
    m.isError = isError;
    MessageBubbleActions actions;
    int retried = 0;
    QList<MessageReaction> reactions;
    // The handler does nothing because its presence alone matters: it brings in both the hover
    // entry and the menu entry for export.
    if (withExport) actions.onExport = [] {};
    // Set for replies alone, matching the rows in which the two thumbs are expected.
    if (m.role == MessageRole::assistant) actions.onReaction = [&](MessageReaction r) { reactions << r; };
    if (isError) actions.onRetryError = [&] { ++retried; };
    // The bubble is built on this clock, so the clock is declared first and destroyed last.
    ManualClock clock;
    MessageBubble bubble(m, actions, AppLanguage::en, std::nullopt, clock);
    QCOMPARE(bubble.hoverActionNames(), hover);
    QCOMPARE(bubble.contextMenuTexts(), menu);
    QCOMPARE(bubble.hasErrorRow(), errorRow);
    if (errorRow) {
      bubble.pressRetryError();
      QCOMPARE(retried, 1);
    }
    if (m.role == MessageRole::assistant) {
      bubble.pressReaction(MessageReaction::thumbsDown);
      // Compared as a list, so a press that reported twice would fail as well.
      QCOMPARE(reactions, QList<MessageReaction>{MessageReaction::thumbsDown});
    }
  }

  // A reply is shown as rendered text: prose without its markers and code
  // as a card, which keeps its widget while the streamed reply grows.
  void bubbleRendersTheReply() {
    ManualClock clock;
    // The fence has no end yet, and the unfinished block must already count as one card.
    ChatMessage m = message(MessageRole::assistant, QStringLiteral("Some **bold** text\n```python\nprint(1)\n"));
    MessageBubble bubble(m, {}, AppLanguage::en, std::nullopt, clock);
    auto* text = bubble.findChild<MarkdownTextView*>();
    QVERIFY(text);
    QVERIFY(text->proseText().contains(QStringLiteral("Some bold text")));
    QCOMPARE(text->codeBlocks().size(), 1);
    // Kept as a pointer: the check after the update compares addresses, so a card rebuilt with the
    // same code would fail. Rebuilding would lose whatever state the widget holds each time the
    // reply grows.
    SmartCodeBlock* card = text->codeBlocks().first();
    // The new text closes the fence and adds prose behind it, so one update both finishes the card
    // and extends the prose.
    m.text += QStringLiteral("print(2)\n```\nDone.");
    bubble.update(m, {}, AppLanguage::en, std::nullopt);
    QCOMPARE(text->codeBlocks(), QList<SmartCodeBlock*>{card});
    // The newline before the closing fence does not belong to the code.
    QCOMPARE(card->inputs().code, QStringLiteral("print(1)\nprint(2)"));
    QVERIFY(text->proseText().contains(QStringLiteral("Done.")));
    QVERIFY(!text->proseText().contains(QStringLiteral("```")));
  }

  // A tall bubble's shape is painted as the round shape drawn whole would
  // be, in parts that each stay under the hundred rows from which the raster
  // engine splits a fill over its thread pool (and waits for it): a growing
  // reply's bubble is painted again at every frame step.
  void bubbleShapeIsPaintedInBands_data() {
    QTest::addColumn<MessageRole>("role");
    QTest::newRow("user") << MessageRole::user;
    QTest::newRow("assistant") << MessageRole::assistant;
    QTest::newRow("system") << MessageRole::system;
  }
  void bubbleShapeIsPaintedInBands() {
    QFETCH(MessageRole, role);
    ManualClock clock;
    QString text;
    for (int line = 0; line < 40; ++line) text += QStringLiteral("Line %1 of a long reply\n\n").arg(line);
    MessageBubble bubble(message(role, text), {}, AppLanguage::en, std::nullopt, clock);
    // Given its full wanted height, so the bubble is as tall as its forty paragraphs make it.
    bubble.resize(640, bubble.sizeHint().height());
    bubble.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bubble));
    const QRect box = bubble.bubbleRect();
    // Makes sure the test means something: a box over 400 rows cannot be filled by one part of
    // fewer than 96, while a low bubble would pass without being split.
    QVERIFY2(box.height() > 400, qPrintable(QString::number(box.height())));

    test::PaintRecorder recorder(bubble.size());
    // The empty flags leave out child widgets and the window background, so the recorder sees just
    // what the bubble paints itself.
    bubble.render(&recorder, QPoint(), QRegion(), {});
    // Without this the loop below would pass on an empty recording.
    QVERIFY(!recorder.calls().isEmpty());
    for (const auto& [what, rect] : recorder.calls())
      QVERIFY2(rect.height() < 96, qPrintable(QStringLiteral("%1 of %2 rows").arg(what).arg(rect.height())));

    // Pixel for pixel (within rounding) the shape drawn whole.
    QImage painted(bubble.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. Both images start out transparent, so places that
    // neither drawing touches compare as equal.
    painted.fill(Qt::transparent);
    bubble.render(&painted, QPoint(), QRegion(), {});
    QImage whole(bubble.size(), QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::transparent);
    {
      // The painter lives in a block of its own, so it has finished with the image before the
      // pixels are read.
      QPainter p(&whole);
      p.setRenderHint(QPainter::Antialiasing);
      // Half a pixel inwards centres the one-pixel outline on whole pixels: a box from 0 to 100
      // becomes 0.5 to 99.5, and its line covers the first and the last pixel row.
      const QRectF r = QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5);
      // Brush and outline come from the bubble's own functions, so a change of colours reaches
      // both pictures and the comparison stays about the shape. The corner radius of 14 below is
      // written out here and has to follow the bubble's.
      p.setBrush(MessageBubble::shapeBrush(role, r));
      const QColor outline = MessageBubble::outlineColour(role);
      // A fully transparent outline means no pen at all.
      p.setPen(outline.alpha() > 0 ? QPen(outline, 1) : QPen(Qt::NoPen));
      p.drawRoundedRect(r, 14, 14);
    }
    int worst = 0;
    QPoint at;
    for (int y = 0; y < whole.height(); ++y)
      for (int x = 0; x < whole.width(); ++x) {
        const QRgb a = painted.pixel(x, y), b = whole.pixel(x, y);
        // The largest difference among the four channels counts: 1, 0, 2 and 0 give 2, which still
        // passes; a single 3 would not.
        const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
        // The strict comparison keeps the first of several equally bad pixels, in reading order,
        // for the failure message.
        if (d > worst) worst = d, at = QPoint(x, y);
      }
    QVERIFY2(worst <= 2, qPrintable(QStringLiteral("%1 off at %2,%3").arg(worst).arg(at.x()).arg(at.y())));
  }

  // Copy feedback reverts 1.5 s after the press that set it, also when a
  // second press follows a second later.
  void copyFeedback() {
    ManualClock clock;
    ChatMessage m = message(MessageRole::assistant, QStringLiteral("reply text"));
    MessageBubble bubble(m, {}, AppLanguage::ru, std::nullopt, clock);
    bubble.pressCopy();
    // Goes through the application's clipboard, so what was there before is replaced.
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("reply text"));
    QVERIFY(bubble.justCopied());
    clock.advance(1000);
    bubble.pressCopy();
    // The clock now stands at 1500 ms, the end of the first press's time. The feedback is gone
    // although the second press is just 500 ms old, so a repeated press does not prolong it.
    clock.advance(500);
    QVERIFY(!bubble.justCopied());
    // The bubble was given no export handler, which leaves copying as the one menu entry.
    QCOMPARE(bubble.contextMenuTexts(), QStringList{QStringLiteral("Копировать текст")});
  }

  // Images come from memory or from regular files inside the attachments
  // folder, within the size limit; anything else shows nothing.
  void attachmentImages() {
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/attachments");
    QDir().mkpath(folder);
    const QByteArray png = pngBytes(QSize(900, 300));
    QFile inside(folder + QStringLiteral("/a.png"));
    QVERIFY(inside.open(QIODevice::WriteOnly));
    inside.write(png);
    inside.close();
    QFile outside(dir.path() + QStringLiteral("/b.png"));
    // A valid picture with the same bytes, so its refusal below can come from its place alone.
    QVERIFY(outside.open(QIODevice::WriteOnly));
    outside.write(png);
    outside.close();
    // The link lies inside the folder but leads out of it, so the check has to look at the target
    // and not at the path as written.
    QFile::link(outside.fileName(), folder + QStringLiteral("/link.png"));

    AttachedFile file;
    file.name = QStringLiteral("a.png");
    file.imagePath = inside.fileName();
    std::optional<AttachmentImage> image = loadAttachmentImage(file, folder);
    QVERIFY(image);
    // The stored bytes are handed on unchanged, not encoded again from the decoded picture.
    QCOMPARE(image->bytes, png);
    QCOMPARE(image->mimeType, QStringLiteral("image/png"));
    QCOMPARE(image->image.size(), QSize(900, 300));

    file.imagePath = outside.fileName();
    QVERIFY(!loadAttachmentImage(file, folder));
    file.imagePath = folder + QStringLiteral("/link.png");
    QVERIFY(!loadAttachmentImage(file, folder));
    // This path begins with the folder's own path and still leads out of it; comparing the
    // beginnings of the two texts would let it through.
    file.imagePath = folder + QStringLiteral("/../b.png");
    QVERIFY(!loadAttachmentImage(file, folder));
    file.imagePath = folder + QStringLiteral("/gone.png");
    QVERIFY(!loadAttachmentImage(file, folder));
    // The folder itself exists and is in the right place but is not a regular file.
    file.imagePath = folder;
    QVERIFY(!loadAttachmentImage(file, folder));
    AttachedFile text;
    text.name = QStringLiteral("notes.txt");
    text.content = QStringLiteral("hi");
    QVERIFY(!loadAttachmentImage(text, folder));
    AttachedFile broken;
    // Present but not decodable data is refused too, so having bytes is not enough.
    broken.imageData = QByteArray("not an image");
    QVERIFY(!loadAttachmentImage(broken, folder));
    // Has neither name nor path: an image held in memory needs no file and passes without the
    // folder check.
    AttachedFile memory;
    memory.imageData = png;
    QVERIFY(loadAttachmentImage(memory, folder));

    // A strip of one readable image among a broken one and a text file; the
    // thumbnail fits 300 × 200.
    MessageAttachmentsView strip({broken, memory, text});
    // Attachments that give no image are left out without spoiling the strip: three go in, one
    // thumbnail comes out.
    QCOMPARE(strip.thumbnailCount(), 1);
    MessageAttachmentsView none({text});
    QCOMPARE(none.thumbnailCount(), 0);
    QVERIFY(none.isHidden());

    // The bytes go to the clipboard under their own image type, and the next line expects them
    // back byte for byte.
    MessageAttachmentsView::copyImage(png, QStringLiteral("image/png"));
    QCOMPARE(QApplication::clipboard()->mimeData()->data(QStringLiteral("image/png")), png);
  }

  void typingBubble() {
    ManualClock clock;
    TypingBubble bubble(clock);
    // Without an agent the text is still shown, while the name stays empty.
    bubble.setAgent(std::nullopt, AppLanguage::en);
    QCOMPARE(bubble.typingText(), QStringLiteral("typing"));
    QCOMPARE(bubble.agentName(), QString());
    LocalAgent agent = LocalAgent::builtInAgents().first();
    bubble.setAgent(agent, AppLanguage::ru);
    QCOMPARE(bubble.typingText(), QStringLiteral("печатает"));
    QCOMPARE(bubble.agentName(), agent.name);

    // The chat asks again at every progress step of a running task: the same
    // agent in the same language restyles nothing; another agent does.
    bubble.show();
    // Shown and exposed before counting begins, so the style events of the first showing are not
    // counted.
    QVERIFY(QTest::qWaitForWindowExposed(&bubble));
    int restyled = 0;
    EventCounter counter(QEvent::StyleChange, &restyled);
    // Watching the labels themselves catches a restyle that would end in the same look.
    for (QLabel* label : bubble.findChildren<QLabel*>()) counter.watch(label);
    bubble.setAgent(agent, AppLanguage::ru);
    QCOMPARE(restyled, 0);
    // Proves that the counter works: had it missed style changes altogether, the zero above would
    // mean nothing.
    bubble.setAgent(LocalAgent::builtInAgents().at(1), AppLanguage::ru);
    QVERIFY(restyled > 0);
    QCOMPARE(bubble.agentName(), LocalAgent::builtInAgents().at(1).name);
  }

  // The dots swing with the clock and are painted at its frame steps, in
  // the passes of the reply that streams in beside them, not at an
  // animation timer's rate of their own.
  void typingDotsMoveAtTheFrameSteps() {
    ManualClock clock;
    TypingBubble bubble(clock);
    bubble.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bubble));
    // Clears the paints still waiting from the first showing, before the filter is installed.
    for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
    // A local class cannot have the Q_OBJECT macro and does not need it: it merely overrides a
    // virtual method.
    struct Passes : QObject {
      const ManualClock* clock = nullptr;
      int paints = 0;
      QList<qint64> offStep;
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        // A paint belongs to a frame step when the clock stands at a whole multiple of the step;
        // other times are kept for the failure message.
        if (e->type() == QEvent::Paint && clock->monotonicMs() % FrameStep::kStepMs != 0)
          offStep << clock->monotonicMs();
        // False passes the event on, so the dots are still painted while being watched.
        return false;
      }
    } passes;
    passes.clock = &clock;
    bubble.dots()->installEventFilter(&passes);
    // The clock moves a millisecond at a time with the events handled in between, so a paint is
    // noted at the time it was asked for. One large advance would merge many paints into one.
    for (int ms = 1; ms <= 1200; ++ms) {
      clock.advance(1);
      QCoreApplication::processEvents();
      // Integer division rounds down to the last step: were the step 16 ms, 500 / 16 * 16 would
      // give 496.
      if (ms == 500) QCOMPARE(bubble.dotsTime(), 500 / FrameStep::kStepMs * FrameStep::kStepMs);
    }
    // Two paints may be missing at the ends of the run; the rest must come, so dots that stand
    // still do not pass as being on step.
    QVERIFY(passes.paints >= 1200 / FrameStep::kStepMs - 2);
    // value(0) yields 0 for an empty list, where first() would need an element.
    QVERIFY2(passes.offStep.isEmpty(), qPrintable(QStringLiteral("painted at %1 ms").arg(passes.offStep.value(0))));
    // Hidden, the dots stop.
    bubble.hide();
    // Read after hiding, so the comparison below starts from the time at which the dots stopped.
    const int time = bubble.dotsTime();
    clock.advance(200);
    QCoreApplication::processEvents();
    QCOMPARE(bubble.dotsTime(), time);
    // Hidden dots also leave nothing waiting at the clock's frame steps, so they cause no further
    // work.
    QCOMPARE(FrameStep::of(clock).waiting(), 0);
  }

  void welcomeCard() {
    LocalAgent agent = LocalAgent::builtInAgents().first();
    agent.isEnabled = false;
    int taps = 0;
    WelcomeCard card(agent, /*isRunning=*/false, agent.isEnabled, /*pulse=*/true, AppLanguage::en, [&] { ++taps; });
    QVERIFY(!card.showsOnlineBadge());
    QCOMPARE(card.cardOpacity(), 0.45);
    QCOMPARE(card.selectText(), QStringLiteral("Select →"));
    // A card that is dimmed for a disabled agent still takes the click and reports it.
    card.click();
    QCOMPARE(taps, 1);
    // The same card takes the new state and the new language in place; the badge and the texts
    // follow without building it again.
    card.setState(agent, true, true, true, AppLanguage::ru);
    QVERIFY(card.showsOnlineBadge());
    QCOMPARE(card.selectText(), QStringLiteral("Выбрать →"));
    QCOMPARE(card.accessibleDescription(), QStringLiteral("Выбрать агента %1 и перейти к выводу").arg(agent.name));
  }

  // Choosing closes first and exports 0.2 s later with the author as title;
  // the close button exports nothing.
  void exportPicker() {
    ManualClock clock;
    ChatMessage m = message(MessageRole::assistant, QStringLiteral("body"), QStringLiteral("Codex"));
    int dismissed = 0;
    QStringList exports;
    // Writes each call down as one line with its four arguments, so the number of exports, their
    // order and their content are checked together.
    auto exporter = [&](const QString& text, const QString& title, ExportFormat format, AppLanguage lang) {
      exports << QStringLiteral("%1|%2|%3|%4").arg(text, title, exportFormatRawValue(format), appLanguageRawValue(lang));
    };
    {
      ExportPickerSheet sheet(m, [&] { ++dismissed; }, AppLanguage::ru, exporter, clock);
      QCOMPARE(sheet.headerText(), QStringLiteral("Экспорт ответа"));
      QCOMPARE(sheet.rowTexts(), (QStringList{"Markdown", ".md", "Текст", ".txt", "HTML", ".html", "RTF", ".rtf",
                                              "PDF", ".pdf"}));
      // Closing without a choice: it is reported once and, as the single entry at the end shows,
      // leads to no export.
      sheet.dismiss();
      QCOMPARE(dismissed, 1);
      // The choice closes at once, which makes the second dismissal, while the export is still to
      // come.
      sheet.choose(ExportFormat::pdf);
      QCOMPARE(dismissed, 2);
      QVERIFY(exports.isEmpty());
    }
    // The sheet is already destroyed here, so the pending export may depend on the message's text
    // and author but not on the sheet. It is still waiting at 199 ms and runs at 200.
    clock.advance(199);
    QVERIFY(exports.isEmpty());
    clock.advance(1);
    QCOMPARE(exports, QStringList{QStringLiteral("body|Codex|PDF|ru")});
  }

  // The window that follows an export: the file's name as plain text and
  // its own texts in the interface language, never modal; its cancel button
  // cancels the export, which then writes nothing; it closes when the export
  // ends.
  void exportProgress_data() {
    QTest::addColumn<int>("lang");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("cancelText");
    QTest::newRow("ru, cancelled") << int(AppLanguage::ru) << true << QStringLiteral("Экспорт ответа")
                                   << QStringLiteral("Отмена");
    QTest::newRow("en, written") << int(AppLanguage::en) << false << QStringLiteral("Export response")
                                 << QStringLiteral("Cancel");
  }
  void exportProgress() {
    QFETCH(int, lang);
    QFETCH(bool, cancel);
    QFETCH(QString, title);
    QFETCH(QString, cancelText);
    QTemporaryDir dir;
    // The name holds a tag and an ampersand on purpose: read as rich text it would lose the tag,
    // and it must be shown character for character.
    const QString path = dir.filePath(QStringLiteral("<b>Agent & co.pdf"));
    test::HeldPool held;
    // The test owns the job and deletes it at the end; the progress window merely follows it.
    auto* job = new ReplyExportJob(QStringLiteral("reply"), QStringLiteral("Agent"), ExportFormat::pdf, path,
                                   AppLanguage(lang), held.pool());
    // The window deletes itself when the export ends, and the QPointer turns null at that moment;
    // a plain pointer would be left dangling.
    const QPointer<ReplyExportProgress> progress = new ReplyExportProgress(job, AppLanguage(lang));
    QCOMPARE(progress->windowTitle(), title);
    QCOMPARE(progress->text(), QStringLiteral("<b>Agent & co.pdf"));
    QCOMPARE(progress->windowModality(), Qt::NonModal);
    auto* button = progress->findChild<QPushButton*>();
    QVERIFY(button);
    QCOMPARE(button->text(), cancelText);
    // The click comes before the pool is released, so in the cancelled row the request is in place
    // before the held work is let go.
    if (cancel) button->click();
    held.release();
    QTRY_VERIFY_WITH_TIMEOUT(job->isFinished(), 60000);
    QCOMPARE(job->outcome(), cancel ? ReplyExportJob::Outcome::cancelled : ReplyExportJob::Outcome::written);
    // A cancelled export leaves no file behind, not even an empty or partial one.
    QCOMPARE(QFileInfo::exists(path), !cancel);
    // Waited for, since the window may go a few turns of the event loop after the job has
    // finished. The job is deleted after that, so the window does not outlive it.
    QTRY_VERIFY(progress.isNull());
    delete job;
  }

  void outputSearchCount_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("count");
    QTest::newRow("case differs") << "Build FAILED at step" << "failed" << 1;
    // The search goes on behind the end of a hit: after "aa" at 0 just one "a" is left, so the
    // count is 1 and not 2.
    QTest::newRow("no overlap") << "aaa" << "aa" << 1;
    QTest::newRow("several") << "ok ok OK" << "ok" << 3;
    QTest::newRow("nowhere") << "text" << "zzz" << 0;
    QTest::newRow("empty text") << "" << "a" << 0;
    // Ignoring case must work beyond the Latin letters as well.
    QTest::newRow("cyrillic") << "Ошибка и ОШИБКА" << "ошибка" << 2;
  }
  void outputSearchCount() {
    QFETCH(QString, text);
    QFETCH(QString, query);
    QFETCH(int, count);
    QCOMPARE(outputOccurrenceCount(text, query), count);
  }

  // One text is searched: the live one while the selected task is live,
  // else the selected task's output; never both joined.
  void outputSearchSource() {
    const TaskItem finished = task(TaskState::done, QStringLiteral("bc and more"));
    const QString live = QStringLiteral("live a");
    QCOMPARE(outputSearchText(live, std::nullopt, std::nullopt), live);
    // The selected task is not the live one, so its own output is searched although live text
    // exists.
    QCOMPARE(outputSearchText(live, finished, std::nullopt), finished.outputPreview);
    QCOMPARE(outputSearchText(live, finished, finished.id), live);
    // Joined, "xxab" and "bc and more" would give "xxabbc and more" and the texts might touch in
    // other orders too; the query must find nothing in the selected output alone.
    QCOMPARE(outputOccurrenceCount(outputSearchText(QStringLiteral("xxab"), finished, std::nullopt),
                                   QStringLiteral("abc")), 0);
    QCOMPARE(outputOccurrenceCount(outputSearchText(QString(), std::nullopt, std::nullopt), QStringLiteral("a")), 0);
  }

  // A finished task's card joins and cuts only the end of a long output:
  // its last segments are those of the whole output (a fence behind blanks
  // is read alike by all), and an output that holds too few blocks is taken
  // whole.
  void outputTailForCard_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cut");
    // One step of an agent's output: prose broken over two lines, a list item and a fenced block,
    // so both the joining of lines and the fences have something to work on.
    const auto part = [](int i, const QString& lang, const QString& code) {
      // The first arg() fills in both places of the number. The second puts language and code in
      // together, so a percent sign with a digit inside the code is not taken for a place to fill.
      return QStringLiteral("Шаг %1: a line the terminal\nwrapped here, and on.\n- item %1\n```%2\n%3\n```\n")
          .arg(i)
          .arg(lang, code);
    };
    // The mixed text needs more parts than the others: of its 120, 40 are patches and 24 are
    // blank, with 8 being both, which leaves 64 ordinary code blocks.
    QString plain, mixed, unclosed, diffs, blanks;
    // Patches and empty blocks make no code segment.
    for (int i = 0; i < 120; ++i)
      mixed += part(i, i % 3 == 0 ? QStringLiteral("htmlpatch") : QStringLiteral("js"),
                    i % 5 == 0 ? QStringLiteral("  ") : QStringLiteral("let a%1 = 1;\nExplanation after.").arg(i));
    for (int i = 0; i < 70; ++i) {
      plain += part(i, QStringLiteral("cpp"), QStringLiteral("int v%1 = %1;").arg(i));
      unclosed += part(i, QStringLiteral("sh"), QStringLiteral("echo %1").arg(i));
      // The patch lines stand in the open text before each fenced part, so a cut can fall near
      // lines that are a diff without any fence around them.
      diffs += QStringLiteral("--- a/f%1\n+++ b/f%1\n@@ -1 +1 @@\n-old\n+new\n").arg(i) +
               part(i, QString(), QStringLiteral("x"));
      blanks += part(i, QStringLiteral("py"), QStringLiteral("print(%1)").arg(i));
    }
    // Ends inside a block, as an output does when it stops in the middle of one.
    unclosed += QStringLiteral("```sh\nstill streaming");
    // One more fence, set in by two blanks, after an even number of them. If the cutting and the
    // parsing disagreed on whether it counts, the code and prose near the end would change places.
    blanks += QStringLiteral("  ```\nafter a fence behind blanks\n");
    QTest::newRow("many blocks") << plain << true;
    QTest::newRow("patches and empty blocks") << mixed << true;
    QTest::newRow("last fence unclosed") << unclosed << true;
    QTest::newRow("diffs outside fences") << diffs << true;
    QTest::newRow("fence behind blanks") << blanks << true;
    // The first third holds roughly 23 of the 70 parts, too few to cut.
    QTest::newRow("few blocks") << plain.left(plain.size() / 3) << false;
  }
  void outputTailForCard() {
    QFETCH(QString, text);
    QFETCH(bool, cut);
    const int shown = LiveOutputSegments::kShownSegments;
    // The full name is needed because this test method has the same name and would hide the free
    // function.
    const QString tail = ::korvantis::outputTailForCard(text, shown);
    QCOMPARE(tail.size() < text.size(), cut);
    // The tail must be an unchanged piece from the end of the text; an uncut output passes as
    // well, being its own end.
    QVERIFY(text.endsWith(tail));
    // Joins and parses an output, then flattens its last segments into strings of kind, text,
    // language and body, so two outputs can be compared and a difference read in the message.
    const auto last = [shown](const QString& output) {
      QStringList out;
      QList<LiveOutputSegment> segments = LiveOutputSegments::parse(summarizeAgentOutput(output));
      for (const LiveOutputSegment& s : segments.mid(std::max<qsizetype>(0, segments.size() - shown)))
        out << QString::number(int(s.kind)) + QLatin1Char('|') + s.text + QLatin1Char('|') + s.lang + QLatin1Char('|') + s.body;
      return out;
    };
    const QStringList fromTail = last(tail);
    // A cut tail must still fill the card by itself; otherwise the cut was made too late in the
    // text.
    if (cut) QCOMPARE(fromTail.size(), shown);
    QCOMPARE(fromTail, last(text));
    // A reply's text has its lines joined already: its card, worked out
    // without joining them again, shows what the output's card shows.
    const PreparedCardFeed raw = prepareCardFeed(text);
    // Joining already joined lines again could change them, so the flag tells the card to take the
    // text as it is.
    const PreparedCardFeed joined = prepareCardFeed(summarizeAgentOutput(text), /*joined=*/true);
    QCOMPARE(joined.segments, raw.segments);
    QCOMPARE(joined.prose.size(), raw.prose.size());
    // The sizes were compared just before, so the index is valid in both lists.
    for (qsizetype i = 0; i < raw.prose.size(); ++i) QCOMPARE(joined.prose[i].blocks, raw.prose[i].blocks);
  }

  void finishedTasksAndElapsed() {
    const TaskItem newest = task(TaskState::done, QStringLiteral("B"));
    const TaskItem running = task(TaskState::running, QStringLiteral("R"));
    const TaskItem failed = task(TaskState::failed, QStringLiteral("F"));
    const TaskItem silent = task(TaskState::done, QString());
    const TaskItem oldest = task(TaskState::done, QStringLiteral("A"));
    // The running task and the one without output drop out, a failed one stays, and the order
    // turns round: the oldest comes first.
    const QList<TaskItem> shown = finishedTasksForOutput({newest, running, failed, silent, oldest});
    QCOMPARE(shown.size(), 3);
    QCOMPARE(shown[0].outputPreview, QStringLiteral("A"));
    QCOMPARE(shown[1].outputPreview, QStringLiteral("F"));
    QCOMPARE(shown[2].outputPreview, QStringLiteral("B"));

    TaskItem timed = task(TaskState::done, QStringLiteral("x"));
    const QDateTime start(QDate(2025, 1, 1), QTime(10, 0), Qt::UTC);
    timed.startedAt = start;
    timed.finishedAt = start.addMSecs(59900);
    // Part seconds are cut off, not rounded: 59.9 seconds read 59. The time passed as the second
    // argument is the start itself, so the result comes from the finish time.
    QCOMPARE(elapsedSecondsText(timed, start), QStringLiteral("59s"));
    timed.finishedAt = start.addSecs(3600);
    // Long runs stay in seconds and are not turned into minutes or hours.
    QCOMPARE(elapsedSecondsText(timed, start), QStringLiteral("3600s"));
  }

  void outputWelcomeScreens() {
    OutputWelcomeView welcome;
    welcome.setLanguage(AppLanguage::en);
    QCOMPARE(welcome.texts().first(), QStringLiteral("Welcome to Korvantis"));
    QCOMPARE(welcome.texts().last(), QStringLiteral("Telegram Bridge — control your Mac remotely via bot"));
    // The language changes on the same view, whose texts are then read anew.
    welcome.setLanguage(AppLanguage::ru);
    QCOMPARE(welcome.texts()[3], QStringLiteral("Запусти локального агента через терминал — Claude Code, Aider, Continue и др."));

    QStringList drafts;
    OutputStartView start([&](const QString& text) { drafts << text; });
    start.setLanguage(AppLanguage::en);
    QCOMPARE(start.sampleTexts(), (QStringList{"Create a landing page", "Analyze code", "Write tests"}));
    start.pressSample(1);
    start.setLanguage(AppLanguage::ru);
    // The same sample is pressed again after the change of language, and the draft carries the
    // text shown at the time of the press.
    start.pressSample(1);
    QCOMPARE(drafts, (QStringList{"Analyze code", "Проанализируй код"}));
    // The pulse waits for the view to be shown, so a view that is built but hidden does not
    // animate.
    QVERIFY(!start.emptyPulse());
    start.show();
    QVERIFY(start.emptyPulse());
  }
};

// Supplies main() with a QApplication, which the widgets and the clipboard need; the .moc file
// below belongs to the class defined in this source file.
QTEST_MAIN(ChatViewsTest)
#include "tst_chat_views.moc"
