// The chat's search: run off the window's thread, its answer taken when it
// is done and dropped when a newer text was typed meanwhile.
#include "base/background_pool.h"
#include "agents/agent_store.h"
#include "orchestration/app_view_model.h"
#include "support/chat_messages.h"
#include "support/temp_home.h"
#include "ui/common/lazy_column.h"
#include "ui/chat/chat_search.h"
#include "ui/chat/chat_tab_view.h"
#include "ui/chat/message_bubble.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLineEdit>
#include <QTextBlock>
#include <QTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

using namespace korvantis;

namespace {

// Every worker done and every answer delivered.
void settle() {
  backgroundPool().waitForDone();
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
}

// The marked occurrence in sight in the chat's list: the start of the line
// it is in ("tag one: …"), and how many are marked; "" when none is marked
// in sight.
struct Marked {
  QString line;
  int marks = 0;
};
Marked markedInSight(ChatTabView& tab) {
  QAbstractScrollArea* list = tab.listView();
  Marked out;
  for (QTextEdit* prose : list->viewport()->findChildren<QTextEdit*>()) {
    if (!prose->isVisible()) continue;
    for (const QTextEdit::ExtraSelection& mark : prose->extraSelections()) {
      if (!mark.cursor.hasSelection()) continue;
      ++out.marks;
      QTextCursor start = mark.cursor;
      start.setPosition(mark.cursor.selectionStart());
      const QRect r = prose->cursorRect(start).translated(prose->viewport()->mapTo(list->viewport(), QPoint(0, 0)));
      if (mark.cursor.selectedText().compare(QStringLiteral("needle"), Qt::CaseInsensitive) == 0 &&
          list->viewport()->rect().contains(r))
        out.line = mark.cursor.block().text().section(QLatin1Char(':'), 0, 0);
    }
  }
  return out;
}

}  // namespace

class ChatSearchTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Found in pieces, forwards and backwards, across the seams of the pieces
  // and whatever the case.
  void findsAcrossPieces_data() {
    QTest::addColumn<qsizetype>("at");
    QTest::newRow("at the start") << qsizetype(0);
    QTest::newRow("across the first seam") << (qsizetype(1) << 20) - 3;
    QTest::newRow("deep in") << qsizetype(3) * (1 << 20) + 17;
  }
  void findsAcrossPieces() {
    QFETCH(qsizetype, at);
    QString text(qsizetype(4) << 20, QLatin1Char('x'));
    text.replace(at, 6, QStringLiteral("Needle"));
    const QStringMatcher matcher(QStringLiteral("nEEDLE"), Qt::CaseInsensitive);
    QCOMPARE(findInPieces(text, matcher, 0, true), at);
    QCOMPARE(findInPieces(text, matcher, at + 1, true), qsizetype(-1));
    QCOMPARE(findInPieces(text, matcher, text.size(), false), at);
    QCOMPARE(findInPieces(text, matcher, at, false), qsizetype(-1));
    QCOMPARE(findInPieces(text, matcher, 0, true, [] { return true; }), qsizetype(-1));
  }

  // The count and the list follow once the search is done, not while the
  // text is typed; a text typed over another drops the older one's answer.
  void theCountArrivesAndASupersededAnswerIsDropped() {
    test::TempHome home;
    AppViewModel vm(std::make_unique<AgentStore>());
    const QString filler = QStringLiteral("Строка ответа без искомого слова.\n").repeated(20000);
    vm.chat().setMessages({test::chatMessage(MessageRole::user, QStringLiteral("Find the alpha and the beta")),
                           test::chatMessage(MessageRole::assistant, filler + QStringLiteral("ALPHA at the end")),
                           test::chatMessage(MessageRole::user, QStringLiteral("only alpha here")),
                           test::chatMessage(MessageRole::assistant, filler + QStringLiteral("Beta, once"))});
    ChatTabView tab(vm, false, {});
    tab.resize(900, 700);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    tab.toggleSearch();
    auto* search = tab.findChild<ChatSearch*>();
    QVERIFY(search);
    QStringList answers;
    connect(search, &ChatSearch::answered, this, [&] { answers << search->answer()->query; });

    tab.setSearchText(QStringLiteral("alpha"));
    // Typed: nothing searched on the window's thread yet.
    QCOMPARE(tab.matchCountText(), QString());
    QCOMPARE(tab.visibleMessageCount(), 4);
    QTRY_COMPARE(tab.matchCountText(), QStringLiteral("3"));
    QCOMPARE(tab.answeredSearchText(), QStringLiteral("alpha"));
    QCOMPARE(tab.visibleMessageCount(), 3);
    QCOMPARE(answers.last(), QStringLiteral("alpha"));

    // Two texts typed in one go: only the newer one is answered.
    tab.setSearchText(QStringLiteral("alp"));
    tab.setSearchText(QStringLiteral("beta"));
    settle();
    QTRY_COMPARE(tab.answeredSearchText(), QStringLiteral("beta"));
    settle();
    QVERIFY2(!answers.contains(QStringLiteral("alp")), qPrintable(answers.join(QLatin1Char(','))));
    QCOMPARE(tab.matchCountText(), QStringLiteral("2"));
    QCOMPARE(tab.visibleMessageCount(), 2);

    // A message that arrives is searched too.
    ChatMessage more = test::chatMessage(MessageRole::assistant, QStringLiteral("beta again"));
    QList<ChatMessage> all = vm.chat().messages();
    all << more;
    vm.chat().setMessages(all);
    QTRY_COMPARE(tab.matchCountText(), QStringLiteral("3"));

    // Emptied: the whole window at once.
    tab.setSearchText(QString());
    QCOMPARE(tab.matchCountText(), QString());
    QCOMPARE(tab.visibleMessageCount(), 5);
  }

  // Enter in the search field brings the next occurrence into view and
  // marks it, in replies long enough to be shown a part at a time; Enter
  // again goes on to the next one, Shift+Enter back.
  void enterGoesFromHitToHit() {
    test::TempHome home;
    AppViewModel vm(std::make_unique<AgentStore>());
    const QString filler = QStringLiteral("Обычная строка длинного ответа, в которой нет искомого слова.\n\n");
    const QString first = filler.repeated(1000) + QStringLiteral("tag one: the needle is here\n\n") + filler.repeated(2000);
    const QString third = filler.repeated(600) + QStringLiteral("tag two: a NEEDLE\n\n") + filler.repeated(2400) +
                          QStringLiteral("tag three: **Needle** in bold\n\n") + filler.repeated(100);
    vm.chat().setMessages({test::chatMessage(MessageRole::user, QStringLiteral("first question")),
                           test::chatMessage(MessageRole::assistant, first),
                           test::chatMessage(MessageRole::user, QStringLiteral("second question")),
                           test::chatMessage(MessageRole::assistant, filler.repeated(3000)),
                           test::chatMessage(MessageRole::user, QStringLiteral("third question")),
                           test::chatMessage(MessageRole::assistant, third)});
    ChatTabView tab(vm, false, {});
    tab.resize(900, 700);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    tab.openSearch();
    auto* field = tab.findChild<QLineEdit*>();
    QVERIFY(field);
    QTest::keyClicks(field, QStringLiteral("needle"));
    QTRY_COMPARE(tab.matchCountText(), QStringLiteral("2"));
    QCOMPARE(markedInSight(tab).marks, 0);

    struct Step {
      Qt::KeyboardModifiers modifiers;
      QString line;
    };
    const QList<Step> steps = {{Qt::NoModifier, QStringLiteral("tag one")},
                               {Qt::NoModifier, QStringLiteral("tag two")},
                               {Qt::NoModifier, QStringLiteral("tag three")},
                               {Qt::ShiftModifier, QStringLiteral("tag two")},
                               {Qt::NoModifier, QStringLiteral("tag three")},
                               {Qt::NoModifier, QStringLiteral("tag one")}};
    for (const Step& step : steps) {
      QTest::keyClick(field, Qt::Key_Return, step.modifiers);
      QTRY_VERIFY2_WITH_TIMEOUT(markedInSight(tab).line == step.line,
                                qPrintable(QStringLiteral("%1 expected, \"%2\" marked in sight (hit at %3)")
                                               .arg(step.line, markedInSight(tab).line)
                                               .arg(tab.hitOffset())),
                                10000);
      QCOMPARE(markedInSight(tab).marks, 1);
    }
  }
};

QTEST_MAIN(ChatSearchTest)
#include "tst_chat_search.moc"
