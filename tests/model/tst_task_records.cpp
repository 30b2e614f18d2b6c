// Tasks and artifacts: stored JSON with its defaults, and the time and
// progress rules the views draw from.
#include "base/dates.h"
#include "model/task_item.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace korvantis;

namespace {

// Whole seconds in UTC, because stored times carry no fraction; a value with one would not compare
// equal after a round trip.
const QDateTime kT0(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);

// Taken from a real built-in agent, so the fixtures follow the agent's own JSON form.
QByteArray agentJson() {
  return QJsonDocument(LocalAgent::builtInAgents().first().toJson()).toJson(QJsonDocument::Compact);
}

// Aborts on a malformed fixture. Otherwise a typo in a row of taskReadFailures would yield an
// empty object, which is refused too, and the row would pass for the wrong reason.
QJsonObject object(const QByteArray& json) {
  const QJsonDocument doc = QJsonDocument::fromJson(json);
  if (!doc.isObject()) qFatal("fixture is not an object: %s", json.constData());
  return doc.object();
}

// The four required keys (lower-case UUID, as another writer may store it).
QByteArray required(const QByteArray& more = {}) {
  // The extra text lands inside the object right after the agent, so it must begin with a comma,
  // as in `, "progress": 1.7`.
  return R"({"id": "6f1c2b0e-8a3d-4c1e-9b7a-0d2e3f4a5b6c", "text": "Почини баг",
             "createdAt": "2025-03-01T09:30:00Z", "agent": )" + agentJson() + more + "}";
}

// A negative expected leaves the estimate unset, while 0 is stored as a value. A negative
// startedSecondsAgo puts the start after now: -30 means 30 seconds ahead. Creation lies 1000
// seconds back, so time counted from it by mistake would stand out.
TaskItem running(double expected, qint64 startedSecondsAgo, double progress,
                 const QDateTime& now) {
  TaskItem t;
  t.createdAt = now.addSecs(-1000);
  t.state = TaskState::running;
  t.startedAt = now.addSecs(-startedSecondsAgo);
  if (expected >= 0) t.expectedDuration = expected;
  t.progress = progress;
  return t;
}

}  // namespace

// The time rules take now as an argument, so these tests pass fixed moments and do not depend on
// the clock.
class TaskRecordsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void taskWithOnlyRequiredKeys() {
    const auto t = TaskItem::fromJson(object(required()));
    QVERIFY(t);
    QCOMPARE(t->id, QUuid(QStringLiteral("6F1C2B0E-8A3D-4C1E-9B7A-0D2E3F4A5B6C")));
    QCOMPARE(t->agent, LocalAgent::builtInAgents().first());
    QCOMPARE(t->state, TaskState::queued);
    QCOMPARE(t->phase, std::nullopt);
    QCOMPARE(t->outputPreview, QString());
    QVERIFY(t->artifacts.isEmpty());
    QCOMPARE(t->progress, 0.0);
    // With no detail stored, the text of the state stands in, here that of the default queued
    // state.
    QCOMPARE(t->statusDetail, QStringLiteral("В очереди"));
    QCOMPARE(t->isBookmarked, false);
    QCOMPARE(t->startedAt, std::nullopt);
    QCOMPARE(t->expectedDuration, std::nullopt);
    // Written back without the absent optional keys, with an upper-case id.
    const QJsonObject written = t->toJson();
    for (const char* key : {"phase", "startedAt", "finishedAt", "expectedDuration"})
      QVERIFY2(!written.contains(QLatin1String(key)), key);
    // The four required keys plus the six written even at their defaults: state, outputPreview,
    // artifacts, progress, statusDetail and isBookmarked.
    QCOMPARE(written.size(), 10);
    QCOMPARE(written.value(QStringLiteral("id")).toString(),
             QStringLiteral("6F1C2B0E-8A3D-4C1E-9B7A-0D2E3F4A5B6C"));
  }

  void taskFieldsRead_data() {
    QTest::addColumn<QByteArray>("more");
    QTest::addColumn<double>("progress");
    QTest::addColumn<QString>("statusDetail");
    // Progress out of range is clamped to 0..1 and does not fail the read: 1.7 becomes 1.0, and
    // -0.2 in the next row becomes 0.0.
    QTest::newRow("progress above 1") << QByteArray(R"(, "progress": 1.7)") << 1.0
                                      << QStringLiteral("В очереди");
    QTest::newRow("progress below 0") << QByteArray(R"(, "progress": -0.2)") << 0.0
                                      << QStringLiteral("В очереди");
    // An empty detail counts as a missing one and takes the text of the stored state. Progress
    // stays 0.0, since reading does not raise it for a finished task.
    QTest::newRow("empty detail, done") << QByteArray(R"(, "state": "Готово", "statusDetail": "")")
                                        << 0.0 << QStringLiteral("Готово");
    QTest::newRow("own detail") << QByteArray(R"(, "state": "В работе", "statusDetail": "шаг 2")")
                                << 0.0 << QStringLiteral("шаг 2");
    // Null in an optional key reads as if the key were absent, whereas a value of the wrong type
    // fails the whole task, as "progress as text" below shows.
    QTest::newRow("null optional keys") << QByteArray(R"(, "phase": null, "progress": null)") << 0.0
                                        << QStringLiteral("В очереди");
  }
  void taskFieldsRead() {
    QFETCH(QByteArray, more);
    QFETCH(double, progress);
    QFETCH(QString, statusDetail);
    const auto t = TaskItem::fromJson(object(required(more)));
    QVERIFY(t);
    QCOMPARE(t->progress, progress);
    QCOMPARE(t->statusDetail, statusDetail);
  }

  void taskReadFailures_data() {
    QTest::addColumn<QByteArray>("json");
    // The stored form is the Russian raw value, so the enumerator's name is refused; the phase in
    // the next row likewise.
    QTest::newRow("unknown state") << required(R"(, "state": "queued")");
    QTest::newRow("english phase") << required(R"(, "phase": "Planning")");
    // startedAt may be absent, but when present it must parse, and the accepted form has no
    // fraction of a second.
    QTest::newRow("fractional seconds") << required(R"(, "startedAt": "2025-03-01T09:30:00.250Z")");
    QTest::newRow("progress as text") << required(R"(, "progress": "0.5")");
    // One artifact that does not read fails the whole task; it is not dropped from the list.
    QTest::newRow("bad artifact") << required(R"(, "artifacts": [{"id": "x"}])");
    QTest::newRow("unknown artifact kind")
        << required(R"(, "artifacts": [{"id": "6F1C2B0E-8A3D-4C1E-9B7A-0D2E3F4A5B6C", "kind": "image",
                         "title": "t", "content": "c", "createdAt": "2025-03-01T09:30:00Z"}])");
    // Written out in full because required() puts in an agent every time.
    QTest::newRow("no agent")
        << QByteArray(R"({"id": "6F1C2B0E-8A3D-4C1E-9B7A-0D2E3F4A5B6C", "text": "t", "createdAt": "2025-03-01T09:30:00Z"})");
    QTest::newRow("agent without isEnabled")
        << QByteArray(R"({"id": "6F1C2B0E-8A3D-4C1E-9B7A-0D2E3F4A5B6C", "text": "t", "createdAt": "2025-03-01T09:30:00Z",
             "agent": {"id": "a", "name": "A", "binary": "a", "arguments": [], "icon": "i", "description": "d", "keywords": []}})");
    // QUuid itself would parse the braced form, so the reader has to check the text more strictly
    // than QUuid does.
    QTest::newRow("upper-case braces uuid")
        << QByteArray(R"({"id": "{6F1C2B0E-8A3D-4C1E-9B7A-0D2E3F4A5B6C}", "text": "t", "createdAt": "2025-03-01T09:30:00Z", "agent": )") +
               agentJson() + "}";
  }
  void taskReadFailures() {
    QFETCH(QByteArray, json);
    QString error;
    QCOMPARE(TaskItem::fromJson(object(json), &error).has_value(), false);
    QVERIFY(!error.isEmpty());
  }

  void everyStatePhaseAndKindRoundTrips() {
    const QList<TaskState> states{TaskState::queued, TaskState::running, TaskState::done,
                                  TaskState::failed};
    const QList<TeamTaskPhase> phases{TeamTaskPhase::planning, TeamTaskPhase::implementation,
                                      TeamTaskPhase::review, TeamTaskPhase::final};
    // One index picks state, phase and agent together, so the lists are walked in pairs (queued
    // with planning, failed with final), not in every combination. It needs at least four built-in
    // agents.
    for (int i = 0; i < 4; ++i) {
      TaskItem t;
      t.id = QUuid::createUuid();
      t.text = QStringLiteral("задача");
      t.agent = LocalAgent::builtInAgents().at(i);
      t.createdAt = kT0;
      t.state = states[i];
      t.phase = phases[i];
      t.startedAt = kT0.addSecs(5);
      t.finishedAt = kT0.addMSecs(35'900);  // fraction lost on writing
      t.expectedDuration = 42.5;
      t.progress = 0.25;
      t.statusDetail = QStringLiteral("деталь");
      t.isBookmarked = true;
      for (ArtifactKind kind : allArtifactKinds())
        t.artifacts.append({QUuid::createUuid(), kind, QStringLiteral("t"), QStringLiteral("c"), kT0});
      const QJsonObject json = t.toJson();
      QCOMPARE(json.value(QStringLiteral("state")).toString(), taskStateRawValue(states[i]));
      QCOMPARE(json.value(QStringLiteral("phase")).toString(), teamTaskPhaseRawValue(phases[i]));
      const auto back = TaskItem::fromJson(json);
      QVERIFY(back);
      QCOMPARE(back->state, states[i]);
      QCOMPARE(back->phase, phases[i]);
      QCOMPARE(back->agent, t.agent);
      // 35.9 s is cut to 35, where rounding would give 36.
      QCOMPARE(back->finishedAt, kT0.addSecs(35));
      QCOMPARE(back->expectedDuration, 42.5);
      QCOMPARE(back->isBookmarked, true);
      QCOMPARE(back->artifacts, t.artifacts);
    }
    // The loop compares the JSON with the same functions that supply the raw values, so it would
    // not notice a changed word. These literals pin two that stored files depend on.
    QCOMPARE(taskStateRawValue(TaskState::failed), QStringLiteral("Ошибка"));
    QCOMPARE(teamTaskPhaseRawValue(TeamTaskPhase::review), QStringLiteral("Ревью"));
    QVERIFY(taskStateIsTerminal(TaskState::done) && taskStateIsTerminal(TaskState::failed));
    QVERIFY(!taskStateIsTerminal(TaskState::queued) && !taskStateIsTerminal(TaskState::running));
  }

  void artifactEqualityAndHashCoverAllFields() {
    const TaskArtifact a{QUuid::createUuid(), ArtifactKind::diff, QStringLiteral("t"),
                         QStringLiteral("c"), kT0};
    TaskArtifact b = a;
    // Equal artifacts must hash equally, or lookups in QHash and QSet would miss them.
    QVERIFY(a == b && qHash(a) == qHash(b));
    b.content = QStringLiteral("d");
    QVERIFY(!(a == b));
    QCOMPARE(artifactKindFromRawValue(QStringLiteral("Diff")), std::nullopt);
  }

  void runningProgressAndRemaining_data() {
    QTest::addColumn<double>("expected");  // < 0: no estimate
    QTest::addColumn<int>("startedAgo");
    QTest::addColumn<double>("stored");
    QTest::addColumn<double>("display");
    QTest::addColumn<double>("remaining");  // < 0: absent
    // 10 of 100 seconds gives 0.1 with 90 left.
    QTest::newRow("10 s of 100") << 100.0 << 10 << 0.0 << 0.1 << 90.0;
    // 2 of 100 would be 0.02; a running task shows at least 0.05.
    QTest::newRow("2 s of 100") << 100.0 << 2 << 0.0 << 0.05 << 98.0;
    // The estimate is capped at 0.95 however late the task is, and the time left stops at 0
    // instead of going to -400.
    QTest::newRow("500 s of 100") << 100.0 << 500 << 0.0 << 0.95 << 0.0;
    // The larger of stored progress and estimate wins. The 0.95 cap binds only the estimate, so
    // 0.97 passes.
    QTest::newRow("stored beats estimate") << 100.0 << 10 << 0.97 << 0.97 << 90.0;
    // Without an estimate the stored value is shown, held between 0.05 and 0.92.
    QTest::newRow("no estimate, high") << -1.0 << 10 << 0.99 << 0.92 << -1.0;
    QTest::newRow("no estimate, zero") << -1.0 << 10 << 0.0 << 0.05 << -1.0;
    // Zero is handled like no estimate, as elapsed time cannot be divided by it: the stored 0.5 is
    // shown and no time left is given.
    QTest::newRow("zero estimate") << 0.0 << 10 << 0.5 << 0.5 << -1.0;
    // A start 30 seconds ahead counts as 0 elapsed, so 100 seconds remain, not 130.
    QTest::newRow("start in future") << 100.0 << -30 << 0.0 << 0.05 << 100.0;
  }
  void runningProgressAndRemaining() {
    QFETCH(double, expected);
    QFETCH(int, startedAgo);
    QFETCH(double, stored);
    QFETCH(double, display);
    QFETCH(double, remaining);
    const QDateTime now = kT0.addSecs(3600);
    const TaskItem t = running(expected, startedAgo, stored, now);
    // qFuzzyCompare is relative and of no use near zero; the smallest value expected here is 0.05.
    QVERIFY(qFuzzyCompare(t.displayProgress(now), display));
    if (remaining < 0)
      QCOMPARE(t.remaining(now), std::nullopt);
    else
      QCOMPARE(t.remaining(now), remaining);
    QVERIFY(t.elapsed(now) >= 0);
  }

  // One task is altered step by step, so each check relies on the fields left by those before it.
  void settledTasks() {
    const QDateTime now = kT0.addSecs(3600);
    TaskItem t;
    t.createdAt = kT0;
    t.startedAt = kT0.addSecs(10);
    t.finishedAt = kT0.addSecs(40);
    t.state = TaskState::done;
    t.expectedDuration = 100;
    // From start to finish, 40 - 10 = 30, whatever now is.
    QCOMPARE(t.elapsed(now), 30.0);
    QCOMPARE(t.elapsed(now.addDays(3)), 30.0);
    QCOMPARE(t.remaining(now), std::nullopt);
    t.finishedAt.reset();
    // A finished task without a finish time reports 0 and does not count on to now.
    QCOMPARE(t.elapsed(now), 0.0);
    t.state = TaskState::failed;
    // A failed task shows a full bar although its stored progress is still 0.
    QCOMPARE(t.displayProgress(now), 1.0);
    t.state = TaskState::queued;
    t.progress = 0.3;
    // The start and the estimate are still set, and the running rule would give 0.95 here; a
    // queued task shows its stored value instead.
    QCOMPARE(t.displayProgress(now), 0.3);
    t.startedAt.reset();
    // With no start, time is not counted from creation, which would give 3600.
    QCOMPARE(t.elapsed(now), 0.0);
  }
};

QTEST_GUILESS_MAIN(TaskRecordsTest)
#include "tst_task_records.moc"
