#include "artifacts/artifact_center.h"
#include "artifacts/artifact_extraction.h"

#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <atomic>

using namespace korvantis;

Q_DECLARE_METATYPE(ArtifactCenterFilter)

namespace {
const QDateTime t0(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);

TaskArtifact art(ArtifactKind kind, const QString& title, const QString& content, int minute) {
  TaskArtifact a;
  a.id = QUuid::createUuid();
  a.kind = kind;
  a.title = title;
  a.content = content;
  a.createdAt = t0.addSecs(minute * 60);
  return a;
}

TaskItem task(QList<TaskArtifact> artifacts) {
  TaskItem t;
  t.id = QUuid::createUuid();
  t.artifacts = std::move(artifacts);
  return t;
}

QStringList contents(const QList<TaskArtifact>& items) {
  QStringList out;
  for (const auto& a : items) out.append(a.content);
  return out;
}
}  // namespace

class ArtifactCenterTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void mergeKeepsFirstAndOrdersByPinThenDate() {
    const TaskArtifact liveCmd = art(ArtifactKind::command, "C", "make", 1);
    TaskArtifact sameCmdLater = liveCmd;  // differs only in id and time
    sameCmdLater.id = QUuid::createUuid();
    sameCmdLater.createdAt = t0.addSecs(3600);
    const TaskArtifact unescaped1 = art(ArtifactKind::note, "A|B", "C", 2);
    const TaskArtifact unescaped2 = art(ArtifactKind::note, "A", "B|C", 9);
    const TaskArtifact older = art(ArtifactKind::file, "F", "src/a", 0);
    const TaskArtifact newest = art(ArtifactKind::diff, "D", "diff", 5);
    const TaskArtifact tie = art(ArtifactKind::log, "L", "tie", 1);

    const QList<TaskItem> queue{task({sameCmdLater, unescaped1, tie}), task({unescaped2, older, newest})};
    QList<TaskArtifact> merged = mergeArtifactCenterItems({liveCmd}, queue, {});
    // Newest first; equal times keep candidate order (live before tasks).
    QCOMPARE(contents(merged), (QStringList{"diff", "C", "make", "tie", "src/a"}));
    QCOMPARE(merged.at(2).id, liveCmd.id);  // the live instance wins

    // A pin moves its artifact first; one key pins both unescaped twins.
    const QSet<QString> pins{artifactKey(older), artifactKey(unescaped2), QStringLiteral("gone|x|y")};
    merged = mergeArtifactCenterItems({liveCmd}, queue, pins);
    QCOMPARE(contents(merged), (QStringList{"C", "src/a", "diff", "make", "tie"}));
    QCOMPARE(artifactKey(unescaped1), artifactKey(unescaped2));

    QVERIFY(mergeArtifactCenterItems({}, {}, pins).isEmpty());
  }

  // Long contents that end alike and are as long are told apart by what
  // comes before; the same content under another kind or title is another
  // artifact, and a twin met later is dropped.
  void mergeTellsLongContentsApart() {
    const QString tail = QString(200, QLatin1Char('x'));
    const TaskArtifact a = art(ArtifactKind::log, "T", QStringLiteral("a") + tail, 3);
    const TaskArtifact b = art(ArtifactKind::log, "T", QStringLiteral("b") + tail, 2);
    const TaskArtifact otherTitle = art(ArtifactKind::log, "U", a.content, 1);
    const TaskArtifact otherKind = art(ArtifactKind::note, "T", a.content, 0);
    TaskArtifact twin = a;
    twin.id = QUuid::createUuid();
    const QList<TaskArtifact> merged =
        mergeArtifactCenterItems({a}, {task({b, otherTitle, otherKind, twin})}, {artifactKey(otherKind)});
    QCOMPARE(merged.size(), 4);
    QCOMPARE(merged.at(0).kind, ArtifactKind::note);  // pinned
    QCOMPARE(merged.at(1).id, a.id);
    QCOMPARE(merged.at(2).content.front(), QLatin1Char('b'));
    QCOMPARE(merged.at(3).title, QStringLiteral("U"));
  }

  void filters_data() {
    QTest::addColumn<ArtifactCenterFilter>("filter");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("all") << ArtifactCenterFilter::all << QStringList{"c", "f", "d", "l", "n"};
    QTest::newRow("pinned") << ArtifactCenterFilter::pinned << QStringList{"f", "n"};
    QTest::newRow("diff") << ArtifactCenterFilter::diff << QStringList{"d"};
    QTest::newRow("command") << ArtifactCenterFilter::command << QStringList{"c"};
    QTest::newRow("file") << ArtifactCenterFilter::file << QStringList{"f"};
    QTest::newRow("log") << ArtifactCenterFilter::log << QStringList{"l"};
    QTest::newRow("note") << ArtifactCenterFilter::note << QStringList{"n"};
  }
  void filters() {
    QFETCH(ArtifactCenterFilter, filter);
    QFETCH(QStringList, expected);
    const QList<TaskArtifact> items{art(ArtifactKind::command, "", "c", 0), art(ArtifactKind::file, "", "f", 0),
                                    art(ArtifactKind::diff, "", "d", 0), art(ArtifactKind::log, "", "l", 0),
                                    art(ArtifactKind::note, "", "n", 0)};
    const QSet<QString> pins{artifactKey(items.at(1)), artifactKey(items.at(4))};
    QCOMPARE(contents(filterArtifactCenterItems(items, filter, pins)), expected);
    QVERIFY(filterArtifactCenterItems(items, ArtifactCenterFilter::pinned, {}).isEmpty());
  }

  // The merge runs on a thread of its own while the main thread goes on,
  // and its list comes back on the main thread. Requests while it runs
  // fold into one merge after it, of the inputs then; a request whose
  // inputs hold the lists of the last merge (the queue changed, not the
  // artifacts: a task's progress) merges nothing.
  void mergingRunsOffTheMainThreadAndOnlyForNewLists() {
    QObject context;
    const TaskArtifact a = art(ArtifactKind::command, "C", "make", 1);
    const TaskArtifact b = art(ArtifactKind::file, "F", "src/x", 2);
    ArtifactCenterMerging::Inputs inputs{{a}, {task({b})}, {}};
    QSemaphore entered, release;
    std::atomic<QThread*> mergedOn{nullptr};
    QList<QList<TaskArtifact>> taken;
    ArtifactCenterMerging merging(
        &context, [&] { return inputs; }, [&](QList<TaskArtifact> items) { taken << items; },
        [&](const ArtifactCenterMerging::Inputs& in) {
          mergedOn = QThread::currentThread();
          entered.release();
          release.tryAcquire(1, 10000);
          return mergeArtifactCenterItems(in.liveArtifacts, in.taskQueue, in.pinnedKeys);
        });
    merging.request();
    // Back on the main thread while the merge waits in its own.
    QVERIFY(entered.tryAcquire(1, 10000));
    QVERIFY(mergedOn.load() != QThread::currentThread());
    QVERIFY(merging.isMerging());
    QCOMPARE(taken.size(), 0);
    // Two more requests meanwhile, the second with a new artifact.
    merging.request();
    inputs.taskQueue[0].artifacts.append(art(ArtifactKind::note, "N", "note", 3));
    merging.request();
    release.release();
    QTRY_COMPARE(taken.size(), 1);
    QCOMPARE(contents(taken.at(0)), (QStringList{"src/x", "make"}));
    // The folded requests: one merge of the inputs as they are now.
    QVERIFY(entered.tryAcquire(1, 10000));
    release.release();
    QTRY_COMPARE(taken.size(), 2);
    QCOMPARE(contents(taken.at(1)), (QStringList{"note", "src/x", "make"}));
    QTRY_VERIFY(!merging.isMerging());
    QCOMPARE(merging.merges(), 2);
    // A task's progress: a new queue holding the same artifact lists.
    inputs.taskQueue[0].outputPreview = QStringLiteral("progress");
    inputs.taskQueue = QList<TaskItem>(inputs.taskQueue.cbegin(), inputs.taskQueue.cend());
    merging.request();
    QCOMPARE(merging.merges(), 2);
    // A pin is new input.
    inputs.pinnedKeys = {artifactKey(a)};
    release.release();
    merging.request();
    QTRY_COMPARE(taken.size(), 3);
    QCOMPARE(contents(taken.at(2)), (QStringList{"make", "note", "src/x"}));
    QCOMPARE(merging.merges(), 3);
  }
};

QTEST_GUILESS_MAIN(ArtifactCenterTest)
#include "tst_artifact_center.moc"
