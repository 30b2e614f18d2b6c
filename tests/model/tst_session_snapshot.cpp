// The session snapshot's JSON: required keys, defaults, and the round trip.
#include "base/dates.h"
#include "base/ids.h"
#include "model/session_snapshot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <algorithm>
#include <functional>

using namespace korvantis;

namespace {

// Feeds hand-written and generated JSON through the snapshot's decoder and encoder and compares
// what comes out. Hand-written cases start from the required members below, gain or lose a member,
// and pass through a helper that adds the braces. Generated cases start from a snapshot with its
// fields filled in, which is also stretched into a long conversation for the tests of encoding in
// parts. Those tests carry one cache from save to save and hold each result against a whole
// encoding made without it.
const QByteArray kRequired =
    R"("messages": [], "taskQueue": [], "draftTask": "", "autoRoute": true, "useTestChat": false,
       "contextSummaries": {})";

// Takes the members without their outer braces, so a case can be written as kRequired plus a tail
// that begins with a comma. The error pointer goes straight to decode.
std::optional<SessionSnapshot> read(const QByteArray& members, QString* error = nullptr) {
  return SessionSnapshot::decode("{" + members + "}", error);
}

// Optional settings get values other than the decoder's defaults, so a key lost on the way shows
// up in the round trip: the language is en where the default is ru, and the QA loop is off where
// the default is on.
SessionSnapshot fullSnapshot() {
  SessionSnapshot s;
  ChatMessage m;
  m.id = QUuid::createUuid();
  m.role = MessageRole::assistant;
  m.author = QStringLiteral("Codex");
  m.text = QStringLiteral("Ответ");
  // The 250 milliseconds are there to be lost: the round trip expects exactly 9:30:00 back.
  m.timestamp = QDateTime(QDate(2025, 3, 1), QTime(9, 30, 0, 250), Qt::UTC);
  m.reaction = MessageReaction::thumbsUp;
  // The version and the error flag live in memory only. They are set here so that the round trip
  // can show them coming back as 0 and false.
  m.version = 7;
  m.isError = true;
  AttachedFile image;
  image.id = QUuid::createUuid();
  image.name = QStringLiteral("shot.png");
  image.size = 4;
  // The length is given so that the array holds exactly four bytes, the same number as the size
  // set above.
  image.imageData = QByteArray("\x89PNG", 4);
  image.imagePath = QStringLiteral("/data/attachments/shot.png");
  m.attachments = {image};
  s.messages = {m};
  TaskItem t;
  t.id = QUuid::createUuid();
  t.text = QStringLiteral("задача");
  t.agent = LocalAgent::builtInAgents().at(1);
  t.createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
  t.phase = TeamTaskPhase::review;
  s.taskQueue = {t};
  s.draftTask = QStringLiteral("черновик");
  s.selectedAgentID = QStringLiteral("builtin-codex");
  s.autoRoute = true;
  s.useTestChat = true;
  // Selects the task queued above, so the id in the snapshot refers to a task that exists.
  s.selectedTaskID = t.id;
  s.contextSummaries = {{QStringLiteral("builtin-codex"), QStringLiteral("сводка")}};
  s.appLanguage = AppLanguage::en;
  // One flag is off and one on, so keeping the keys alone is not enough to pass.
  s.enabledAgents = {{QStringLiteral("builtin-claude"), false},
                     {QStringLiteral("builtin-codex"), true}};
  s.executionProfile = ExecutionProfile::production;
  s.autoQALoopEnabled = false;
  s.suppressArtifactsInOutput = false;
  s.pinnedArtifactKeys = {QStringLiteral("diff|a.swift|+x")};
  s.teamFlowMode = true;
  s.selectedTeamFlowTemplate = TeamFlowTemplate::securityAudit;
  TeamFlowNode a;
  a.id = QUuid::createUuid();
  a.agent = TeamFlowAgent::local(LocalAgent::builtInAgents().at(2));
  a.role = TeamFlowNodeRole::planning;
  TeamFlowNode b;
  b.id = QUuid::createUuid();
  b.agent = TeamFlowAgent::api(QUuid::createUuid(), QStringLiteral("gpt-4o"), QStringLiteral("GPT"),
                               ApiProvider::openai);
  b.role = TeamFlowNodeRole::fix;
  b.x = 0.2;
  b.timeoutSeconds = 300;
  s.teamFlowNodes = {a, b};
  // The edge refers to both nodes by id, so the nodes must have their ids before this line.
  s.teamFlowEdges = {{QUuid::createUuid(), a.id, b.id}};
  s.teamFlowStartNodeID = a.id;
  return s;
}

// A conversation long enough for its messages to be encoded in parallel
// batches, with a reply being written at its end, and its tasks.
SessionSnapshot conversation() {
  SessionSnapshot s = fullSnapshot();
  // A copy, not a reference: appending to the list below may move its elements.
  const ChatMessage first = s.messages.first();
  for (int i = 0; i < 150; ++i) {
    ChatMessage m = first;
    m.id = QUuid::createUuid();
    // Odd numbers are the assistant's, so the last message, number 149, is a reply.
    m.role = i % 2 ? MessageRole::assistant : MessageRole::user;
    // Texts run from one to seven copies: i = 6 gives seven, i = 7 gives one again. The quotes and
    // line breaks make the encoder escape.
    m.text = QStringLiteral("Сообщение %1: \"quoted\" text\n").arg(i).repeated(i % 7 + 1);
    m.attachments = {};
    s.messages.append(m);
  }
  const TaskItem task = s.taskQueue.first();
  for (int i = 0; i < 70; ++i) {
    TaskItem t = task;
    t.id = QUuid::createUuid();
    t.outputPreview = QStringLiteral("вывод %1").arg(i);
    s.taskQueue.append(t);
  }
  return s;
}

// Joins the parts in the order they are handed over. A failed encoding gives an empty array, which
// no comparison with a whole encoding would accept. Pass the same cache again to encode on top of
// the last save.
QByteArray encodedWith(const SessionSnapshot& s, SessionEncodingCache* cache) {
  QByteArray text;
  if (!s.encodeInParts([&](const QByteArray& part) { return text.append(part), true; }, cache)) return {};
  return text;
}

using SnapshotEdit = std::function<void(SessionSnapshot&)>;

}  // namespace

class SessionSnapshotTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void onlyRequiredKeysTakeDefaults() {
    const auto s = read(kRequired);
    QVERIFY(s);
    // QString compares a null and an empty string as equal, so this holds for either.
    QCOMPARE(s->selectedAgentID, QString());
    QCOMPARE(s->appLanguage, AppLanguage::ru);
    QCOMPARE(s->executionProfile, ExecutionProfile::development);
    QCOMPARE(s->autoQALoopEnabled, true);
    QCOMPARE(s->suppressArtifactsInOutput, true);
    QCOMPARE(s->selectedTeamFlowTemplate, TeamFlowTemplate::delivery);
    QCOMPARE(s->teamFlowMode, false);
    QVERIFY(s->teamFlowNodes.isEmpty() && s->teamFlowEdges.isEmpty());
    QVERIFY(s->enabledAgents.isEmpty() && s->pinnedArtifactKeys.isEmpty());
    QCOMPARE(s->selectedTaskID, std::nullopt);
    QCOMPARE(s->teamFlowStartNodeID, std::nullopt);
    QCOMPARE(s->autoRoute, true);
  }

  void writtenKeysAreExactlyTheRecordsKeys() {
    SessionSnapshot empty;
    QStringList keys = empty.toJson().keys();
    // The two ids that may be absent are left out rather than written as null, which makes 17 keys
    // here and 17 + 2 = 19 for the full snapshot.
    QCOMPARE(keys.size(), 17);
    QVERIFY(!keys.contains(QStringLiteral("selectedTaskID")));
    QVERIFY(!keys.contains(QStringLiteral("teamFlowStartNodeID")));
    keys = fullSnapshot().toJson().keys();
    QCOMPARE(keys.size(), 19);
    // Compact: no line breaks.
    QVERIFY(!fullSnapshot().encode().contains('\n'));
  }

  void unreadableSnapshots_data() {
    QTest::addColumn<QByteArray>("members");
    // Each required key left out in turn.
    for (const char* key :
         {"messages", "taskQueue", "draftTask", "autoRoute", "useTestChat", "contextSummaries"}) {
      // Parsed anew for each key, so that only one is missing at a time.
      QJsonObject o = QJsonDocument::fromJson("{" + kRequired + "}").object();
      o.remove(QLatin1String(key));
      QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Compact);
      // Cuts off the first and last character, the braces, because read() puts them on again.
      QTest::newRow(QByteArray("without ") + key) << json.mid(1, json.size() - 2);
    }
    QTest::newRow("language de") << kRequired + R"(, "appLanguage": "de")";
    QTest::newRow("profile capitalised") << kRequired + R"(, "executionProfile": "Development")";
    QTest::newRow("unknown template") << kRequired + R"(, "selectedTeamFlowTemplate": "bigBang")";
    // Written out in full because kRequired already holds contextSummaries, and appending it would
    // give the object the same key twice. The bad message below is written out for the same
    // reason.
    QTest::newRow("summary not text")
        << QByteArray(R"("messages": [], "taskQueue": [], "draftTask": "",
        "autoRoute": true, "useTestChat": false, "contextSummaries": {"a": 1})");
    QTest::newRow("enabled flag as text") << kRequired + R"(, "enabledAgents": {"a": "yes"})";
    QTest::newRow("pinned key not text") << kRequired + R"(, "pinnedArtifactKeys": [1])";
    // The key may be absent, but once present it must hold a valid id: a bad value refuses the
    // whole snapshot instead of reading as no selection.
    QTest::newRow("bad selected task") << kRequired + R"(, "selectedTaskID": "nope")";
    QTest::newRow("bad message") << QByteArray(
        R"("messages": [{"id": "x"}], "taskQueue": [], "draftTask": "", "autoRoute": true,
                         "useTestChat": false, "contextSummaries": {})");
    QTest::newRow("edge without target")
        << kRequired + R"(, "teamFlowEdges": [{"id": "6F1C2B0E-8A3D-4C1E-9B7A-0D2E3F4A5B6C",
                          "fromNodeID": "6F1C2B0E-8A3D-4C1E-9B7A-0D2E3F4A5B6C"}])";
    QTest::newRow("node without id") << kRequired + R"(, "teamFlowNodes": [{"role": "fix"}])";
  }
  void unreadableSnapshots() {
    QFETCH(QByteArray, members);
    QString error;
    QCOMPARE(read(members, &error).has_value(), false);
    // A refusal must also say why, so each row has to fill in the error text.
    QVERIFY(!error.isEmpty());
  }

  void lowerCaseIdsAreAccepted() {
    const auto s = read(kRequired + R"(, "selectedTaskID": "6f1c2b0e-8a3d-4c1e-9b7a-0d2e3f4a5b6c",
                                         "teamFlowStartNodeID": "6f1c2b0e-8a3d-4c1e-9b7a-0d2e3f4a5b6d")");
    QVERIFY(s);
    QCOMPARE(s->selectedTaskID, QUuid(QStringLiteral("6F1C2B0E-8A3D-4C1E-9B7A-0D2E3F4A5B6C")));
    // QUuid compares values, not letters, so the check above says nothing about case. This one
    // shows that an id read in lower case is written in upper case.
    QCOMPARE(uuidText(*s->teamFlowStartNodeID),
             QStringLiteral("6F1C2B0E-8A3D-4C1E-9B7A-0D2E3F4A5B6D"));
  }

  void roundTripKeepsEverythingButMemoryOnlyFields() {
    const SessionSnapshot s = fullSnapshot();
    const auto back = SessionSnapshot::decode(s.encode());
    QVERIFY(back);
    QCOMPARE(back->messages.size(), 1);
    const ChatMessage& m = back->messages[0];
    QCOMPARE(m.id, s.messages[0].id);
    QCOMPARE(m.timestamp, QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC));
    QCOMPARE(m.version, 0);
    QCOMPARE(m.isError, false);
    QCOMPARE(m.reaction, MessageReaction::thumbsUp);
    // The image's bytes are not written. Its path is, and is the link that remains after a
    // restart.
    QCOMPARE(m.attachments[0].imageData, std::nullopt);
    QCOMPARE(m.attachments[0].imagePath, s.messages[0].attachments[0].imagePath);
    QCOMPARE(back->taskQueue[0].phase, TeamTaskPhase::review);
    QCOMPARE(back->taskQueue[0].agent, s.taskQueue[0].agent);
    QCOMPARE(back->draftTask, s.draftTask);
    QCOMPARE(back->selectedAgentID, s.selectedAgentID);
    QCOMPARE(back->autoRoute, true);
    QCOMPARE(back->useTestChat, true);
    QCOMPARE(back->selectedTaskID, s.selectedTaskID);
    QCOMPARE(back->contextSummaries, s.contextSummaries);
    QCOMPARE(back->appLanguage, AppLanguage::en);
    QCOMPARE(back->enabledAgents, s.enabledAgents);
    QCOMPARE(back->executionProfile, ExecutionProfile::production);
    QCOMPARE(back->autoQALoopEnabled, false);
    QCOMPARE(back->suppressArtifactsInOutput, false);
    QCOMPARE(back->pinnedArtifactKeys, s.pinnedArtifactKeys);
    QCOMPARE(back->teamFlowMode, true);
    QCOMPARE(back->selectedTeamFlowTemplate, TeamFlowTemplate::securityAudit);
    QVERIFY(back->teamFlowNodes == s.teamFlowNodes);
    QVERIFY(back->teamFlowEdges == s.teamFlowEdges);
    QCOMPARE(back->teamFlowStartNodeID, s.teamFlowStartNodeID);
  }

  // A save while a reply streams encodes only what changed since the last
  // one; whatever changed, the text is the one a whole encoding gives.
  void encodingWithTheLastOnesRecordsGivesTheWholeText_data() {
    // The test applies each edit twice to the same snapshot, so an edit must still be valid the
    // second time.
    QTest::addColumn<SnapshotEdit>("edit");
    QTest::newRow("nothing changed") << SnapshotEdit([](SessionSnapshot&) {});
    QTest::newRow("the reply grew in place") << SnapshotEdit([](SessionSnapshot& s) {
      s.messages.last().text += QStringLiteral("\nещё строка");
    });
    // The length stays the same, so a check by length alone would miss this. In the second round
    // the letter is already X, and nothing changes.
    QTest::newRow("a text changed, same length") << SnapshotEdit([](SessionSnapshot& s) {
      s.messages[40].text[3] = QLatin1Char('X');
    });
    QTest::newRow("a reaction") << SnapshotEdit([](SessionSnapshot& s) {
      s.messages[10].reaction = MessageReaction::thumbsDown;
    });
    QTest::newRow("an author and a time") << SnapshotEdit([](SessionSnapshot& s) {
      s.messages[20].author = QStringLiteral("Gemini");
      s.messages[21].timestamp = s.messages[21].timestamp.addSecs(60);
    });
    QTest::newRow("an attachment gone") << SnapshotEdit([](SessionSnapshot& s) { s.messages[0].attachments.clear(); });
    QTest::newRow("a task's progress") << SnapshotEdit([](SessionSnapshot& s) {
      s.taskQueue[0].progress = 0.5;
      s.taskQueue[0].outputPreview = QStringLiteral("новый вывод");
    });
    // Records no longer stand at their old places, and one new message repeats another's content
    // under a new id. Each round removes and adds one message, so 151 remain, while the tasks go
    // from 71 to 70 to 69.
    QTest::newRow("messages and tasks added, removed and moved") << SnapshotEdit([](SessionSnapshot& s) {
      s.messages.removeAt(5);
      s.messages.move(7, 70);
      ChatMessage added = s.messages[3];
      added.id = QUuid::createUuid();
      s.messages.append(added);
      s.taskQueue.removeAt(2);
      s.taskQueue.prepend(s.taskQueue.takeLast());
    });
  }
  void encodingWithTheLastOnesRecordsGivesTheWholeText() {
    QFETCH(SnapshotEdit, edit);
    SessionEncodingCache cache;
    SessionSnapshot s = conversation();
    // The first encoding fills the empty cache; those after the edits build on it.
    QCOMPARE(encodedWith(s, &cache), s.encode());
    for (int round = 0; round < 2; ++round) {
      edit(s);
      QCOMPARE(encodedWith(s, &cache), s.encode());
      // Encodes once more with no edit in between, so the cache just updated is used as it stands.
      QCOMPARE(SessionSnapshot::decode(encodedWith(s, &cache))->messages.size(), s.messages.size());
    }
  }

  // The reply being written is not shared with the cache: appending to it
  // after a save does not copy it.
  void theCacheHoldsNoMessageText() {
    SessionEncodingCache cache;
    QString reply = QStringLiteral("ответ ").repeated(1000);
    {
      SessionSnapshot s = conversation();
      s.messages.last().text = reply;
      // isDetached() is true only while nobody else shares the string's data. Here the message
      // shares it, which shows that the check at the end can fail.
      QVERIFY(!reply.isDetached());
      encodedWith(s, &cache);
    }
    // An empty cache would hold no text either, so it must be shown to have kept something.
    QVERIFY(cache.size() > 0);
    // The snapshot is gone by now, so any other holder left could only be the cache.
    QVERIFY(reply.isDetached());
  }

  // A long message that did not change since the last save goes on to the
  // file as the bytes the cache kept, not as a copy of them: each save of a
  // long conversation would otherwise copy the whole of it. The text is
  // the same either way.
  void aSaveHandsOnTheCachedTextOfALongMessage() {
    SessionEncodingCache cache;
    SessionSnapshot s = conversation();
    // 14 characters repeated 5000 times make 70,000, which makes this message's part the longest
    // one.
    s.messages[3].text = QStringLiteral("длинный ответ ").repeated(5000);
    // Appending a QByteArray shares its data, so the lists keep the very buffers that were handed
    // over and their addresses can be compared.
    const auto partsOf = [&](QList<QByteArray>* parts) {
      return s.encodeInParts([&](const QByteArray& part) { return parts->append(part), true; }, &cache);
    };
    QList<QByteArray> first, second;
    QVERIFY(partsOf(&first));
    // Another message changes, so the second save has something new to encode while the long
    // message stays as it was.
    s.messages.last().text += QStringLiteral(" и ещё");
    QVERIFY(partsOf(&second));
    QCOMPARE(second.join(), s.encode());
    // Needs a list that is not empty, since the result of the search is dereferenced.
    const auto longest = [](const QList<QByteArray>& parts) {
      return *std::max_element(parts.cbegin(), parts.cend(),
                               [](const QByteArray& a, const QByteArray& b) { return a.size() < b.size(); });
    };
    QCOMPARE(longest(second).size(), longest(first).size());
    // Cast to void pointers because QCOMPARE would compare char pointers as text, and equal copies
    // would pass. Both lists are still alive, so an equal address means a shared buffer and not a
    // reused one.
    QCOMPARE(static_cast<const void*>(longest(second).constData()), static_cast<const void*>(longest(first).constData()));
  }
};

QTEST_GUILESS_MAIN(SessionSnapshotTest)
#include "tst_session_snapshot.moc"
