// The views made of parsed reply text: the Markdown view, the live feed,
// the artifact and history cards and the artifact centre, in both languages.
#include "artifacts/artifact_card.h"
#include "artifacts/artifacts_tab_view.h"
#include "artifacts/code_text_view.h"
#include "artifacts/diff_card_view.h"
#include "artifacts/history_card.h"
#include "artifacts/live_output_feed_view.h"
#include "artifacts/markdown_text_view.h"
#include "artifacts/rolling_code_view.h"
#include "artifacts/smart_code_block.h"
#include "artifacts/text_styles.h"
#include "artifacts/theme.h"
#include "model/app_support.h"
#include "agents/agent_store.h"
#include "orchestration/app_view_model.h"
#include "support/artifact_centre_stand_in.h"
#include "support/temp_home.h"
#include "ui/window/empty_state_view.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QMap>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>

using namespace korvantis;

namespace {

void setLanguage(AppLanguage lang) {
  openSettings()->setValue(QStringLiteral("appLanguage"), appLanguageRawValue(lang));
}

TaskArtifact artifact(ArtifactKind kind, const QString& title, const QString& content, int minutes = 0) {
  TaskArtifact a;
  a.id = QUuid::createUuid();
  a.kind = kind;
  a.title = title;
  a.content = content;
  a.createdAt = QDateTime(QDate(2026, 1, 1), QTime(10, minutes), Qt::UTC);
  return a;
}

QString lines(int n) {
  QStringList out;
  for (int i = 1; i <= n; ++i) out << QStringLiteral("row %1").arg(i);
  return out.join(QLatin1Char('\n'));
}

// Everything a prose document shows: per block its margins, per run its
// text, font and colour; code cards by their code.
QString layoutDump(const MarkdownTextView& view) {
  view.proseText();  // writes the documents not written yet
  QStringList out;
  for (QWidget* w : view.sectionWidgets()) {
    if (auto* card = qobject_cast<SmartCodeBlock*>(w)) {
      out << QStringLiteral("card ") + card->inputs().lang + QLatin1Char('|') + card->inputs().code;
      continue;
    }
    QTextDocument* document = static_cast<QTextEdit*>(w)->document();
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
      const QTextBlockFormat f = b.blockFormat();
      QString line = QStringLiteral("block %1 %2 %3:").arg(f.topMargin()).arg(f.leftMargin()).arg(f.textIndent());
      for (auto it = b.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat c = it.fragment().charFormat();
        line += QStringLiteral(" [%1|%2|%3]").arg(it.fragment().text(), c.font().toString(),
                                                   c.foreground().color().name(QColor::HexArgb));
      }
      out << line;
    }
  }
  return out.join(QLatin1Char('\n'));
}

// A reply of numbered parts, as an agent's long answer: each part is `lines`
// lines "Часть N, строка M" (with `words` and a rocket after them), then a
// code block in `language` (its `code` with %1 the part's number). `parts`
// parts, and more while the reply is shorter than `atLeast` characters.
QString partsReply(int parts, int lines, const QString& words, const QString& language, const QString& code,
                   qsizetype atLeast = 0) {
  QString text;
  for (int part = 0; part < parts || text.size() < atLeast; ++part) {
    for (int line = 0; line < lines; ++line)
      text += QStringLiteral("Часть %1, строка %2").arg(part).arg(line) + words + QStringLiteral(" 🚀\n");
    text += QStringLiteral("```") + language + QLatin1Char('\n') + code.arg(part) + QStringLiteral("\n```\n");
  }
  return text;
}

// A reply view in a scroll area 700 pixels wide that fits it to its width,
// as a chat holds one; shown by show().
struct ReplyArea {
  QScrollArea area;
  MarkdownTextView* view;
  explicit ReplyArea(int height, const QString& text = QString()) {
    area.setWidgetResizable(true);
    view = new MarkdownTextView(text);
    area.setWidget(view);
    area.resize(700, height);
  }
  // False if its window was not exposed.
  [[nodiscard]] bool show() {
    area.show();
    return QTest::qWaitForWindowExposed(&area);
  }
};

using Centre = test::ArtifactCentreStandIn;

}  // namespace

class TestReplyViews : public QObject {
  Q_OBJECT
  test::TempHome home_;

 private Q_SLOTS:
  void init() { setLanguage(AppLanguage::ru); }

  // Reply text reaches the screen as plain text: markup stays visible.
  void markdownShowsTextPlainAndCodeAsCards() {
    MarkdownTextView view(QStringLiteral(
        "# Заголовок <b>\n**жирный** и <i>не курсив</i> 😀\n- пункт & ещё\n```swift\nlet a = 1\n```\nконец"));
    const QList<QWidget*> sections = view.sectionWidgets();
    QCOMPARE(sections.size(), 3);
    QCOMPARE(view.codeBlocks().size(), 1);
    QCOMPARE(view.codeBlocks().first()->inputs().code, QStringLiteral("let a = 1"));
    QCOMPARE(view.codeBlocks().first()->inputs().patchHighlight, std::nullopt);
    QCOMPARE(view.proseText(), QStringLiteral(
        "Заголовок <b>\nжирный и <i>не курсив</i> 😀\n•  пункт & ещё\nконец"));
  }

  // A numbered item shows its number where a bullet item shows the bullet,
  // as in a flow's list of the nodes it leaves out.
  void markdownListItemsShowTheirMarkers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("numbered lines of a flow notice")
        << QStringLiteral("Пропущено нод (нет связи со стартовой):\n1. Gemini • Реализация\n2. Codex • Ревью")
        << QStringLiteral("Пропущено нод (нет связи со стартовой):\n1.  Gemini • Реализация\n2.  Codex • Ревью");
    QTest::newRow("numbers as written, bullets as bullets")
        << QStringLiteral("12. **twelve**\n- dash\n* star\n   3. indented")
        << QStringLiteral("12.  twelve\n•  dash\n•  star\n3.  indented");
    QTest::newRow("a full stop without a number is a bullet") << QStringLiteral(". bare") << QStringLiteral("•  bare");
  }
  void markdownListItemsShowTheirMarkers() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    MarkdownTextView view(text);
    QCOMPARE(view.proseText(), shown);
  }

  void markdownHandsThePatchHighlightToItsCards() {
    PatchHighlight h;
    h.diffLines = {{PatchHighlight::DiffLine::Kind::added, QStringLiteral("x")}};
    MarkdownTextView view(QStringLiteral("```js\nx()\n```\n```py\ny()\n```"), h);
    QCOMPARE(view.codeBlocks().size(), 2);
    for (SmartCodeBlock* card : view.codeBlocks())
      QCOMPARE(card->rendering(), SmartCodeBlock::Rendering::changesApplied);
  }

  // Appending a chunk rebuilds only the tail; a growing code block keeps its
  // card and the card's expanded state.
  void markdownAppendsWithoutRebuilding() {
    QString text;
    for (int i = 0; i < 200; ++i) text += QStringLiteral("Paragraph %1 with **bold**\n").arg(i);
    text += QStringLiteral("```swift\nlet a = 1\n");
    MarkdownTextView view(text);
    SmartCodeBlock* card = view.codeBlocks().value(0);
    QVERIFY(card);
    card->toggleExpanded();
    const int built = view.blocksBuilt();
    for (int i = 0; i < 20; ++i) {
      text += QStringLiteral("let v%1 = %1\n").arg(i);
      view.setText(text);
    }
    QCOMPARE(view.codeBlocks().value(0), card);
    QVERIFY(card->isExpanded());
    QCOMPARE(view.blocksBuilt() - built, 20);
    QVERIFY(card->inputs().code.endsWith(QStringLiteral("let v19 = 19\n")));
    text += QStringLiteral("```\nAfter\n");
    view.setText(text);
    QCOMPARE(view.blocks().last().kind, MarkdownBlock::Kind::paragraph);
    QVERIFY(view.proseText().endsWith(QStringLiteral("After")));
    QCOMPARE(view.blocks(), parseMarkdownBlocks(text));
    // Text that is not a continuation is laid out anew.
    view.setText(QStringLiteral("- only"));
    QCOMPARE(view.proseText(), QStringLiteral("•  only"));
    QCOMPARE(view.codeBlocks().size(), 0);
  }

  // The final reply joins the lines that the terminal wrapped: every line
  // below moves, yet the code blocks are the same, so their cards (and the
  // state the user gave them) stay, and only the prose is written again.
  void markdownKeepsItsCardsWhenLinesAreJoined() {
    QString streamed, joined;
    for (int i = 0; i < 6; ++i) {
      streamed += QStringLiteral("Step %1 of the work\ngoes on here\n```cpp\nint v%1 = %1;\n```\n").arg(i);
      joined += QStringLiteral("Step %1 of the work goes on here\n```cpp\nint v%1 = %1;\n```\n").arg(i);
    }
    MarkdownTextView view(streamed);
    const QList<SmartCodeBlock*> cards = view.codeBlocks();
    QCOMPARE(cards.size(), 6);
    cards.last()->toggleExpanded();
    const int built = view.blocksBuilt();
    view.setText(joined);
    QCOMPARE(view.codeBlocks(), cards);
    QVERIFY(cards.last()->isExpanded());
    QCOMPARE(view.blocksBuilt() - built, 6);  // the six joined paragraphs
    QCOMPARE(view.blocks(), parseMarkdownBlocks(joined));
    QVERIFY(view.proseText().contains(QStringLiteral("Step 5 of the work goes on here")));
  }

  // Output kept to its last characters loses lines at the front as it
  // grows: the prose document is edited at both ends and shows what a view
  // built afresh for the same text shows.
  void markdownFollowsTextCutAtTheFront_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("step");
    QString mixed;
    for (int i = 0; i < 40; ++i) {
      mixed += (i % 9 == 0)   ? QStringLiteral("## Part %1\n").arg(i)
               : (i % 4 == 0) ? QStringLiteral("- item `%1` and **bold**\n").arg(i)
               : (i % 7 == 0) ? QStringLiteral("\n")
                              : QStringLiteral("Line %1 with *italic* words.\n").arg(i);
    }
    QTest::newRow("mixed blocks, cut inside lines") << mixed << 300 << 37;
    QTest::newRow("mixed blocks, cut between lines") << mixed << 400 << 29;
    QTest::newRow("same line over and over") << QStringLiteral("Output line of the task.\n").repeated(60) << 250 << 25;
    QTest::newRow("heading first after the cut") << QStringLiteral("# Title\nBody line\n").repeated(30) << 120 << 18;
  }

  void markdownFollowsTextCutAtTheFront() {
    QFETCH(QString, source);
    QFETCH(int, window);
    QFETCH(int, step);
    MarkdownTextView view;
    int fullBuilds = 0;
    QWidget* prose = nullptr;
    for (qsizetype end = step; end < source.size() + step; end += step) {
      const QString text = source.left(end).right(window);
      const int built = view.blocksBuilt();
      view.setText(text);
      MarkdownTextView fresh(text);
      QCOMPARE(layoutDump(view), layoutDump(fresh));
      QCOMPARE(view.blocks(), fresh.blocks());
      if (end > window) {
        // Only the lines at either end are written again.
        QVERIFY2(view.blocksBuilt() - built <= 6, qPrintable(QString::number(view.blocksBuilt() - built)));
        QCOMPARE(view.sectionWidgets().value(0), prose);
        ++fullBuilds;
      }
      prose = view.sectionWidgets().value(0);
    }
    QVERIFY(fullBuilds > 3);
  }

  // A written view given a new text edits its documents in place and then
  // shows what a view made afresh for that text shows, every line kept,
  // whatever breaks the lines: only a line feed ends a block, and a carriage
  // return or a line or paragraph separator inside a line breaks it within
  // its block (a document's own frame marks are no line break at all).
  void markdownEditedInPlaceKeepsEveryLine_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    const QString cr = QStringLiteral("\r");
    const QString ps(QChar::ParagraphSeparator);
    const QString ls(QChar::LineSeparator);
    QTest::newRow("lone CR in a line before the kept one") << QStringLiteral("x") << QStringLiteral("a") + cr + QStringLiteral("b\nx");
    QTest::newRow("paragraph separator in a line before the kept one")
        << QStringLiteral("x") << QStringLiteral("a") + ps + QStringLiteral("b\nx");
    QTest::newRow("line separator in a line before the kept one")
        << QStringLiteral("x") << QStringLiteral("a") + ls + QStringLiteral("b\nx");
    QTest::newRow("a document's frame marks in a line")
        << QStringLiteral("x") << QStringLiteral("a") + QChar(0xFDD0) + QStringLiteral("b") + QChar(0xFDD1) + QStringLiteral("c\nx");
    QTest::newRow("CR LF line ends") << QStringLiteral("x") << QStringLiteral("a\r\nb\r\nx");
    QTest::newRow("lone CR in a heading") << QStringLiteral("x\ny") << QStringLiteral("# a") + cr + QStringLiteral("b\nx\ny");
    QTest::newRow("lone CR in a list item") << QStringLiteral("x\ny") << QStringLiteral("- a") + cr + QStringLiteral("b\nx\ny");
    QTest::newRow("lone CR in inline code") << QStringLiteral("x") << QStringLiteral("`a") + cr + QStringLiteral("b` c\nx");
    QTest::newRow("cut at the front, CR in the new last line")
        << QStringLiteral("a\nb\nc") << QStringLiteral("b\nc\nd") + cr + QStringLiteral("e");
    QTest::newRow("paragraph separator beside code blocks")
        << QStringLiteral("p\n```cpp\nint a;\n```\nq\nr")
        << QStringLiteral("p") + ps + QStringLiteral("o\n```cpp\nint a;\n```\nq") + ps + QStringLiteral("s\nr");
  }
  void markdownEditedInPlaceKeepsEveryLine() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    MarkdownTextView view(before);
    view.proseText();  // its documents written, as once painted
    view.setText(after);
    const MarkdownTextView fresh(after);
    QCOMPARE(view.proseText(), fresh.proseText());
    QCOMPARE(layoutDump(view), layoutDump(fresh));
  }

  // A shown reply whose lines are joined along the way (as the live output
  // is) keeps its widgets; each prose document is written again from its
  // first changed block on and reads as one laid out afresh.
  void markdownRewritesJoinedProseFromTheChange_data() {
    QTest::addColumn<int>("joinedLine");
    QTest::newRow("last line") << 11;
    QTest::newRow("middle line") << 6;
    QTest::newRow("first line") << 1;
  }
  void markdownRewritesJoinedProseFromTheChange() {
    QFETCH(int, joinedLine);
    const auto reply = [](int joined) {
      QString text;
      for (int part = 0; part < 3; ++part) {
        for (int line = 0; line < 12; ++line) {
          text += QStringLiteral("Часть %1, строка %2 with **bold** 🚀").arg(part).arg(line);
          text += part == 2 && line + 1 == joined ? QStringLiteral(" ") : QStringLiteral("\n");
        }
        if (part < 2) text += QStringLiteral("```cpp\nint v%1 = %1;\n```\n").arg(part);
      }
      return text;
    };
    ReplyArea shown(2000, reply(-1));
    QVERIFY(shown.show());
    MarkdownTextView* view = shown.view;
    const QList<QWidget*> widgets = view->sectionWidgets();
    QVERIFY(!static_cast<QTextEdit*>(widgets.last())->document()->isEmpty());
    const int built = view->blocksBuilt();
    view->setText(reply(joinedLine));
    QCOMPARE(view->sectionWidgets(), widgets);
    QCOMPARE(view->blocksBuilt() - built, 12 - joinedLine);
    QCOMPARE(layoutDump(*view), layoutDump(MarkdownTextView(reply(joinedLine))));
  }

  // A reply's code cards are made when they come near sight, and built when
  // they come into view: until then each is an empty frame of its card's
  // height; scrolled to, it is built with its header, buttons and code, and
  // those far off are not made at all.
  void markdownBuildsCodeCardsWhenShown() {
    const QString text = partsReply(40, 6, QString(), QStringLiteral("python"), QStringLiteral("print(%1)\nprint(%1 + 1)"));
    ReplyArea shown(400);
    auto& [area, view] = shown;
    QVERIFY(shown.show());
    view->setText(text);
    QTRY_VERIFY(view->codeBlocks().first()->isBuilt());
    QCOMPARE(view->sectionCount(), 80);
    const auto cardOf = [&](int part) -> SmartCodeBlock* {
      for (SmartCodeBlock* card : view->codeBlocks())
        if (card->inputs().code.startsWith(QStringLiteral("print(%1)\n").arg(part))) return card;
      return nullptr;
    };
    QVERIFY(!cardOf(39));
    const int frameHeight = SmartCodeBlock::expectedCardHeight(QStringLiteral("print(39)\nprint(39 + 1)"), false);
    // Prose made on screen takes its real height in place of its estimate,
    // which can push the card out of sight again: scroll until it stays.
    QScrollBar* bar = area.verticalScrollBar();
    QTRY_VERIFY((bar->setValue(bar->maximum()), cardOf(39) && cardOf(39)->isBuilt()));
    SmartCodeBlock* last = cardOf(39);
    QCOMPARE(last->rendering(), SmartCodeBlock::Rendering::codeCard);
    QTRY_COMPARE(last->height(), last->sizeHint().height());
    QVERIFY(std::abs(last->height() - frameHeight) <= 4);
    QVERIFY(last->findChild<QToolButton*>(QStringLiteral("copyButton")));
    QVERIFY(last->copyButton()->isVisible());
    QVERIFY2(last->headerText().startsWith(QStringLiteral("python ·  2 ")) &&
                 last->headerText().endsWith(QStringLiteral(" print(39)…")),
             qPrintable(last->headerText()));
    QCOMPARE(last->numberedView()->text()->toPlainText(), QStringLiteral("print(39)\nprint(39 + 1)"));
    last->copyButton()->click();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("print(39)\nprint(39 + 1)"));
    // Those in between were never near sight.
    QVERIFY(!cardOf(20));
  }

  // A long reply keeps laid-out documents for what is on screen only: out of
  // sight, once past the budget, a prose document is emptied and keeps its
  // height; painted again, it shows the same text. Streaming on after that
  // writes on correctly.
  void markdownParksProseOutOfSight() {
    ProseResidency& residency = ProseResidency::instance();
    const qsizetype savedBudget = residency.budget();
    residency.setBudget(4000);
    const QString text =
        partsReply(30, 12, QStringLiteral(": текст ответа with words"), QStringLiteral("cpp"), QStringLiteral("int v%1 = %1;"));
    const QString streamed = text + QStringLiteral("Tail line one\nTail line two");
    ReplyArea shown(400);
    auto& [area, view] = shown;
    QVERIFY(shown.show());
    // Streamed in pieces, as a reply arrives.
    for (qsizetype at = 0; at < streamed.size(); at += 700) {
      view->setText(streamed.left(at + 700));
      QApplication::processEvents();
    }
    MarkdownTextView fresh(streamed);
    QCOMPARE(view->blocks(), fresh.blocks());
    QVERIFY(view->parkedSections() > 20);
    QVERIFY(residency.characters() <= 4000 + 2000);
    // Scrolled through from the top, every section in sight is painted,
    // written and laid out (its estimated height made exact); the others
    // are parked again or let go meanwhile. The heights seen, by section.
    QScrollBar* bar = area.verticalScrollBar();
    const auto paintAll = [&] {
      QMap<QString, int> heights;
      for (int value = 0;; value += area.viewport()->height() / 2) {
        bar->setValue(value);
        QApplication::processEvents();
        const QRect sight(QPoint(0, 0), area.viewport()->size());
        for (QWidget* w : view->sectionWidgets()) {
          if (!sight.intersects(QRect(w->mapTo(area.viewport(), QPoint(0, 0)), w->size()))) continue;
          w->repaint();
          QApplication::processEvents();
          if (auto* card = qobject_cast<SmartCodeBlock*>(w)) {
            heights[card->inputs().code] = w->height();
            continue;
          }
          QTextDocument* document = static_cast<QTextEdit*>(w)->document();
          [&] { QVERIFY(!document->isEmpty()); }();
          heights[document->firstBlock().text()] = w->height();
        }
        if (value >= bar->maximum()) break;
      }
      return heights;
    };
    const QMap<QString, int> heights = paintAll();
    QVERIFY(heights.size() >= 60);
    QVERIFY(view->parkedSections() > 20);
    // Painted again, the parked ones are written at the height they had.
    QCOMPARE(paintAll(), heights);
    QVERIFY(view->parkedSections() > 20);
    QCOMPARE(view->proseText(), fresh.proseText());
    // A text that is no continuation of the last: it cuts parked prose short.
    const QString half = text.left(text.size() / 2);
    view->setText(half);
    MarkdownTextView halfFresh(half);
    QCOMPARE(view->proseText(), halfFresh.proseText());
    QCOMPARE(view->blocks(), halfFresh.blocks());
    residency.setBudget(savedBudget);
  }

  // A reply of thousands of sections in a scroll area has widgets only for
  // the sections in sight and a screen's height around them, whether it
  // comes at once or grows, while shown or before: gaps stand for the rest,
  // and the view is as tall as all of them. Scrolled anywhere, what is in
  // sight is covered by sections, in their order, with their own text.
  void markdownMakesWidgetsForTheSectionsInSight_data() {
    QTest::addColumn<bool>("streamed");
    QTest::addColumn<bool>("shownFirst");
    QTest::newRow("at once, shown") << false << true;
    QTest::newRow("grown in pieces, shown") << true << true;
    QTest::newRow("at once, shown after") << false << false;
  }
  void markdownMakesWidgetsForTheSectionsInSight() {
    QFETCH(bool, streamed);
    QFETCH(bool, shownFirst);
    constexpr int kParts = 1000;
    const QString text = partsReply(kParts, 3, QString(), QStringLiteral("python"), QStringLiteral("print(%1)"));
    ReplyArea shown(500);
    auto& [area, view] = shown;
    if (shownFirst) QVERIFY(shown.show());
    if (streamed) {
      for (qsizetype at = 0; at < text.size(); at += text.size() / 7 + 1) {
        view->setText(text.left(at + text.size() / 7 + 1));
        QApplication::processEvents();
      }
    } else {
      view->setText(text);
    }
    if (!shownFirst) QVERIFY(shown.show());
    QCOMPARE(view->sectionCount(), 2 * kParts);
    const auto widgetsMade = [&] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return view->findChildren<QTextEdit*>(Qt::FindDirectChildrenOnly).size() +
             view->findChildren<SmartCodeBlock*>(Qt::FindDirectChildrenOnly).size();
    };
    // The part of each section in sight, in order from the top, and how much
    // of the view in sight the sections cover against how much they should.
    struct InSight {
      QList<int> parts;
      int covered = 0;
      int wanted = 0;
    };
    const auto partsInSight = [&] {
      InSight in;
      const QRect sight(QPoint(0, 0), area.viewport()->size());
      in.wanted = std::min(sight.bottom(), view->mapTo(area.viewport(), QPoint(0, view->height() - 1)).y()) -
                  std::max(0, view->mapTo(area.viewport(), QPoint(0, 0)).y()) + 1;
      for (QWidget* w : view->sectionWidgets()) {
        const QRect at = QRect(w->mapTo(area.viewport(), QPoint(0, 0)), w->size()) & sight;
        if (at.isEmpty()) continue;
        in.covered += at.height() + MarkdownTextView::kBlockSpacing;
        const QString shown = qobject_cast<SmartCodeBlock*>(w)
                                  ? static_cast<SmartCodeBlock*>(w)->inputs().code.section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0)
                                  : static_cast<QTextEdit*>(w)->toPlainText().section(QLatin1Char(' '), 1, 1).chopped(1);
        in.parts << shown.toInt();
      }
      return in;
    };
    // No gap in sight: the sections cover what the view shows, one after
    // the other. They come into sight in the turns of the event loop after
    // a scroll (a few on a busy machine).
    const auto whole = [&] {
      const InSight in = partsInSight();
      if (in.parts.isEmpty() || in.covered < in.wanted) return false;
      for (int i = 1; i < in.parts.size(); ++i)
        if (in.parts[i] != in.parts[i - 1] && in.parts[i] != in.parts[i - 1] + 1) return false;
      return true;
    };
    QScrollBar* bar = area.verticalScrollBar();
    for (const double at : {1.0, 0.0, 0.5, 0.25, 1.0}) {
      QTest::qWait(20);
      bar->setValue(int(bar->maximum() * at));
      QTest::qWait(20);
      // Sections laid out near the end may make the view taller than their
      // estimates did: the end is where it stays after scrolling there again.
      if (at == 1.0) QTRY_VERIFY((bar->setValue(bar->maximum()), partsInSight().parts.value(partsInSight().parts.size() - 1) == kParts - 1));
      QTRY_VERIFY2(whole(), qPrintable(QStringLiteral("%1 of %2 px").arg(partsInSight().covered).arg(partsInSight().wanted)));
      if (at == 0.0) QCOMPARE(partsInSight().parts.first(), 0);
      QVERIFY2(widgetsMade() <= 60, qPrintable(QString::number(widgetsMade())));
    }
    QCOMPARE(view->blocks(), MarkdownTextView::parseBlocks(text));
    const QString prose = view->proseText();
    QVERIFY(prose.startsWith(QStringLiteral("Часть 0, строка 0 🚀\nЧасть 0, строка 1")));
    QVERIFY(prose.endsWith(QStringLiteral("Часть %1, строка 2 🚀").arg(kParts - 1)));
    QCOMPARE(prose.count(QStringLiteral("строка")), 3 * kParts);
  }

  // A reply growing below what is shown keeps its height while the section
  // that grows is out of sight (a bubble that grew at every piece would be
  // laid out and repainted at every piece); scrolled to, that section is
  // shown whole, with its last line.
  void markdownKeepsItsHeightWhileItGrowsOutOfSight() {
    QString text = partsReply(40, 6, QString(), QStringLiteral("python"), QStringLiteral("print(%1)"));
    text += QStringLiteral("Хвост начинается\n");
    ReplyArea shown(400);
    auto& [area, view] = shown;
    QVERIFY(shown.show());
    view->setText(text);
    // The sections in sight are laid out in the turns after the text is
    // set (more of them on a busy machine): the height to keep is the one
    // they settle at, unchanged for five turns in a row.
    int height = view->height();
    for (int still = 0, turns = 0; still < 5; ++turns) {
      QVERIFY(turns < 1000);
      QTest::qWait(10);
      still = view->height() == height ? still + 1 : 0;
      height = view->height();
    }
    QCOMPARE(area.verticalScrollBar()->value(), 0);
    for (int line = 0; line < 60; ++line) {
      text += QStringLiteral("Строка хвоста %1 with some words\n").arg(line);
      view->setText(text);
      QApplication::processEvents();
      QCOMPARE(view->height(), height);
    }
    QScrollBar* bar = area.verticalScrollBar();
    const auto lastLineShown = [&] {
      for (QWidget* w : view->sectionWidgets())
        if (auto* prose = qobject_cast<QTextEdit*>(w); prose && prose->toPlainText().endsWith(QStringLiteral("Строка хвоста 59 with some words")))
          return QRect(w->mapTo(area.viewport(), QPoint(0, 0)), w->size()).bottom() <= area.viewport()->height() + 1;
      return false;
    };
    QTRY_VERIFY((bar->setValue(bar->maximum()), lastLineShown()));
    QVERIFY(view->height() > height);
  }

  // A long piece added at once is parsed on a worker thread: the call
  // returns without parsing it, the text is the whole one at once, and the
  // sections catch up to the same blocks as a view given the text whole. A
  // text going on from it while it is parsed is parsed after it; one that
  // does not replaces it at once, and the parse under way is not taken.
  void markdownParsesALongPieceAhead_data() {
    // Given plain, or as the chat gives a streamed reply: with a mark that
    // stays while the text only grows and changes when it is replaced.
    QTest::addColumn<quint64>("stamp");
    QTest::newRow("compared") << quint64(0);
    QTest::newRow("marked as grown") << quint64(7);
  }
  void markdownParsesALongPieceAhead() {
    QFETCH(quint64, stamp);
    const auto next = [&] { return stamp ? ++stamp : stamp; };
    const QString text = partsReply(0, 4, QStringLiteral(": работаю"), QStringLiteral("cpp"), QStringLiteral("int v%1 = %1;"),
                                    48 * MarkdownTextView::kParseAheadCharacters);
    ReplyArea shown(500);
    MarkdownTextView* view = shown.view;
    QVERIFY(shown.show());
    const QString head = text.left(text.indexOf(QStringLiteral("Часть 3,")));
    view->setText(head, stamp);
    QCOMPARE(view->blocks(), MarkdownTextView::parseBlocks(head));
    const QString most = text.left(text.size() * 2 / 3);
    view->setText(most, stamp);
    QCOMPARE(view->text(), most);
    QVERIFY(view->blocks().last().sourceOffset < head.size());
    view->setText(text, stamp);  // goes on from it
    QCOMPARE(view->text(), text);
    QTRY_COMPARE(view->blocks(), MarkdownTextView::parseBlocks(text));
    // Replaced while being parsed: the new text at once.
    const QString other = QStringLiteral("Другой ответ\n```cpp\nint other = 1;\n```\n");
    view->setText(head, next());
    view->setText(text, stamp);
    view->setText(other, next());
    QCOMPARE(view->blocks(), MarkdownTextView::parseBlocks(other));
    QTest::qWait(20);
    QCOMPARE(view->blocks(), MarkdownTextView::parseBlocks(other));
    QCOMPARE(view->text(), other);
    // Grown in small pieces, then replaced by a text as long (a reply's
    // final text, cleaned of what the stream showed).
    QString grown = other;
    for (int i = 0; i < 5; ++i) {
      grown += QStringLiteral("строка %1\n").arg(i);
      view->setText(grown, stamp);
    }
    QCOMPARE(view->blocks(), MarkdownTextView::parseBlocks(grown));
    QString cleaned = grown;
    cleaned[cleaned.size() - 3] = QLatin1Char('X');
    view->setText(cleaned, next());
    QCOMPARE(view->text(), cleaned);
    QCOMPARE(view->blocks(), MarkdownTextView::parseBlocks(cleaned));
  }

  // A text made ready ahead (a finished reply, on a worker) is taken by the
  // view given that text, once, instead of being parsed again; another text,
  // or the same one a second time, is parsed as ever.
  void markdownTakesAParseMadeAhead() {
    const QString reply = QStringLiteral("Готово.\n```python\nprint(1)\n```\n");
    // A parse that can only have come from the one kept.
    PreparedMarkdown prepared = prepareMarkdown(reply);
    prepared.blocks.first().segments = {{InlineSegment::Kind::plain, QStringLiteral("разобрано заранее")}};
    const QList<MarkdownBlock> ahead = prepared.blocks;
    keepPreparedMarkdown(std::move(prepared));
    MarkdownTextView other(QStringLiteral("Другой текст"));
    QCOMPARE(other.blocks(), MarkdownTextView::parseBlocks(QStringLiteral("Другой текст")));
    MarkdownTextView view(QStringLiteral("Работаю…"));
    view.setText(reply);
    QCOMPARE(view.blocks(), ahead);
    QVERIFY(view.proseText().startsWith(QStringLiteral("разобрано заранее")));
    MarkdownTextView again(QStringLiteral("Работаю…"));
    again.setText(reply);
    QCOMPARE(again.blocks(), MarkdownTextView::parseBlocks(reply));
    QVERIFY(!takePreparedMarkdown(reply));
  }

  // A long reply made ready ahead takes the place of the text streamed: its
  // blocks and sections are taken as they are, and only the sections near
  // sight get widgets (those in sight written), the widgets shown before
  // handed on to them; the rest of the reply stays without until scrolled to.
  void markdownTakesALongTextMadeReadyAhead() {
    const QString streamed = partsReply(0, 30, QStringLiteral(": работаю"), QStringLiteral("cpp"),
                                        QStringLiteral("int v%1 = %1;"), 600 * 1024);
    ReplyArea shown(500);
    MarkdownTextView* view = shown.view;
    QVERIFY(shown.show());
    view->setText(streamed);
    QTRY_COMPARE(view->blocks(), MarkdownTextView::parseBlocks(streamed));
    QString reply = streamed;
    reply.replace(QStringLiteral(": работаю"), QStringLiteral(": готово"));
    const PreparedMarkdown ahead = prepareMarkdown(reply);
    keepPreparedMarkdown(ahead);
    const QList<QWidget*> before = view->sectionWidgets();
    view->setText(reply);
    QCOMPARE(view->text(), reply);
    QCOMPARE(view->blocks(), ahead.blocks);
    QCOMPARE(view->sectionCount(), int(ahead.sections.size()));
    QVERIFY(view->sectionCount() > 30);
    // Widgets for a few screens' worth of sections, the earlier ones among them.
    const QList<QWidget*> now = view->sectionWidgets();
    QVERIFY2(now.size() < 12, qPrintable(QString::number(now.size())));
    QVERIFY(std::any_of(now.cbegin(), now.cend(), [&](QWidget* w) { return before.contains(w); }));
    QVERIFY(view->parkedSections() > view->sectionCount() / 3);
    // Scrolled to its end, the last sections show the reply's last lines.
    QScrollBar* bar = shown.area.verticalScrollBar();
    const auto lastCodeShown = [&] {
      const QList<SmartCodeBlock*> cards = view->codeBlocks();
      return std::any_of(cards.cbegin(), cards.cend(),
                         [&](SmartCodeBlock* card) { return card->inputs().code == ahead.blocks.last().code; });
    };
    QTRY_VERIFY((bar->setValue(bar->maximum()), lastCodeShown()));
  }

  // Laid out before it is shown, a prose view has its final height in its
  // first paint: that paint changes no height.
  void markdownLaysProseOutBeforeItsFirstPaint() {
    const QString text = QStringLiteral("A line long enough to wrap more often than its estimate says, ").repeated(9) +
                         QStringLiteral("\n\nSecond paragraph — второй абзац");
    QScrollArea area;
    area.setWidgetResizable(true);
    area.resize(420, 600);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    // Made in a shown window and given its width, not yet painted.
    auto* view = new MarkdownTextView(text);
    area.setWidget(view);
    for (int pass = 0; pass < 2; ++pass) {
      view->layout()->activate();
      QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    QVERIFY(view->parkedSections() > 0);
    view->layOutProse();
    QCOMPARE(view->parkedSections(), 0);
    QList<int> heights;
    for (QWidget* w : view->sectionWidgets()) heights << w->height();
    for (QWidget* w : view->sectionWidgets()) w->repaint();
    QApplication::processEvents();
    QList<int> painted;
    for (QWidget* w : view->sectionWidgets()) painted << w->height();
    QCOMPARE(painted, heights);
  }

  // Chunk by chunk, each segment gets one widget, updated in place.
  // A text rebuilt from its start while on screen (a reply's final text
  // replacing what streamed) makes new prose sections in sight: each is as
  // tall as its text is estimated to be, not a pixel each, so that a paint
  // lays out the sections it shows and no more.
  void markdownEstimatesProseMadeOnScreen() {
    const auto reply = [](const QString& first, int parts) {
      return first + QLatin1Char('\n') +
             partsReply(parts, 10, QStringLiteral(": текст ответа"), QStringLiteral("cpp"), QStringLiteral("int v%1 = %1;"));
    };
    ReplyArea shown(400, reply(QStringLiteral("Начало"), 3));
    MarkdownTextView* view = shown.view;
    QVERIFY(shown.show());
    view->setText(reply(QStringLiteral("Другое начало"), 30));
    QApplication::processEvents();
    const int lineSpacing = QFontMetrics(textStyleFont(TextStyle::subheadline)).lineSpacing();
    int written = 0;
    for (QWidget* w : view->sectionWidgets()) {
      if (qobject_cast<SmartCodeBlock*>(w)) continue;
      if (!static_cast<QTextEdit*>(w)->document()->isEmpty()) ++written;
      else QVERIFY2(w->height() >= 5 * lineSpacing, qPrintable(QString::number(w->height())));
    }
    // What a 400-pixel view shows of the top.
    QVERIFY2(written <= 3, qPrintable(QString::number(written)));
    QCOMPARE(view->parkedSections(), 30 - written);
  }

  void feedReusesSegmentWidgets() {
    ManualClock clock;
    LiveOutputFeedView feed(clock);
    feed.resize(700, 500);
    feed.show();
    QString full;
    for (int i = 0; i < 12; ++i)
      full += QStringLiteral("Шаг %1: **готово**\n```bash\necho %1\nls -la\n```\n").arg(i);
    full += QStringLiteral("```swift\nlet streaming = true\n\n- Нажмите кнопку");
    QHash<int, QWidget*> first;
    for (int at = 1; at <= full.size(); at += 7) {
      feed.setInputs(full.left(at), {}, true);
      for (int id : feed.shownSegmentIds()) {
        QWidget* w = feed.segmentWidget(id);
        if (!first.contains(id)) first.insert(id, w);
      }
    }
    feed.setInputs(full, {}, true);
    const QList<LiveOutputSegment> segments = LiveOutputSegments::parse(full);
    QCOMPARE(feed.shownSegmentIds().size(), segments.size());
    QCOMPARE(feed.widgetsCreated(), segments.size());
    QVERIFY(feed.streamBar()->isVisible());
    QVERIFY(feed.streamPulse());
    auto* last = qobject_cast<MarkdownTextView*>(feed.segmentWidget(segments.last().id));
    QVERIFY(last);
    QCOMPARE(last->proseText(), QStringLiteral("•  Нажмите кнопку"));
    auto* code = qobject_cast<SmartCodeBlock*>(feed.segmentWidget(segments.last().id - 1));
    QVERIFY(code && code->rollingView());
    feed.setStreaming(false);
    QVERIFY(!feed.streamBar()->isVisible());
    QVERIFY(!feed.streamPulse());
    QVERIFY(!code->inputs().isStreaming);
  }

  // Output cut at the front drops whole segments there; the ids of the rest
  // go down, and each keeps its widget.
  void feedFollowsOutputCutAtTheFront() {
    QString full;
    for (int i = 0; i < 16; ++i)
      full += QStringLiteral("Step %1 of the run\nwith a second line\n```bash\necho %1\nls -la\n```\n").arg(i);
    LiveOutputFeedView feed;
    const int window = 260;
    // A segment shown whole in one step and again in the next keeps its
    // widget. (A cut inside a code block turns prose into code and back, as
    // the fences pair up differently; such segments are new.)
    QHash<QString, QWidget*> before;
    for (qsizetype end = 11; end < full.size() + 11; end += 11) {
      const QString text = full.left(end).right(window);
      feed.setInputs(text, {}, false);
      const QList<LiveOutputSegment> segments = LiveOutputSegments::parse(text);
      QCOMPARE(feed.shownSegmentIds().size(), segments.size());
      QHash<QString, QWidget*> now;
      for (int i = 0; i < segments.size(); ++i) {
        const LiveOutputSegment& s = segments[i];
        QCOMPARE(feed.shownSegmentIds()[i], s.id);
        QWidget* w = feed.segmentWidget(s.id);
        if (s.kind == LiveOutputSegment::Kind::text) {
          auto* prose = qobject_cast<MarkdownTextView*>(w);
          QVERIFY(prose);
          QCOMPARE(layoutDump(*prose), layoutDump(MarkdownTextView(s.text)));
        } else {
          auto* card = qobject_cast<SmartCodeBlock*>(w);
          QVERIFY(card);
          QCOMPARE(card->inputs().code, s.body);
        }
        const QString key = QString::number(int(s.kind)) + s.text + s.body;
        if (i == 0 || i + 1 == segments.size()) continue;
        if (before.contains(key)) QVERIFY2(w == before[key], qPrintable(key));
        now.insert(key, w);
      }
      before = now;
    }
  }

  // The first segment cut at the front keeps its widget also where no whole
  // segment follows it but the last (which may still grow): only the lines
  // gone and the lines come are written.
  void feedKeepsTheWidgetOfTheSegmentCutAtTheFront_data() {
    QTest::addColumn<QString>("after");  // what follows the prose after the cut
    QTest::newRow("nothing") << QString();
    QTest::newRow("a code block still growing") << QStringLiteral("```bash\necho more\n");
  }
  void feedKeepsTheWidgetOfTheSegmentCutAtTheFront() {
    QFETCH(QString, after);
    QString prose;
    for (int i = 0; i < 30; ++i) prose += QStringLiteral("Шаг %1: работаю над задачей 🚀\n").arg(i);
    const QString full = QStringLiteral("Начало\n```bash\necho 1\n```\n") + prose;
    LiveOutputFeedView feed;
    feed.setInputs(full, {}, true);
    QPointer<MarkdownTextView> view =
        qobject_cast<MarkdownTextView*>(feed.segmentWidget(LiveOutputSegments::parse(full).last().id));
    QVERIFY(view);
    view->proseText();  // written, as when shown
    const int built = view->blocksBuilt();
    const QString cut = prose.mid(prose.indexOf(QStringLiteral("Шаг 5:"))) +
                        QStringLiteral("Шаг 30: готово\nШаг 31: готово\n") + after;
    feed.setInputs(cut, {}, true);
    const QList<LiveOutputSegment> segments = LiveOutputSegments::parse(cut);
    QVERIFY(view && feed.segmentWidget(segments.first().id) == view);
    QCOMPARE(view->blocksBuilt() - built, 2);
    QCOMPARE(layoutDump(*view), layoutDump(MarkdownTextView(segments.first().text)));
  }

  void feedShowsTheLastFiftySegments() {
    LiveOutputFeedView feed;
    QString text;
    for (int i = 0; i < 30; ++i) text += QStringLiteral("Step %1\n```sh\necho %1\n```\n").arg(i);
    feed.setText(text);
    const QList<int> ids = feed.shownSegmentIds();
    QCOMPARE(ids.size(), 50);
    QCOMPARE(ids.first(), 10);
    QCOMPARE(ids.last(), 59);
  }

  void feedHandsArtifactsToItsCards() {
    LiveOutputFeedView feed;
    TaskArtifact diff = artifact(ArtifactKind::diff, QStringLiteral("App.swift"), QStringLiteral("@@"));
    feed.setInputs(QStringLiteral("```swift\n// Sources/App.swift\nlet a = 1\n```"), {}, false);
    auto* card = qobject_cast<SmartCodeBlock*>(feed.segmentWidget(0));
    QCOMPARE(card->rendering(), SmartCodeBlock::Rendering::codeCard);
    feed.setArtifacts({diff});
    QCOMPARE(feed.segmentWidget(0), card);
    QCOMPARE(card->rendering(), SmartCodeBlock::Rendering::diffCard);
  }

  void artifactCard_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("badge");
    QTest::newRow("log ru") << int(ArtifactKind::log) << 0 << "exclamationmark.triangle" << "ЛОГ";
    QTest::newRow("log en") << int(ArtifactKind::log) << 1 << "exclamationmark.triangle" << "LOG";
    QTest::newRow("diff ru") << int(ArtifactKind::diff) << 0 << "square.and.pencil" << "DIFF";
    QTest::newRow("command en") << int(ArtifactKind::command) << 1 << "terminal" << "COMMAND";
    QTest::newRow("note ru") << int(ArtifactKind::note) << 0 << "note.text" << "ЗАМЕТКА";
    QTest::newRow("file ru") << int(ArtifactKind::file) << 0 << "doc.text" << "ФАЙЛ";
  }
  void artifactCard() {
    QFETCH(int, kind);
    QFETCH(int, language);
    QFETCH(QString, symbol);
    QFETCH(QString, badge);
    setLanguage(language ? AppLanguage::en : AppLanguage::ru);
    const TaskArtifact a = artifact(ArtifactKind(kind), QStringLiteral("Очень длинный заголовок & <b>"), lines(30));
    ArtifactCard card(a);
    card.show();
    QCOMPARE(card.findChild<QLabel*>(QStringLiteral("kindIcon"))->property("symbol").toString(), symbol);
    QCOMPARE(card.badgeText(), badge);
    QCOMPARE(card.border(), withOpacity(ArtifactCard::kindColor(ArtifactKind(kind)), 0.2));
    QCOMPARE(card.shownContent(), lines(12));
    QCOMPARE(card.copyButton()->accessibleName(), QStringLiteral("Скопировать артефакт"));
    card.copyButton()->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), lines(30));
    QCOMPARE(card.findChild<QLabel*>(QStringLiteral("artifactTitle"))->textFormat(), Qt::PlainText);
  }

  void historyCard_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("bookmarked");
    QTest::addColumn<bool>("withBookmarkAction");
    QTest::addColumn<int>("language");
    QTest::newRow("failed, ru") << int(TaskState::failed) << false << true << 0;
    QTest::newRow("done, bookmarked, en") << int(TaskState::done) << true << true << 1;
    QTest::newRow("running, no favourite button") << int(TaskState::running) << false << false << 1;
  }
  void historyCard() {
    QFETCH(int, state);
    QFETCH(bool, bookmarked);
    QFETCH(bool, withBookmarkAction);
    QFETCH(int, language);
    const AppLanguage lang = language ? AppLanguage::en : AppLanguage::ru;
    TaskItem item;
    item.id = QUuid::createUuid();
    item.text = QStringLiteral("Сделай страницу & проверь");
    item.agent = LocalAgent::builtInAgents().first();
    item.createdAt = QDateTime(QDate(2026, 3, 4), QTime(15, 7), Qt::UTC);
    item.state = TaskState(state);
    item.isBookmarked = bookmarked;
    item.outputPreview = lines(30);
    int reused = 0, marked = 0;
    HistoryCard card(item, [&] { ++reused; }, withBookmarkAction ? std::function<void()>([&] { ++marked; }) : nullptr,
                     lang);
    card.show();
    QCOMPARE(card.failBadge()->isVisible(), item.state == TaskState::failed);
    QCOMPARE(card.failBadge()->text(), lang == AppLanguage::ru ? QStringLiteral("ОШИБКА") : QStringLiteral("FAIL"));
    QCOMPARE(card.bookmarkButton() != nullptr, withBookmarkAction);
    if (card.bookmarkButton()) {
      QCOMPARE(card.bookmarkButton()->property("symbol").toString(),
               bookmarked ? QStringLiteral("star.fill") : QStringLiteral("star"));
      QCOMPARE(card.bookmarkButton()->toolTip(),
               bookmarked ? (language ? QStringLiteral("Remove from favorites") : QStringLiteral("Убрать из избранного"))
                          : (language ? QStringLiteral("Add to favorites") : QStringLiteral("В избранное")));
      card.bookmarkButton()->click();
      QCOMPARE(marked, 1);
    }
    QCOMPARE(card.border(), bookmarked ? withOpacity(Theme::accentOrange(), 0.3) : withOpacity(Theme::rule(), 0.8));
    QCOMPARE(card.retryButton()->text(), language ? QStringLiteral("Retry") : QStringLiteral("Повторить"));
    card.retryButton()->click();
    QCOMPARE(reused, 1);
    QVERIFY(!card.outputPreview()->isVisible());
    QCOMPARE(card.expandButton()->accessibleName(), language ? QStringLiteral("Expand") : QStringLiteral("Развернуть"));
    card.expandButton()->click();
    QVERIFY(card.outputPreview()->isVisible());
    QCOMPARE(card.outputPreview()->text(), lines(20));
    QCOMPARE(card.expandButton()->accessibleName(), language ? QStringLiteral("Collapse") : QStringLiteral("Свернуть"));
    QVERIFY(!card.createdText().isEmpty());
  }

  void historyCardWithoutOutputShowsNothingMore() {
    TaskItem item;
    item.text = QStringLiteral("task");
    item.agent = LocalAgent::builtInAgents().first();
    item.createdAt = QDateTime::currentDateTimeUtc();
    HistoryCard card(item, [] {}, nullptr, AppLanguage::en);
    card.show();
    card.toggleExpanded();
    QVERIFY(!card.outputPreview()->isVisible());
  }

  void artifactCentreEmptyStates_data() {
    QTest::addColumn<int>("filter");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("title");
    QTest::newRow("all ru") << int(ArtifactCenterFilter::all) << 0 << "tray.full" << "Нет артефактов";
    QTest::newRow("all en") << int(ArtifactCenterFilter::all) << 1 << "tray.full" << "No artifacts";
    QTest::newRow("pinned en") << int(ArtifactCenterFilter::pinned) << 1 << "pin" << "Nothing pinned";
    QTest::newRow("logs ru") << int(ArtifactCenterFilter::log) << 0 << "exclamationmark.triangle" << "Нет логов";
  }
  void artifactCentreEmptyStates() {
    QFETCH(int, filter);
    QFETCH(int, language);
    QFETCH(QString, symbol);
    QFETCH(QString, title);
    Centre centre;
    centre.lang = language ? AppLanguage::en : AppLanguage::ru;
    if (filter != int(ArtifactCenterFilter::all))
      centre.artifacts = {artifact(ArtifactKind::command, QStringLiteral("ls"), QStringLiteral("ls -la"))};
    ArtifactsTabView view(centre.source(), ArtifactCenterFilter(filter));
    QVERIFY(view.emptyState());
    QCOMPARE(view.emptyState()->icon(), symbol);
    QCOMPARE(view.emptyState()->title(), title);
    QCOMPARE(view.emptyState()->subtitle(),
             language ? QStringLiteral("When the agent outputs code, diffs or commands — they will appear here")
                      : QStringLiteral("Когда агент напечатает код, diff или команды — они появятся здесь"));
    QCOMPARE(view.pinnedCountText(), QString());
  }

  void artifactCentrePinsAndFilters() {
    Centre centre;
    centre.artifacts = {artifact(ArtifactKind::diff, QStringLiteral("Main.swift"), QStringLiteral("@@ -1 +1 @@")),
                        artifact(ArtifactKind::command, QStringLiteral("build"), QStringLiteral("make & run"))};
    ArtifactsTabView view(centre.source());
    view.show();
    QCOMPARE(view.headerTitle(), QStringLiteral("Центр артефактов"));
    QCOMPARE(view.rows().size(), 2);
    QVERIFY(view.rows().first()->findChild<DiffCardView*>());
    QVERIFY(view.rows().last()->findChild<ArtifactCard*>());
    QCOMPARE(view.pinButtons().first()->toolTip(), QStringLiteral("Закрепить артефакт"));
    QCOMPARE(view.chips().first()->accessibleName(), QStringLiteral("Фильтр: Все"));
    QWidget* diffRow = view.rows().first();
    view.pinButtons().first()->click();
    QCOMPARE(view.pinnedCountText(), QStringLiteral("Закреплено: 1"));
    QCOMPARE(view.rows().first(), diffRow);  // rows are kept by artifact id
    QCOMPARE(view.pinButtons().first()->toolTip(), QStringLiteral("Убрать пин"));
    QCOMPARE(view.pinButtons().first()->property("symbol").toString(), QStringLiteral("pin.fill"));
    // The pinned filter lists the diff, again as a diff card.
    QSignalSpy changed(&view, &ArtifactsTabView::artifactFilterChanged);
    view.chips()[1]->click();
    QCOMPARE(changed.size(), 1);
    QCOMPARE(view.artifactFilter(), ArtifactCenterFilter::pinned);
    QCOMPARE(view.rows().size(), 1);
    QVERIFY(view.rows().first()->findChild<DiffCardView*>());
    // Switching the language keeps the filter and changes every text.
    centre.lang = AppLanguage::en;
    view.refresh();
    QCOMPARE(view.artifactFilter(), ArtifactCenterFilter::pinned);
    QCOMPARE(view.headerTitle(), QStringLiteral("Artifact Center"));
    QCOMPARE(view.pinnedCountText(), QStringLiteral("Pinned: 1"));
    QCOMPARE(view.chips()[3]->text(), QStringLiteral("Commands"));
    QCOMPARE(view.chips()[1]->accessibleName(), QStringLiteral("Filter: Pinned"));
    QCOMPARE(view.pinButtons().first()->toolTip(), QStringLiteral("Unpin"));
    view.pinButtons().first()->click();
    QCOMPARE(view.rows().size(), 0);
    QCOMPARE(view.emptyState()->title(), QStringLiteral("Nothing pinned"));
  }

  // Through the view model: its list, its pins and its language.
  void artifactCentreFollowsTheViewModel() {
    AppViewModel vm(std::make_unique<AgentStore>());
    TaskItem task;
    task.id = QUuid::createUuid();
    task.agent = LocalAgent::builtInAgents().first();
    task.createdAt = QDateTime::currentDateTimeUtc();
    task.artifacts = {artifact(ArtifactKind::note, QStringLiteral("Заметка"), QStringLiteral("текст")),
                      artifact(ArtifactKind::log, QStringLiteral("build.log"), QStringLiteral("error"), 5)};
    vm.setTaskQueue({task});
    vm.refreshArtifactCenterItems();
    ArtifactsTabView view(vm);
    QCOMPARE(view.rows().size(), 2);
    view.pinButtons().last()->click();
    QVERIFY(vm.pinnedArtifactKeys().contains(AppViewModel::artifactKey(task.artifacts.first()))
            || vm.pinnedArtifactKeys().contains(AppViewModel::artifactKey(task.artifacts.last())));
    QCOMPARE(view.pinnedCountText(), QStringLiteral("Закреплено: 1"));
    vm.setAppLanguage(AppLanguage::en);
    QCOMPARE(view.headerTitle(), QStringLiteral("Artifact Center"));
    QCOMPARE(view.pinnedCountText(), QStringLiteral("Pinned: 1"));
  }

  void filterTable() {
    QCOMPARE(allArtifactCenterFilters().size(), 7);
    for (ArtifactCenterFilter f : allArtifactCenterFilters())
      QCOMPARE(artifactCenterFilterFromRawValue(artifactCenterFilterRawValue(f)), std::optional(f));
    QCOMPARE(artifactCenterFilterFromRawValue(QStringLiteral("All")), std::nullopt);
    QCOMPARE(artifactCenterFilterTitle(ArtifactCenterFilter::note, AppLanguage::ru), QStringLiteral("Заметки"));
    QCOMPARE(artifactCenterFilterTitle(ArtifactCenterFilter::diff, AppLanguage::ru), QStringLiteral("Diff"));
  }
};

QTEST_MAIN(TestReplyViews)
#include "tst_reply_views.moc"
