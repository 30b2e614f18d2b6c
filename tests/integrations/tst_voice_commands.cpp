// Spoken commands and dictation of the central view model, fed as the
// recognizer's partial results through a stand-in voice service.
#include "orchestration/slash_commands.h"
#include "orchestration/view_model_fixture.h"
#include "support/fake_voice.h"

#include <QSignalSpy>

using namespace korvantis;
using namespace korvantis::test;

namespace {

struct VoiceFixture {
  ViewModelFixture f;
  FakeVoice voice;
  AppViewModel* vm = nullptr;

  explicit VoiceFixture(AppLanguage language = AppLanguage::ru) {
    // The callback places the fake's service in the provider, so results posted through
    // `voice.backend` reach this view model. It runs in the constructor body, when `f` and `voice`
    // are both already built.
    vm = &f.make(false, [this](ServiceProvider& services) { services.voiceService = voice.makeService(); });
    f.settle();
    vm->setAppLanguage(language);
    QList<LocalAgent> agents;
    // These ids are the ones the `agent:` rows of `commandRows` expect to find selected.
    for (const char* id : {"builtin-claude", "builtin-codex", "builtin-gemini", "builtin-qwen"})
      agents.append(makeAgent(QString::fromLatin1(id)));
    vm->agentVM().setLocalAgents(agents);
  }

  // Needs an idle service, because the call is a toggle: made while listening it would stop
  // instead. A failed QVERIFY here returns from this helper only, and the calling test runs on.
  void listen() {
    await(vm->toggleVoiceControl());
    QVERIFY(vm->voiceService().isListening());
  }
  void stop() {
    await(vm->toggleVoiceControl());
    QVERIFY(!vm->voiceService().isListening());
  }
  // One partial result of the current recognition, delivered.
  void hear(const QString& text) {
    // Posting merely queues the result. It takes effect while `settle` runs, so callers can check
    // state as soon as `hear` returns.
    voice.backend->postResult(text);
    f.settle();
  }
  QList<ChatMessage> messagesBy(const QString& author) const {
    QList<ChatMessage> out;
    for (const ChatMessage& message : vm->chat().messages())
      if (message.author == author) out.append(message);
    return out;
  }
  // The author label follows the current app language, so messages posted under the other
  // language's label would not be found after a switch.
  QList<ChatMessage> voiceMessages() const {
    return messagesBy(bilingual(vm->appLanguage(), QStringLiteral("Voice"), QStringLiteral("Голос")));
  }
};

}  // namespace

class VoiceCommandsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Runs each row once per app language. The spoken text stays the same in both, and only the
  // expected message changes. The number in a row name gives its place in the order in which
  // commands are tried.
  void commandRows_data() {
    QTest::addColumn<AppLanguage>("language");
    QTest::addColumn<QString>("heard");
    QTest::addColumn<QString>("effect");
    QTest::addColumn<QString>("message");
    // `effect` is a tag that `commandRows` branches on. An empty message means that the command
    // must post nothing under the voice author.
    struct Row {
      const char* name;
      const char* heard;
      const char* effect;
      const char* english;
      const char* russian;
    };
    // Two rows pin the precedence: "команда qwen или джемини" says qwen first yet selects Gemini,
    // and "команда очисти и клауд" selects Claude rather than clearing. The order of the rows
    // decides, not the order of the words.
    const Row rows[] = {
        {"1 auto, capital and blanks", "  Команда автоматический режим \n", "auto", "Auto routing enabled.",
         "Включен автоматический роутинг."},
        {"2 manual", "команда ручной выбор", "manual", "Manual agent selection enabled.",
         "Включен ручной выбор агента."},
        {"3 gemini stem", "команда джемини", "agent:builtin-gemini", "Selected agent: Gemini.",
         "Выбран агент Gemini."},
        {"3 gemini name", "команда Gemini", "agent:builtin-gemini", "Selected agent: Gemini.",
         "Выбран агент Gemini."},
        {"3 before 4", "команда qwen или джемини", "agent:builtin-gemini", "Selected agent: Gemini.",
         "Выбран агент Gemini."},
        {"4 qwen stem", "команда квен", "agent:builtin-qwen", "Selected agent: Qwen.", "Выбран агент Qwen."},
        {"4 qwen name", "команда qwen", "agent:builtin-qwen", "Selected agent: Qwen.", "Выбран агент Qwen."},
        {"5 codex stem", "команда кодекс", "agent:builtin-codex", "Selected agent: Codex.", "Выбран агент Codex."},
        {"5 codex name", "команда codex", "agent:builtin-codex", "Selected agent: Codex.", "Выбран агент Codex."},
        {"6 claude stem", "команда клауд", "agent:builtin-claude", "Selected agent: Claude.",
         "Выбран агент Claude."},
        {"6 claude name", "команда claude", "agent:builtin-claude", "Selected agent: Claude.",
         "Выбран агент Claude."},
        {"6 before 7", "команда очисти и клауд", "agent:builtin-claude", "Selected agent: Claude.",
         "Выбран агент Claude."},
        {"7 clear", "команда очистить", "clear", "Task draft cleared.", "Черновик задачи очищен."},
        {"8 diagnostics", "команда диагностика", "diagnostics", "", ""},
        {"9 stop", "команда стоп голос", "stop", "Voice mode stopped.", "Голосовой режим остановлен."},
        {"10 send", "команда отправь", "send", "", ""},
        {"no row", "команда привет", "none", "", ""},
        {"prefix inside", "команда команда авто", "auto", "Auto routing enabled.", "Включен автоматический роутинг."},
    };
    for (AppLanguage language : {AppLanguage::ru, AppLanguage::en}) {
      for (const Row& row : rows) {
        // The language suffix keeps names distinct, since each row is added twice, as in "7 clear,
        // ru" and "7 clear, en".
        const QByteArray name = QByteArray(row.name) + (language == AppLanguage::en ? ", en" : ", ru");
        QTest::newRow(name.constData()) << language << QString::fromUtf8(row.heard) << QString::fromLatin1(row.effect)
                                        << QString::fromUtf8(language == AppLanguage::en ? row.english : row.russian);
      }
    }
  }
  // Sets up a state that each effect would visibly change, speaks one phrase, then checks the
  // change along with what must stay as it was.
  void commandRows() {
    QFETCH(AppLanguage, language);
    QFETCH(QString, heard);
    QFETCH(QString, effect);
    QFETCH(QString, message);
    VoiceFixture v(language);
    AppViewModel& vm = *v.vm;
    // Auto routing starts opposite to what the auto and manual rows should produce: off for auto,
    // on for manual. A command that did nothing would therefore fail.
    vm.agentVM().setAutoRoute(effect == QLatin1String("manual"));
    // Team flow starts on so that the auto and agent rows can show it being switched off.
    vm.teamFlowManager().setTeamFlowMode(true);
    v.listen();
    // The send row sends a draft that shows whether it was sent.
    const QString draft = effect == QLatin1String("send") ? QStringLiteral("/retry") : QStringLiteral("черновик");
    vm.chat().setDraftTask(draft);
    // One cached entry makes clearing visible: commands that post a message must empty the cache,
    // while an unmatched phrase must leave it alone.
    vm.contextCache.insert(QStringLiteral("local:builtin-claude"), {});
    const qsizetype before = vm.chat().messages().size();

    v.hear(heard);

    const QList<ChatMessage> posted = v.voiceMessages();
    if (message.isEmpty()) {
      QVERIFY(posted.isEmpty());
    } else {
      QCOMPARE(posted.size(), 1);
      QCOMPARE(posted.first().text, message);
      QCOMPARE(posted.first().role, MessageRole::system);
      QVERIFY(!posted.first().isError);
      // The confirmation must also be the newest message of the whole chat, not just the only one
      // from the voice author.
      QCOMPARE(vm.chat().messages().last().id, posted.first().id);
      QVERIFY(vm.contextCache.isEmpty());
    }
    const bool listening = effect != QLatin1String("stop");
    QCOMPARE(vm.voiceService().isListening(), listening);
    if (effect == QLatin1String("auto")) {
      QVERIFY(vm.agentVM().autoRoute());
      QVERIFY(!vm.teamFlowManager().teamFlowMode());
    } else if (effect == QLatin1String("manual")) {
      QVERIFY(!vm.agentVM().autoRoute());
    } else if (effect.startsWith(QLatin1String("agent:"))) {
      QVERIFY(vm.agentVM().selectedAgent());
      // Skips the six characters of "agent:", so "agent:builtin-qwen" leaves "builtin-qwen".
      QCOMPARE(vm.agentVM().selectedAgent()->id, effect.mid(6));
      QVERIFY(!vm.agentVM().autoRoute());
      QVERIFY(!vm.teamFlowManager().teamFlowMode());
    } else if (effect == QLatin1String("diagnostics")) {
      // The export path may be set some time after the command was handled, so this waits for it
      // instead of checking once.
      QVERIFY(spinUntil([&] { return vm.lastDiagnosticsExportPath().has_value(); }));
    } else if (effect == QLatin1String("send")) {
      // The draft went to the send operation, which answered it.
      QCOMPARE(v.messagesBy(QStringLiteral("System")).size(), 1);
      // The draft was "/retry" with nothing to retry, so this reply proves that the draft went
      // through slash command handling. Its author is "System" in both languages.
      QCOMPARE(v.messagesBy(QStringLiteral("System")).first().text, slashNothingToRetryText(language));
    } else if (effect == QLatin1String("none")) {
      QCOMPARE(vm.chat().messages().size(), before);
      QVERIFY(!vm.contextCache.isEmpty());
    }
    // The draft is emptied by clear and send alone. For "команда привет" it stays as well, so an
    // unmatched command is not taken as dictation.
    QCOMPARE(vm.chat().draftTask(), effect == QLatin1String("clear") || effect == QLatin1String("send")
                                        ? QString()
                                        : draft);
    // The text is stored trimmed and in lower case: "  Команда автоматический режим \n" becomes
    // "команда автоматический режим". This holds for the unmatched row too.
    QCOMPARE(vm.lastHandledVoiceCommand, heard.trimmed().toLower());
  }

  // A recognizer resends the whole phrase as it grows, so one spoken command arrives several times
  // and must still act once.
  void growingPartialsRunTheCommandOnce() {
    VoiceFixture v;
    AppViewModel& vm = *v.vm;
    v.listen();
    const QString answer = slashNothingToRetryText(AppLanguage::ru);
    for (const char* partial : {"команда отправ", "команда отправь", "команда отправь задачу", "команда отправь задачу"}) {
      // Sending empties the draft, so it is refilled before each partial. A second send would then
      // post a second answer and break the count of one below.
      vm.chat().setDraftTask(QStringLiteral("/retry"));
      v.hear(QString::fromUtf8(partial));
    }
    QCOMPARE(v.messagesBy(QStringLiteral("System")).size(), 1);
    QCOMPARE(v.messagesBy(QStringLiteral("System")).first().text, answer);
    // A partial that names no row yet runs nothing and lets a later one run.
    v.stop();
    // Stopping and listening again opens a new period, in which the earlier send command no longer
    // holds back a new one.
    v.listen();
    vm.agentVM().setAutoRoute(true);
    v.hear(QStringLiteral("команда"));
    // "ру" is only the start of "ручной", so auto routing must still be on after it.
    v.hear(QStringLiteral("команда ру"));
    QVERIFY(vm.agentVM().autoRoute());
    QVERIFY(v.voiceMessages().isEmpty());
    v.hear(QStringLiteral("команда ручной"));
    // The shorter partial has already switched routing. This longer one must not post the message
    // again, so the count stays at one.
    v.hear(QStringLiteral("команда ручной режим"));
    QVERIFY(!vm.agentVM().autoRoute());
    QCOMPARE(v.voiceMessages().size(), 1);
  }

  // Repeats are suppressed per listening period, not for good: the message count is one after two
  // identical results, and two once listening has been restarted.
  void theSameCommandRunsAgainInTheNextListeningPeriod() {
    VoiceFixture v(AppLanguage::en);
    v.listen();
    v.hear(QStringLiteral("команда авто"));
    v.hear(QStringLiteral("команда авто"));  // the final result: handled already
    QCOMPARE(v.voiceMessages().size(), 1);
    v.stop();
    v.listen();
    v.hear(QStringLiteral("команда авто"));
    QCOMPARE(v.voiceMessages().size(), 2);
    QCOMPARE(v.voiceMessages().last().text, QStringLiteral("Auto routing enabled."));
  }

  void missingAgentStillPostsItsMessage_data() {
    QTest::addColumn<AppLanguage>("language");
    QTest::addColumn<QString>("message");
    QTest::newRow("en") << AppLanguage::en << "Selected agent: Codex.";
    QTest::newRow("ru") << AppLanguage::ru << "Выбран агент Codex.";
  }
  // The confirmation follows the spoken command, not the outcome: the chat names Codex although
  // the selection stays on Claude.
  void missingAgentStillPostsItsMessage() {
    QFETCH(AppLanguage, language);
    QFETCH(QString, message);
    VoiceFixture v(language);
    AppViewModel& vm = *v.vm;
    // Replaces the fixture's four agents with one, so that the Codex command finds no match.
    vm.agentVM().setLocalAgents({makeAgent(QStringLiteral("builtin-claude"))});
    vm.selectAgent(vm.agentVM().localAgents().first());
    v.listen();
    v.hear(QStringLiteral("команда кодекс"));
    QCOMPARE(vm.agentVM().selectedAgent()->id, QStringLiteral("builtin-claude"));
    QCOMPARE(v.voiceMessages().size(), 1);
    QCOMPARE(v.voiceMessages().first().text, message);
  }

  // Each partial carries the whole text so far and so replaces the draft rather than adding to it.
  // The text is trimmed, but its capitals are kept.
  void dictationFillsTheDraftOnlyWhileListening() {
    VoiceFixture v;
    AppViewModel& vm = *v.vm;
    v.listen();
    v.hear(QStringLiteral("Привет"));
    QCOMPARE(vm.chat().draftTask(), QStringLiteral("Привет"));
    v.hear(QStringLiteral(" Привет, Мир \n"));
    QCOMPARE(vm.chat().draftTask(), QStringLiteral("Привет, Мир"));
    // The prefix word alone is dictation.
    v.hear(QStringLiteral("команда "));
    QCOMPARE(vm.chat().draftTask(), QStringLiteral("команда"));
    // Had the lone prefix counted as a command, it would have been recorded here.
    QVERIFY(vm.lastHandledVoiceCommand.isEmpty());
    // A result that arrives after stop leaves the draft alone.
    v.voice.backend->postResult(QStringLiteral("late words"));
    // The result is queued but not yet delivered when listening stops. The service still takes it
    // into its transcript, while the view model no longer copies it to the draft.
    vm.voiceService().stopListening();
    v.f.settle();
    QCOMPARE(vm.voiceService().transcript(), QStringLiteral("late words"));
    QCOMPARE(vm.chat().draftTask(), QStringLiteral("команда"));
  }

  // The recognizer error has the same English text in both languages and only its author label
  // changes. The audio error is translated, with the device's reason appended.
  void aFailedStartSaysWhyInTheChatOnce_data() {
    QTest::addColumn<AppLanguage>("language");
    QTest::addColumn<bool>("recognizer");
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("text");
    QTest::newRow("no recognizer, ru") << AppLanguage::ru << false << "Голос" << "Speech recognizer is unavailable.";
    QTest::newRow("no recognizer, en") << AppLanguage::en << false << "Voice" << "Speech recognizer is unavailable.";
    QTest::newRow("no audio, en") << AppLanguage::en << true << "Voice" << "Failed to start audio: no device";
    QTest::newRow("no audio, ru") << AppLanguage::ru << true << "Голос" << "Не удалось запустить аудио: no device";
  }
  void aFailedStartSaysWhyInTheChatOnce() {
    QFETCH(AppLanguage, language);
    QFETCH(bool, recognizer);
    QFETCH(QString, author);
    QFETCH(QString, text);
    VoiceFixture v(language);
    if (!recognizer) v.voice.backend->locales.clear();
    // Set for every row, so the rows without a recognizer have two causes of failure. They expect
    // the recognizer's message, which shows that it is checked before audio starts.
    v.voice.audio->startFailure = QStringLiteral("no device");
    // Toggles directly, because `listen` would check that the start had worked.
    await(v.vm->toggleVoiceControl());
    QVERIFY(!v.vm->voiceService().isListening());
    const QList<ChatMessage> posted = v.messagesBy(author);
    QCOMPARE(posted.size(), 1);
    QCOMPARE(posted.first().text, text);
    QCOMPARE(posted.first().role, MessageRole::system);
    // A start that works posts nothing.
    v.voice.backend->locales = {QStringLiteral("en-US")};
    v.voice.audio->startFailure.reset();
    // The failed start left the service idle, so this toggle starts it again rather than stopping
    // it.
    await(v.vm->toggleVoiceControl());
    QVERIFY(v.vm->voiceService().isListening());
    QCOMPARE(v.messagesBy(author).size(), 1);
  }
};

QTEST_GUILESS_MAIN(VoiceCommandsTest)
#include "tst_voice_commands.moc"
