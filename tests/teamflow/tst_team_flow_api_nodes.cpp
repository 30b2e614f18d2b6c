// Team-flow nodes run by API models against a scripted event-stream server
// on 127.0.0.1: their own task, message and live output, the system prompt,
// images for the first node only, and configurations removed or switched
// off; and the command-line agent that stands for such a node.
#include "agents/provider_hosts.h"
#include "base/text.h"
#include "support/scripted_http_server.h"
#include "team_flow_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace korvantis;
using namespace korvantis::test;

namespace {

using R = TeamFlowNodeRole;

// Wraps one piece of text as a single chat-completion chunk event. The text goes through a
// one-element JSON array so that Qt does the escaping, and mid() then drops the array's brackets:
// a"b becomes ["a\"b"] and leaves "a\"b", a ready string literal.
QByteArray sse(const QString& text) {
  const QByteArray content = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":" + content.mid(1, content.size() - 2) +
         "}}]}\n\n";
}

// Each piece becomes its own event, so a test decides where the streamed text is cut. The stream
// then ends as a completed one does: an empty delta with a finish reason, then the [DONE] marker.
ScriptedResponse reply(const QStringList& pieces) {
  QList<QByteArray> chunks;
  for (const QString& piece : pieces) chunks << sse(piece);
  chunks << "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n"
         << "data: [DONE]\n\n";
  return ScriptedResponse::eventStream(chunks);
}

// The id is new on each call, so a test keeps the returned object and uses it for the fixture, the
// nodes and the prompt keys alike.
ApiAgentConfig openAI() {
  ApiAgentConfig config;
  config.id = newUuid();
  config.provider = ApiProvider::openai;
  config.token = QStringLiteral("sk-test-abcd");
  return config;
}

// The node stores the configuration's id, not the configuration, so it can point at one the
// fixture was never given. An empty model is allowed too.
TeamFlowAgent apiAgent(const ApiAgentConfig& config, const QString& model, const QString& label = "label") {
  return TeamFlowAgent::api(config.id, model, label, config.provider);
}

// Drives real sockets and the manual clock together until done() holds. The limit is 4000 rounds
// of 20, so 80,000 on the manual clock; after that the last answer of done() is returned and the
// caller's QVERIFY fails instead of hanging.
bool spin(ManualClock& clock, const std::function<bool()>& done) {
  for (int i = 0; i < 4000; ++i) {
    if (done()) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    clock.advance(20);
    // The server works in real time, which advancing the manual clock does not give it; the short
    // sleep does. It is skipped once done() holds.
    if (!done()) QThread::msleep(1);
  }
  return done();
}

// Keeps the order in which the server lists its requests, so index 0 is the first node's call.
// Requests to other paths are left out and cannot upset the counts.
QList<QByteArray> completionBodies(const ScriptedHttpServer& server) {
  QList<QByteArray> bodies;
  for (const RecordedRequest& request : server.requests())
    if (request.path() == QLatin1String("/v1/chat/completions")) bodies << request.body;
  return bodies;
}

}  // namespace

class TeamFlowApiNodesTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void apiNodesRunWithTheirOwnTaskAndImagesGoFirstOnly() {
    ScriptedHttpServer server;
    const QString page = QStringLiteral("```html\n<html><body><h1>Hi</h1></body></html>\n```");
    // The cut after "Here " makes both nodes assemble their text from two events. One route serves
    // both requests, so both nodes give the same reply.
    server.route("/v1/chat/completions", reply({"Here ", "it is:\n" + page}));
    const ApiAgentConfig config = openAI();
    TeamFlowFixture f({config});
    // Has to come before startRun(), or the nodes would call the provider's usual host instead of
    // the scripted server.
    setProviderBaseUrl(ProviderHost::openai, server.baseUrl());
    f.vm->agentVM().setLocalAgents(LocalAgent::builtInAgents());
    // Two kinds of prompt key: "model:<id>|<model>" for one model and "api:<id>" for the
    // configuration. The first node names gpt-x and gets the former; the second has an empty model
    // and gets the latter.
    f.vm->setAgentPrompt(QStringLiteral("Answer tersely."), "model:" + uuidText(config.id) + "|gpt-x");
    f.vm->setAgentPrompt(QStringLiteral("Default model rules."), "api:" + uuidText(config.id));
    const QString project = f.home.path() + "/site";
    f.home.writeFile("site/README.md", "the site readme");
    f.vm->setSelectedProject(DetectedProject{newUuid(), "site", project, "Git"});
    f.chain({f.node(apiAgent(config, "gpt-x", "GPT X"), R::implementation), f.node(apiAgent(config, ""), R::review)});

    // The length is passed explicitly: one byte for \x89 and 20 characters after it. Neither image
    // is decodable, so the test relies on the bytes being sent on as they are.
    const QByteArray pngBytes("\x89PNG fake image bytes", 21);
    const QByteArray heicBytes("heic file bytes");
    const QString heicPath = f.home.writeFile("pics/photo.heic", heicBytes);
    // One attachment for each case: bytes in memory with an upper-case extension, plain text, an
    // image given only by its path, and a path with no file behind it.
    QList<AttachedFile> files{
        AttachedFile{newUuid(), "shot.PNG", pngBytes.size(), std::nullopt, pngBytes, std::nullopt},
        AttachedFile{newUuid(), "notes.txt", 4, QStringLiteral("text"), std::nullopt, std::nullopt},
        AttachedFile{newUuid(), "photo.heic", heicBytes.size(), std::nullopt, std::nullopt, heicPath},
        AttachedFile{newUuid(), "gone.png", 1, std::nullopt, std::nullopt, f.home.path() + "/missing.png"}};
    const auto done = f.startRun("Make it", files);
    QVERIFY(spin(f.clock, [&] { return *done; }));

    const QList<QByteArray> bodies = completionBodies(server);
    QCOMPARE(bodies.size(), 2);
    const QByteArray pngURL = "data:image/png;base64," + pngBytes.toBase64();
    // The HEIC bytes are expected unchanged but labelled image/jpeg.
    const QByteArray heicURL = "data:image/jpeg;base64," + heicBytes.toBase64();
    QVERIFY(bodies[0].contains(pngURL));
    QVERIFY(bodies[0].contains(heicURL));
    // Exactly two images: the text file and the missing file add none, and the missing one does
    // not stop the run.
    QCOMPARE(bodies[0].count("data:image/"), 2);
    QVERIFY(!bodies[1].contains("image_url"));
    // System prompts: the model's own instructions, then the project.
    QVERIFY(bodies[0].contains("Answer tersely.\\n\\nProject: "));
    QVERIFY(bodies[1].contains("Default model rules.\\n\\nProject: "));
    QVERIFY(bodies[0].contains("\"model\":\"gpt-x\""));

    // Each node: a task shown with the provider's command-line agent, an
    // assistant message, artifacts, and the live output handed back.
    QCOMPARE(f.vm->taskQueue().size(), 2);
    // The queue holds the newest task first, so the first node's task is at index 1 and the review
    // at index 0.
    const TaskItem first = f.vm->taskQueue().at(1);
    QCOMPARE(first.text, QStringLiteral("Flow • [1] Build"));
    QCOMPARE(first.agent.id, QStringLiteral("builtin-codex"));
    QCOMPARE(first.phase, TeamTaskPhase::implementation);
    QCOMPARE(first.state, TaskState::done);
    QCOMPARE(first.outputPreview, QStringLiteral("Here it is: ```html <html><body><h1>Hi</h1></body></html> ```"));
    QVERIFY(!first.artifacts.isEmpty());
    QCOMPARE(f.vm->taskQueue().at(0).phase, TeamTaskPhase::review);
    QCOMPARE(f.textsBy("gpt-x"), QStringList{"Here it is:\n" + page});
    // With no model name to sign with, the second node's message carries the configuration's
    // display name.
    QCOMPARE(f.textsBy(config.displayName()), QStringList{"Here it is:\n" + page});
    QCOMPARE(f.vm->streaming().liveOutput(), "Here it is:\n" + page);
    QVERIFY(!f.vm->liveTaskID() && !f.vm->liveMessageID());
    // The hand-off is the first node's reply.
    QVERIFY(bodies[1].contains("Result to review:\\nHere it is:"));
    // The log names a node by its label.
    QCOMPARE(f.vm->teamFlowManager().flowStepLog().value(0).agentName, QStringLiteral("GPT X"));
    QCOMPARE(f.vm->teamFlowManager().flowStepLog().value(1).agentName, QStringLiteral("label"));
  }

  // A long reply: the live output keeps its last 18,000 characters, the
  // message all of it, the task's preview its first 240 and "...".
  void longReplyIsCutWhereItShouldBe() {
    ScriptedHttpServer server;
    QString text;
    // The emoji with its skin tone is four UTF-16 units but one grapheme, so cutting by units and
    // cutting by graphemes give different results here.
    for (int i = 0; text.size() < 40000; ++i) text += QStringLiteral("строка %1 👍🏽\n").arg(i);
    QStringList pieces;
    for (qsizetype at = 0; at < text.size(); at += 4000) pieces << text.mid(at, 4000);
    server.route("/v1/chat/completions", reply(pieces));
    const ApiAgentConfig config = openAI();
    TeamFlowFixture f({config});
    setProviderBaseUrl(ProviderHost::openai, server.baseUrl());
    f.chain({f.node(apiAgent(config, "m"), R::final)});
    const auto done = f.startRun("Report");
    QVERIFY(spin(f.clock, [&] { return *done; }));
    // The text ends in a newline, which the finished message is expected to have lost.
    const QString reply = trimmedWhitespace(text);
    QCOMPARE(f.textsBy("m"), QStringList{reply});
    QCOMPARE(f.vm->streaming().liveOutput(), lastGraphemes(reply, 18000));
    // The preview is a single line, so newlines turn into spaces before the 240 graphemes are
    // counted.
    QString flat = reply;
    flat.replace('\n', ' ');
    QCOMPARE(f.vm->taskQueue().first().outputPreview, firstGraphemes(flat, 240) + "...");
    // Nothing streamed reaches the message once it is complete.
    for (int i = 0; i < 100; ++i) {
      QCoreApplication::processEvents();
      f.clock.advance(20);
    }
    // Those 100 rounds moved the clock on by 2000, which gives a leftover timed update the chance
    // to fire and change the message.
    QCOMPARE(f.textsBy("m"), QStringList{reply});
  }

  void missingOrSwitchedOffConfiguration_data() {
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("notice");
    QTest::newRow("removed") << false
                             << "API agent was removed from settings. Update this node in Flow Builder.";
    QTest::newRow("switched off") << true << "API agent is disabled (OFF). Enable it in API agents.";
  }
  void missingOrSwitchedOffConfiguration() {
    QFETCH(bool, stored);
    QFETCH(QString, notice);
    ApiAgentConfig config = openAI();
    // Off in both rows. In the "removed" row the fixture gets no configuration at all, so its
    // absence decides the notice.
    config.isEnabled = false;
    TeamFlowFixture f(stored ? QList<ApiAgentConfig>{config} : QList<ApiAgentConfig>{});
    f.chain({f.node(apiAgent(config, "m"), R::implementation)});
    const auto done = f.startRun("task");
    QVERIFY(spin(f.clock, [&] { return *done; }));
    // mid(1) skips the flow's first message. The other six are the notice for each of three
    // attempts, two retry lines and the closing report; with the skipped one they make the seven
    // messages counted below.
    QCOMPARE(f.textsBy("Flow").mid(1),
             (QStringList{notice, "Retry 2 of 3 for step [1] Build…", notice,
                          "Retry 3 of 3 for step [1] Build…", notice,
                          "Flow stopped due to a step failure.\n[1] label • Build: " + notice}));
    QVERIFY(f.vm->taskQueue().isEmpty());
    QCOMPARE(f.vm->chat().messages().size(), 7);  // the notices alone
    // One log entry stands for the step and names the last attempt. Both notices are shorter than
    // 200 characters, so left(200) keeps them whole.
    QCOMPARE(f.vm->teamFlowManager().flowStepLog().value(0).text, notice.left(200) + " [attempt 3/3]");
  }

  // The command-line agent an API node's task is shown with.
  void taskAgentOfAnApiNode_data() {
    QTest::addColumn<int>("provider");
    QTest::addColumn<bool>("stored");     // the configuration exists (with provider openai)
    QTest::addColumn<QStringList>("listed");  // ids of the local agents, enabled
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("expected");
    QTest::newRow("anthropic") << int(ApiProvider::anthropic) << false
                               << QStringList{"builtin-codex", "builtin-claude"} << "" << "builtin-claude";
    // The node says anthropic but the stored configuration says openai, and the configuration
    // decides: codex, not claude.
    QTest::newRow("stored provider wins") << int(ApiProvider::anthropic) << true
                                          << QStringList{"builtin-codex", "builtin-claude"} << "" << "builtin-codex";
    QTest::newRow("gemini not listed: default agent")
        << int(ApiProvider::googleGemini) << false << QStringList{"builtin-claude", "builtin-qwen"} << ""
        << "builtin-qwen";
    QTest::newRow("openrouter, nothing listed") << int(ApiProvider::openrouter) << false << QStringList{} << ""
                                                << "builtin-claude";
    // An enabled local agent comes before the selected one; the next row shows the selection
    // counting once nothing is listed.
    QTest::newRow("unknown: default agent") << int(ApiProvider::unknown) << false
                                            << QStringList{"builtin-glm5"} << "custom" << "builtin-glm5";
    QTest::newRow("unknown: selected agent") << int(ApiProvider::unknown) << false << QStringList{} << "custom"
                                             << "custom";
    QTest::newRow("unknown: first built-in") << int(ApiProvider::unknown) << false << QStringList{} << ""
                                             << "builtin-claude";
  }
  void taskAgentOfAnApiNode() {
    QFETCH(int, provider);
    QFETCH(bool, stored);
    QFETCH(QStringList, listed);
    QFETCH(QString, selected);
    QFETCH(QString, expected);
    const ApiAgentConfig config = openAI();
    TeamFlowFixture f(stored ? QList<ApiAgentConfig>{config} : QList<ApiAgentConfig>{});
    QList<LocalAgent> agents;
    // The outer loop runs over the ids, so the agents keep the row's order rather than the
    // built-in one. An id that matches no built-in agent would be dropped silently.
    for (const QString& id : listed)
      for (const LocalAgent& a : LocalAgent::builtInAgents())
        if (a.id == id) agents << a;
    f.vm->agentVM().setLocalAgents(agents);
    if (!selected.isEmpty()) f.vm->agentVM().setSelectedAgent(makeAgent(selected));
    // The provider comes from the row, while the configuration made above is openai; the two
    // differ on purpose.
    const TeamFlowAgent node = TeamFlowAgent::api(config.id, "m", "label", ApiProvider(provider));
    QCOMPARE(f.vm->teamFlowTaskAgent(node).id, expected);
  }
};

// Runs on a QCoreApplication, so nothing in this test may create a widget.
QTEST_GUILESS_MAIN(TeamFlowApiNodesTest)
#include "tst_team_flow_api_nodes.moc"
