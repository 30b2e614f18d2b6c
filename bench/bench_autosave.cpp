// Autosave of a large session through the view model: the time the main
// thread is held per save (taking the snapshot and handing it over) must stay
// under one frame; the whole save is compared with sealing and writing the
// same bytes.
#include "base/background_pool.h"
#include "base/files.h"
#include "bench.h"
#include "model/keychain.h"
#include "model/session_encryption.h"
#include "orchestration/app_view_model.h"
#include "orchestration/attachments.h"
#include "support/temp_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThreadPool>
#include <algorithm>
#include <vector>

using namespace korvantis;

namespace {

QString text(int characters, QChar fill) { return QString(characters, fill); }

// Gives the view model the same load in both benchmarks: 120 messages of 102,400 characters (about
// 12.3 million in all) and 60 finished tasks with 50 artifacts each, 3000 artifacts of 400
// characters.
void fill(AppViewModel& vm) {
  QList<ChatMessage> messages;
  for (int i = 0; i < 120; ++i) {
    ChatMessage m;
    m.id = QUuid::createUuid();
    m.role = i % 2 ? MessageRole::assistant : MessageRole::user;
    m.author = QStringLiteral("Codex");
    // Replies are filled with a Cyrillic letter, two bytes in UTF-8, and requests with a one-byte
    // "x", so the texts alone come to about 18.4 MB in UTF-8.
    m.text = text(100 * 1024, i % 2 ? QChar(0x0436) : QLatin1Char('x'));
    m.timestamp = QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);
    messages.append(m);
  }
  vm.chat().setMessages(messages);
  QList<TaskItem> queue;
  for (int i = 0; i < 60; ++i) {
    TaskItem t;
    t.id = QUuid::createUuid();
    t.text = QStringLiteral("задача %1").arg(i);
    t.agent.id = QStringLiteral("builtin-codex");
    t.agent.name = QStringLiteral("Codex");
    t.createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);
    t.state = TaskState::done;
    t.outputPreview = text(4000, QChar(0x0444));
    for (int a = 0; a < 50; ++a) {
      TaskArtifact artifact;
      artifact.id = QUuid::createUuid();
      artifact.kind = ArtifactKind::file;
      artifact.title = QStringLiteral("file%1.swift").arg(a);
      artifact.content = text(400, QLatin1Char('c'));
      artifact.createdAt = t.createdAt;
      t.artifacts.append(artifact);
    }
    queue.append(t);
  }
  vm.setTaskQueue(queue);
}

// Takes a copy, so sorting leaves the caller's order of runs alone. The list must not be empty.
// Seven values give the one at index 3; an even count gives the upper of the two middle ones,
// index 2 of four.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

KORVANTIS_BENCH(autosave) {
  // The backend is set before the view model is made or the key is asked for. The inner block ends
  // the view model's life before the backend is taken out again.
  setSecretBackend(std::make_shared<MemorySecretBackend>());
  {
    test::TempHome home;
    // Declared before the view model, which holds a pointer to it through the environment: locals
    // are destroyed in reverse order, so the clock and the temporary home outlive the view model.
    ManualClock clock;
    AppViewModelEnvironment env;
    env.restoreSession = false;
    env.clock = &clock;
    AppViewModel vm(ServiceProvider::live(), env);
    fill(vm);
    // Fetched once ahead of the runs, so the baseline's time holds sealing and writing but not
    // getting the key.
    const QByteArray key = SessionEncryption::key();
    std::vector<double> stalls, saves, baselines;
    for (int run = 0; run < 7; ++run) {
      vm.chat().setDraftTask(QStringLiteral("draft %1").arg(run));  // a change to save
      QElapsedTimer total;
      total.start();
      QElapsedTimer stall;
      stall.start();
      // Advancing by the whole delay makes the pending save due at once, so no real waiting enters
      // the figures. What runs inside this call is the stall; the rest of the save is waited for
      // below.
      clock.advance(AppViewModel::sessionSaveDelayMs);  // the snapshot is taken and handed over
      stalls.push_back(double(stall.nsecsElapsed()) / 1e6);
      vm.sessionStore().waitForIdle();
      saves.push_back(double(total.nsecsElapsed()) / 1e6);
      // Encoded before the baseline's timer starts, from the state just saved, so that both sides
      // write the same session.
      const QByteArray json = vm.makeSessionSnapshot().encode();
      QElapsedTimer base;
      base.start();
      writeFileAtomically(home.path() + QStringLiteral("/baseline.bin"), *SessionEncryption::seal(json, key));
      baselines.push_back(double(base.nsecsElapsed()) / 1e6);
    }
    std::printf("main-thread stall per save: median %.2f ms, min %.2f, max %.2f (frame 16 ms)\n",
                median(stalls), *std::min_element(stalls.begin(), stalls.end()),
                *std::max_element(stalls.begin(), stalls.end()));
    // The slowest of the seven runs is judged, not the median: one save over 16 ms misses the
    // goal. A worst stall of 12 ms gives a ratio of 0.75.
    bench::report(QStringLiteral("autosave main-thread stall against a 16 ms frame"),
                  *std::max_element(stalls.begin(), stalls.end()), 16.0, QStringLiteral("ms"), 1.0);
    bench::report(QStringLiteral("autosave whole save (snapshot, encode, seal, write) vs seal + write"),
                  median(saves), median(baselines), QStringLiteral("ms"), 3.0);
    std::printf("whole save: median %.1f ms (min %.1f, max %.1f); seal + write: median %.1f ms (min %.1f, max %.1f)\n",
                median(saves), *std::min_element(saves.begin(), saves.end()),
                *std::max_element(saves.begin(), saves.end()), median(baselines),
                *std::min_element(baselines.begin(), baselines.end()),
                *std::max_element(baselines.begin(), baselines.end()));
  }
  setSecretBackend(nullptr);
}

// One view model first writes a session and its archives into the temporary home; then five
// launches over those files are timed, each followed by its baseline.
KORVANTIS_BENCH(launch_restore) {
  setSecretBackend(std::make_shared<MemorySecretBackend>());
  {
    test::TempHome home;
    ManualClock clock;
    // Kept outside the block below, since the baseline needs both paths after the view model that
    // knows them is gone.
    QString sessionFile, archiveFolder;
    {
      AppViewModelEnvironment env;
      env.restoreSession = false;
      env.clock = &clock;
      AppViewModel vm(ServiceProvider::live(), env);
      fill(vm);
      for (int i = 0; i < 20; ++i) vm.archiveCurrentSession();
      vm.sessionArchiveStore().waitForIdle();
      // Both stores are waited for before the block ends, so the timed launches find finished
      // files.
      vm.sessionStore().save(vm.makeSessionSnapshot()).waitForFinished();
      // Someone who ever attached an image has the attachments folder, so the
      // launch clean-up of unreferenced copies looks through every archive.
      saveAttachmentData(QByteArray("png"), QStringLiteral("png"));
      sessionFile = vm.sessionStore().fileURL();
      archiveFolder = vm.sessionArchiveStore().directoryURL();
    }
    const QByteArray key = SessionEncryption::key();
    std::vector<double> restores, baselines;
    for (int run = 0; run < 5; ++run) {
      QElapsedTimer t;
      t.start();
      // Unlike in the set-up above, restoreSession keeps its default here, as the restore is what
      // is timed.
      AppViewModelEnvironment env;
      env.clock = &clock;
      AppViewModel vm(ServiceProvider::live(), env);
      // Both conditions are needed, as the session and the archive list may land in either order.
      // The loop has no time limit: the 20 must match the number of archives made above, or it
      // does not end.
      while (vm.isRestoringSession || vm.archivedSessions().size() < 20)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      restores.push_back(double(t.nsecsElapsed()) / 1e6);
      // Background work of this launch ends before the next one is timed.
      backgroundPool().waitForDone();
      QElapsedTimer b;
      b.start();
      QFile session(sessionFile);
      session.open(QIODevice::ReadOnly);
      // A session that does not open with this key ends the program, so no ratio is reported over
      // a failed baseline.
      if (!SessionEncryption::open(session.readAll(), key)) std::abort();
      for (const QFileInfo& entry : QDir(archiveFolder).entryInfoList(QDir::Files)) {
        QFile archive(entry.filePath());
        archive.open(QIODevice::ReadOnly);
        archive.readAll();
      }
      baselines.push_back(double(b.nsecsElapsed()) / 1e6);
    }
    // Medians of five runs, the value at index 2 once sorted: a launch may take up to twice its
    // baseline.
    bench::report(QStringLiteral("launch restore of the session and 20 archives vs reading and unsealing them"),
                  median(restores), median(baselines), QStringLiteral("ms"), 2.0);
    std::printf("restore: median %.1f ms (min %.1f, max %.1f); read + unseal: median %.1f ms (min %.1f, max %.1f)\n",
                median(restores), *std::min_element(restores.begin(), restores.end()),
                *std::max_element(restores.begin(), restores.end()), median(baselines),
                *std::min_element(baselines.begin(), baselines.end()),
                *std::max_element(baselines.begin(), baselines.end()));
  }
  setSecretBackend(nullptr);
}
