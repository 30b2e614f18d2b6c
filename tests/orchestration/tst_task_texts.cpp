// Texts and rules of the road of a task that need no view model: slash
// command parsing, conversation context, API request assembly and the
// texts of a CLI run.
#include "base/ids.h"
#include "base/text.h"
#include "orchestration/api_request_assembly.h"
#include "orchestration/conversation_context.h"
#include "orchestration/slash_commands.h"
#include "orchestration/task_execution_texts.h"

#include <QTest>

using namespace korvantis;

namespace {

// An empty `author` gives "You" for a user message and "Claude" for the other roles, system
// included. Tests that look for `[Claude]` headings in the context text rely on this default.
ChatMessage message(MessageRole role, const QString& text, const QString& author = QString()) {
  ChatMessage m;
  m.id = newUuid();
  m.role = role;
  m.author = author.isEmpty() ? (role == MessageRole::user ? QStringLiteral("You") : QStringLiteral("Claude")) : author;
  m.text = text;
  return m;
}

// Each call gives a new id, so two tasks with the same state and text still differ.
TaskItem task(TaskState state, const QString& text) {
  TaskItem t;
  t.id = newUuid();
  t.state = state;
  t.text = text;
  return t;
}

// The progress preview as its rule reads, over the whole text.
QString naivePreview(const QString& text) {
  // The order of steps matters. Breaks become blanks before anything is counted, because CR LF is
  // one grapheme cluster while CR and a blank are two: 200 times "ab\r\n" goes from 600 clusters
  // to 800 before trimming. Trimming comes before the count too, so 240 letters followed only by
  // blanks stay at 240 and get no dots, whereas 240 letters, a blank and a "b" make 242 and are
  // cut to 240 plus "...".
  QString flat = text;
  flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
  flat = trimmedWhitespace(flat);
  return graphemeCount(flat) >= 241 ? firstGraphemes(flat, 240) + QStringLiteral("...") : flat;
}

}  // namespace

// Qt Test runs the private slots as tests and calls a slot named `x_data` first to fill the rows
// for `x`. The two names must stay paired, and each QFETCH must use a column's exact name and
// type. Rows share no state, because each test builds its own messages, tasks and agents.
class TaskTextsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void slashParsing_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("command");  // -1: none
    QTest::addColumn<QString>("argument");
    QTest::newRow("clear") << "/clear" << int(SlashCommand::clear) << "";
    QTest::newRow("capitals and more words") << "/CLEAR all of it" << int(SlashCommand::clear) << "all of it";
    QTest::newRow("extra letters") << "/clearall" << -1 << "";
    // Only the first blank separates the word from its argument. With two blanks typed, the second
    // stays at the front of the argument.
    QTest::newRow("agent keeps the argument's blanks") << "/agent  Codex" << int(SlashCommand::agent) << " Codex";
    // Splitting the text does not depend on knowing the command: the lookup finds nothing for
    // "deploy", yet the argument is still "now".
    QTest::newRow("unknown") << "/deploy now" << -1 << "now";
    QTest::newRow("prod") << "/prod" << int(SlashCommand::prod) << "";
    QTest::newRow("new") << "/New" << int(SlashCommand::newSession) << "";
  }
  void slashParsing() {
    QFETCH(QString, text);
    QFETCH(int, command);
    QFETCH(QString, argument);
    // Parsing and lookup are two steps, checked separately: the first splits the text into a word
    // and an argument, the second maps the word to a command or to nothing. An empty lookup
    // becomes -1 so that it fits the int column.
    const SlashCommandText parsed = parseSlashCommandText(text);
    const std::optional<SlashCommand> found = slashCommandForWord(parsed.command);
    QCOMPARE(found ? int(*found) : -1, command);
    QCOMPARE(parsed.argument, argument);
  }

  void retryTakesTheNewestFinishedTask() {
    // New tasks are put at the front of the queue.
    const QList<TaskItem> queue{task(TaskState::running, "now"), task(TaskState::failed, "newest"),
                                task(TaskState::done, "older"), task(TaskState::queued, "waiting")};
    // The running task at index 0 is passed over, and the failed one at 1 wins over the done one
    // at 2. Both outcomes count as finished, and the first found from the front is the newest.
    QCOMPARE(retryTaskIndex(queue), std::optional<qsizetype>(1));
    QCOMPARE(retryTaskIndex({task(TaskState::running, "a"), task(TaskState::queued, "b")}),
             std::nullopt);
  }

  void agentLookup() {
    LocalAgent a{"a", "Claude Code", "claude", {}, {}, {}, {}, true};
    LocalAgent b{"b", "Codex", "codex", {}, {}, {}, {}, false};
    const QList<LocalAgent> agents{a, b};
    // Case is ignored, and the full name matches as well as the short one. The agent whose last
    // field is false is still found here and still listed in the text below.
    QCOMPARE(findAgentForCommand(agents, "CODEX")->id, QStringLiteral("b"));
    QCOMPARE(findAgentForCommand(agents, "claude code")->id, QStringLiteral("a"));
    // The lookup does not trim its argument, so the leading blank that parsing keeps from "/agent
    // Codex" would make the match fail.
    QVERIFY(!findAgentForCommand(agents, " codex"));
    QCOMPARE(slashAgentNotFoundText(agents, AppLanguage::en),
             QStringLiteral("Agent not found. Available: Claude Code, Codex"));
  }

  void helpLists() {
    QCOMPARE(slashHelpText(AppLanguage::en, false),
             QStringLiteral("/clear — clear chat\n/new — new session\n/retry — retry last task\n"
                            "/agent <name> — select agent\n/export — export diagnostics"));
    // The second argument adds the /dev line at the end; with false, as above, the list stops at
    // /export.
    QCOMPARE(slashHelpText(AppLanguage::ru, true).split('\n').last(),
             QStringLiteral("/dev — режим разработки"));
  }

  void contextOfShortChat() {
    QList<ChatMessage> chat{message(MessageRole::user, "  fix the bug  "),
                            message(MessageRole::system, "Router notice", "Router"),
                            message(MessageRole::assistant, "   "),
                            message(MessageRole::assistant, "done\nreally")};
    const BuiltContext built = buildContextText(chat, std::nullopt, AppLanguage::en);
    // The system notice and the blank reply leave no section behind. Outer blanks are trimmed
    // while the break inside "done\nreally" is kept. A user's heading is the fixed "[User]", not
    // the author "You", whereas a reply is headed by its author.
    QCOMPARE(built.text, QStringLiteral("Recent messages:\n\n[User]:\nfix the bug\n\n[Claude]:\ndone\nreally"));
    QVERIFY(!built.newSummary);
    QCOMPARE(buildContextText({}, std::nullopt, AppLanguage::en).text, QString());
    // Only system messages and a stored summary: the summary section alone.
    QCOMPARE(buildContextText({message(MessageRole::system, "x")}, QStringLiteral("S"), AppLanguage::ru).text,
             QStringLiteral("Сводка предыдущего контекста:\nS"));
  }

  void contextSummarisesOlderMessages() {
    QList<ChatMessage> chat;
    // This is the eleventh message from the end, and the ten added below stay word for word, so it
    // alone goes into the summary.
    chat << message(MessageRole::user, QStringLiteral("first\nrequest ") + QString(130, 'x'));
    for (int i = 0; i < 10; ++i)
      chat << message(i % 2 ? MessageRole::user : MessageRole::assistant, QStringLiteral("m%1").arg(i));
    const BuiltContext built = buildContextText(chat, QStringLiteral("old"), AppLanguage::en);
    // The count covers just the summarised messages, hence 1 and not 11. The request is put on one
    // line first, then cut: "first request " is 14 characters, so 106 of the 130 x's remain before
    // the dots. The new summary takes the place of the stored "old".
    const QString expectedSummary = QStringLiteral("Total messages in history: 1.\nMain user requests:\n- ") +
                                    firstGraphemes(QStringLiteral("first request ") + QString(130, 'x'), 120) +
                                    QStringLiteral("...");
    QCOMPARE(built.newSummary.value_or(QString()), expectedSummary);
    QVERIFY(built.text.startsWith(QStringLiteral("Previous context summary:\n") + expectedSummary + "\n\nRecent messages:\n\n[Claude]:\nm0"));
  }

  void contextKeepsItsLastCharacters() {
    QList<ChatMessage> chat{message(MessageRole::user, QString(7000, 'a')),
                            message(MessageRole::assistant, QString(7000, 'b') + QStringLiteral("🙂"))};
    // The two messages hold 14001 clusters besides their headings, which is over the limit. The
    // cut is made at the front, so the summary section, which comes first, is lost before any
    // recent message is.
    const QString text = buildContextText(chat, QStringLiteral("summary"), AppLanguage::en).text;
    QCOMPARE(graphemeCount(text), kMaxContextCharacters);
    QVERIFY(text.endsWith(QStringLiteral("b🙂")));
    QVERIFY(!text.contains(QStringLiteral("summary")));
    // A reply longer than the text kept, then a short request: the kept text
    // is the end of the whole context, emoji and all.
    const QString reply = QStringLiteral("слово 👩‍💻 ").repeated(3000) + QStringLiteral("конец");
    // The emoji is one cluster of five UTF-16 units, so a limit counted in units, or a cut inside
    // the sequence, would give a different tail. The reply alone is 24005 clusters, longer than
    // the text kept, so `whole` can leave the summary out and still end the same.
    QList<ChatMessage> longer{message(MessageRole::user, "start"), message(MessageRole::assistant, reply),
                              message(MessageRole::user, "next")};
    const QString whole = QStringLiteral("Recent messages:\n\n[User]:\nstart\n\n[Claude]:\n") + reply +
                          QStringLiteral("\n\n[User]:\nnext");
    QCOMPARE(buildContextText(longer, QStringLiteral("summary"), AppLanguage::en).text,
             lastGraphemes(whole, kMaxContextCharacters));
  }

  void apiHistory() {
    QList<ChatMessage> chat{message(MessageRole::assistant, "welcome"),
                            message(MessageRole::user, "q1"),
                            message(MessageRole::system, "noise"),
                            message(MessageRole::assistant, " a1 "),
                            message(MessageRole::user, "   "),
                            message(MessageRole::user, "q2")};
    QList<ApiHistoryEntry> history = apiMessageHistory(chat, 10, 12000);
    // Of six messages, the leading "welcome", the system one and the blank one are dropped,
    // leaving q1, a1 and q2 in chat order.
    QCOMPARE(history.size(), 3);
    QCOMPARE(history.at(0).value("role"), QStringLiteral("user"));
    QCOMPARE(history.at(1).value("content"), QStringLiteral("a1"));
    QCOMPARE(history.at(0).keys(), QStringList({"content", "role"}));
    // The budget stops the walk; a newest message over it gives nothing.
    QCOMPARE(apiMessageHistory(chat, 10, 4).size(), 1);
    // A message over the budget is left out whole rather than shortened. In the check above, a
    // budget of 4 cannot reach back to q1, and since an assistant entry may not lead, q2 alone
    // remains.
    QVERIFY(apiMessageHistory({message(MessageRole::user, QString(20, 'x'))}, 10, 10).isEmpty());
    // Only one leading assistant entry is dropped.
    QList<ChatMessage> two{message(MessageRole::assistant, "a"), message(MessageRole::assistant, "b"),
                           message(MessageRole::user, "c")};
    QCOMPARE(apiMessageHistory(two, 10, 100).first().value("content"), QStringLiteral("b"));
  }

  void attachmentsBlock_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("sizeText");
    QTest::newRow("1023") << qint64(1023) << "1023 B";
    QTest::newRow("1024") << qint64(1024) << "1 KB";
    // Kilobytes are rounded down: 1536 is one and a half but shows as 1, and one byte below a
    // megabyte shows as 1023 KB. From 1048576 on, one decimal is shown.
    QTest::newRow("1536") << qint64(1536) << "1 KB";
    QTest::newRow("1048575") << qint64(1048575) << "1023 KB";
    QTest::newRow("1048576") << qint64(1048576) << "1.0 MB";
    QTest::newRow("5.5 MB") << qint64(5767168) << "5.5 MB";
  }
  void attachmentsBlock() {
    QFETCH(qint64, size);
    QFETCH(QString, sizeText);
    AttachedFile text{newUuid(), "notes.md", size, QStringLiteral("body"), std::nullopt, std::nullopt};
    AttachedFile image{newUuid(), "shot.png", 10, std::nullopt, QByteArray("x"), QStringLiteral("/p")};
    // The image carries no text and is skipped without leaving an empty block or separator. The
    // same file given twice appears twice.
    QCOMPARE(attachmentsContextBlock({image, text, text}),
             QStringLiteral("--- notes.md (%1) ---\nbody\n---\n\n--- notes.md (%1) ---\nbody\n---").arg(sizeText));
    QCOMPARE(attachmentsContextBlock({image}), QString());
  }

  void apiRuns() {
    auto config = [](ApiProvider provider, bool enabled, QStringList selected, QStringList disabled) {
      ApiAgentConfig c;
      c.id = newUuid();
      c.provider = provider;
      c.isEnabled = enabled;
      c.selectedModels = selected;
      c.disabledModels = disabled;
      return c;
    };
    const QList<ApiAgentConfig> configs{
        config(ApiProvider::anthropic, true, {"x"}, {}),
        config(ApiProvider::openai, false, {}, {}),
        config(ApiProvider::openrouter, true, {"A", "B", "", "C"}, {"B"}),
        config(ApiProvider::openrouter, true, {}, {}),
        config(ApiProvider::unknown, true, {}, {})};
    QStringList plan;
    for (const auto& [c, model] : apiRunPlan(configs))
      plan << apiProviderRawValue(c.provider) + ":" + model;
    // Configurations keep their order, and the switched-off one gives no run. Selected models
    // count only for openrouter: anthropic has "x" selected yet runs as "default". For openrouter,
    // the disabled "B" and the empty name are skipped, and a configuration with nothing selected
    // gives no run at all.
    QCOMPARE(plan, QStringList({"anthropic:default", "openrouter:A", "openrouter:C", "unknown:default"}));

    const ApiAgentConfig c = configs.first();
    QCOMPARE(apiInstructionsKey(c, "default"), QStringLiteral("api:") + uuidText(c.id));
    QCOMPARE(apiInstructionsKey(c, "m/x"), QStringLiteral("model:") + uuidText(c.id) + "|m/x");
    QCOMPARE(apiMessageAuthor(c, "default"), c.displayName());
    QCOMPARE(apiMessageAuthor(c, "m/x"), QStringLiteral("m/x"));
    // "default" is a marker for having no particular model, so it becomes an empty argument, and
    // above it selects the "api:" key and the configuration's display name.
    QCOMPARE(apiModelArgument("default"), QString());

    // With no instructions of its own, the prompt opens directly with the HTML rules, without a
    // blank line before them. The tools text comes last.
    const QString prompt = apiSystemPrompt(QString(), AppLanguage::en, "TOOLS");
    QVERIFY(prompt.startsWith("WHEN MODIFYING HTML CODE"));
    QVERIFY(prompt.endsWith("```html block as usual.\n\nTOOLS"));
    QVERIFY(apiSystemPrompt("Be brief", AppLanguage::ru, "TOOLS").startsWith("Be brief\n\nКОГДА ИЗМЕНЯЕШЬ HTML-КОД"));
  }

  void progressPreviewFollowsItsRule_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("blank") << QStringLiteral(" \n\t ");
    QTest::newRow("short with breaks") << QStringLiteral("\n\n  line one\nline two  \n");
    QTest::newRow("exactly 240") << QString(240, 'a');
    QTest::newRow("241") << QString(241, 'a');
    QTest::newRow("240 then blanks") << QString(240, 'a') + QStringLiteral("   \n \n");
    QTest::newRow("240, blank, letter") << QString(240, 'a') + QStringLiteral(" b");
    QTest::newRow("300 emoji") << QStringLiteral("👩‍💻").repeated(300);
    QTest::newRow("combining accents") << QStringLiteral("e\u0301").repeated(260);
    QTest::newRow("crlf") << QStringLiteral("ab\r\n").repeated(200);
    // The 5000 blanks must not use up the 240 characters: the preview is made of z's.
    QTest::newRow("long leading blanks") << QString(5000, ' ') + QString(300, 'z');
    QTest::newRow("long reply") << QStringLiteral("word ").repeated(100000);
  }
  void progressPreviewFollowsItsRule() {
    QFETCH(QString, text);
    // The expected text is computed by the plain version above, so a change to the rule has to be
    // made in both.
    QCOMPARE(progressPreview(text), naivePreview(text));
  }

  void cliFailures() {
    QCOMPARE(cliFailure(ProcessRunnerError::commandTimedOut, "Codex", AppLanguage::en).text,
             QStringLiteral("Command timed out. Clarify the task or break it into smaller parts."));
    QCOMPARE(cliFailure(ProcessRunnerError::commandCancelled, "Codex", AppLanguage::ru).text,
             QStringLiteral("Остановлено пользователем."));
    // A cancelled run has its own exit code, -2, distinct from the -1 of a failed launch.
    QCOMPARE(cliFailure(ProcessRunnerError::commandCancelled, "Codex", AppLanguage::ru).exitCode, -2);
    const CliFailure failed = cliFailure(ProcessRunnerError::commandFailedToStart, "Codex", AppLanguage::en);
    QCOMPARE(failed.text, QStringLiteral("Failed to launch Codex. Check CLI installation and authorization."));
    QCOMPARE(failed.exitCode, -1);
    QCOMPARE(agentSwitchedOffNotice("Codex", AppLanguage::en), QStringLiteral("Codex is disabled (OFF)."));
  }

  void promptParts() {
    QCOMPARE(cliHistoryPart(QString(), std::nullopt, AppLanguage::en), std::nullopt);
    const QString withCode = cliHistoryPart("ctx", QStringLiteral("Text(\"x\")"), AppLanguage::en).value();
    QVERIFY(withCode.startsWith("ctx\n\nCurrent SwiftUI code running on simulator:\n```swift\nText(\"x\")\n```\n"));
    // An empty project part adds no separator; the blank line appears only between two parts that
    // both have text.
    QCOMPARE(cliMemoryPart(QString(), "tools"), std::optional<QString>("tools"));
    QCOMPARE(cliMemoryPart("proj", "tools"), std::optional<QString>("proj\n\ntools"));
  }

  void judgeVariants() {
    QCOMPARE(judgeVariantText(0, "Codex", "answer", 6000), QStringLiteral("Вариант 1 (Codex):\nanswer"));
    const QString exact(6000, 'r');
    QCOMPARE(judgeVariantText(2, "A", exact, 6000), QStringLiteral("Вариант 3 (A):\n") + exact);
    // The limit applies to the answer alone: 6000 characters pass whole, while 6001 are cut to
    // 6000 and the marker is added on top. The index counts from 0 but the label from 1.
    QCOMPARE(judgeVariantText(1, "A", exact + "s", 6000),
             QStringLiteral("Вариант 2 (A):\n") + exact + QStringLiteral("\n...[truncated]"));
  }

  void replyTexts() {
    // A blank final reply falls back to the streamed text, trimmed. A final reply with any text
    // wins and keeps its outer blanks.
    QCOMPARE(finalReplyText(" \n", "  streamed \n"), QStringLiteral("streamed"));
    QCOMPARE(finalReplyText(" final ", "streamed"), QStringLiteral(" final "));
    // A success keeps 500 characters of output and a failure 300, in both cases without a mark at
    // the cut.
    QCOMPARE(toolResultText("read_file", true, QString(600, 'o')), QStringLiteral("✅ read_file: ") + QString(500, 'o'));
    QCOMPARE(toolResultText("git", false, QString(600, 'e')), QStringLiteral("❌ git: ") + QString(300, 'e'));
    QCOMPARE(graphemeCount(liveOutputTail(QString(18001, 'x') + "🙂")), kLiveOutputCharacterLimit);
  }

  void promptCleaning() {
    const QString text = QStringLiteral("a\x1B[31mred\x1B[0m") + QChar(u'\0') + QStringLiteral("b\x1B[1;2Hc");
    // Escape sequences go as a whole, parameters and final letter included, for colours and cursor
    // moves alike. The NUL is removed too, and the letters around it close up.
    QCOMPARE(cleanPromptText(text), QStringLiteral("aredbc"));
    const QString long60k = QString(59999, 'x') + QStringLiteral("🙂");
    QCOMPARE(graphemeCount(cleanPromptText(long60k)), 50000);
  }
};

// This main creates a QCoreApplication without a GUI, so a test that needs windows or fonts cannot
// be added here as it stands.
QTEST_GUILESS_MAIN(TaskTextsTest)
#include "tst_task_texts.moc"
