// The session file and the archive: JSON work on top of the bare sealing,
// writing and reading of the same bytes, measured in the same run.
#include "base/dates.h"
#include "base/files.h"
#include "bench.h"
#include "model/keychain.h"
#include "model/large_json.h"
#include "model/session_archive_store.h"
#include "model/session_encryption.h"
#include "model/session_store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <numeric>
#include <functional>
#include <malloc.h>

using namespace korvantis;

namespace {

QString filler(int bytes, int seed) {
  static const QString words[] = {QStringLiteral("Проверь "),        QStringLiteral("the build "),
                                  QStringLiteral("функцию "),        QStringLiteral("\"quoted\" "),
                                  QStringLiteral("path\\to\\file "), QStringLiteral("ответ.\n"),
                                  QStringLiteral("tab\there "),      QStringLiteral("🚀 ")};
  QString text;
  text.reserve(bytes);
  for (int i = 0; text.size() * 1.3 < bytes; ++i) text += words[(i * 7 + seed) % 8];
  return text;
}

QString codeBlock(int bytes) {
  QString code = QStringLiteral("```swift\n");
  for (int i = 0; code.size() < bytes; ++i)
    code += QStringLiteral("    let value%1 = compute(\"name\", %1) // шаг %1\n").arg(i);
  return code + QStringLiteral("```\n");
}

LocalAgent agent() {
  LocalAgent a;
  a.id = QStringLiteral("builtin-codex");
  a.name = QStringLiteral("Codex");
  a.binary = QStringLiteral("codex");
  a.arguments = {QStringLiteral("exec"), QStringLiteral("{task}")};
  a.icon = QStringLiteral("sparkles");
  a.description = QStringLiteral("Архитектура, рефакторинг");
  a.keywords = {QStringLiteral("swift"), QStringLiteral("тест")};
  return a;
}

SessionSnapshot bigSnapshot(int messages, int tasks, int codeEvery) {
  SessionSnapshot s;
  const QDateTime when(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);
  const QString code = codeBlock(100 * 1024);
  for (int i = 0; i < messages; ++i) {
    ChatMessage m;
    m.id = QUuid::createUuid();
    m.role = i % 2 ? MessageRole::assistant : MessageRole::user;
    m.author = i % 2 ? QStringLiteral("Codex") : QStringLiteral("Вы");
    m.text = filler(2048, i) + (codeEvery && i % codeEvery == 0 ? code : QString());
    m.timestamp = when.addSecs(i);
    s.messages.append(m);
  }
  for (int i = 0; i < tasks; ++i) {
    TaskItem t;
    t.id = QUuid::createUuid();
    t.text = filler(300, i);
    t.agent = agent();
    t.createdAt = when.addSecs(i);
    t.startedAt = when.addSecs(i + 1);
    t.finishedAt = when.addSecs(i + 30);
    t.state = TaskState::done;
    t.outputPreview = filler(500, i);
    t.progress = 1;
    t.statusDetail = QStringLiteral("Готово");
    for (int k = 0; k < 10; ++k) {
      TaskArtifact a;
      a.id = QUuid::createUuid();
      a.kind = ArtifactKind(k % 5);
      a.title = QStringLiteral("file_%1.swift").arg(k);
      a.content = filler(700, k);
      a.createdAt = when;
      t.artifacts.append(a);
    }
    s.taskQueue.append(t);
  }
  s.draftTask = QStringLiteral("черновик");
  s.contextSummaries.insert(QStringLiteral("codex"), filler(1000, 1));
  return s;
}

// Median of `runs` timings, in milliseconds (the breakdown printed on request).
double medianMs(int runs, const std::function<void()>& work) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer t;
    t.start();
    work();
    ms.push_back(double(t.nsecsElapsed()) / 1e6);
  }
  return bench::figuresOf(ms).median;
}

QByteArray readAll(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

}  // namespace

KORVANTIS_BENCH(session_store) {
  setSecretBackend(std::make_shared<MemorySecretBackend>());
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("session.json"));
  const QString basePath = dir.filePath(QStringLiteral("baseline.bin"));
  const SessionSnapshot snapshot = bigSnapshot(2000, 500, 20);
  const QByteArray json = snapshot.encode();
  std::printf("session snapshot: %.1f MB of JSON\n", json.size() / 1048576.0);

  const QByteArray key = SessionEncryption::key();
  // As the store saves: each part of the text sealed and written while the
  // next ones are encoded.
  const auto save = [&] {
    if (!SessionStore::writeFile(path, snapshot, key)) std::abort();
  };
  const auto saveBase = [&] { writeFileAtomically(basePath, *SessionEncryption::seal(json, key)); };
  // As the store loads: each piece read is deciphered, and the lists'
  // elements are decoded on the other cores while the rest is read.
  const auto read = [&] {
    auto s = SessionStore::readFile(path, key);
    if (!s || s->messages.size() != 2000) std::abort();
  };
  const auto readBase = [&] {
    if (!SessionEncryption::open(readAll(basePath), key)) std::abort();
  };
  save();
  saveBase();
  // The subject spreads its JSON work over the cores it has, and seals and
  // writes the parts of the text already encoded (and starts the disk on
  // them) while it encodes the next; sealing and writing one file is one
  // sequential stream. Both figures are given: on the cores of this run,
  // and with the whole process on one core.
  const QString note = QStringLiteral(
      "seal + write of the same bytes, one sequential stream; the subject pipelines: it seals, "
      "writes and starts the disk on each part of the text while it encodes the next");
  bench::report(QStringLiteral("session save (encode + seal + atomic write)"),
                bench::measurePair(7, save, saveBase), QStringLiteral("ms"), 2.0, note);
  // While a reply streams the session is saved every few seconds, and only
  // the reply has changed since the last save: the store keeps the text of
  // each message it encoded, and encodes that one reply again.
  {
    SessionEncodingCache cache;
    SessionSnapshot growing = snapshot;
    const auto saveGrown = [&] {
      growing.messages.last().text += QStringLiteral("ещё одна строка ответа\n");
      if (!SessionStore::writeFile(path, growing, key, nullptr, &cache)) std::abort();
    };
    saveGrown();
    // The work the cache saves is CPU, on the cores that sealing and
    // writing leave free: shown in the process's CPU time per save.
    const auto cpuMsPerSave = [](const std::function<void()>& work) {
      const auto cpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
      };
      const double start = cpuMs();
      for (int i = 0; i < 5; ++i) work();
      return (cpuMs() - start) / 5;
    };
    std::printf("session save CPU: whole %.0f ms, after the last reply grew %.0f ms\n", cpuMsPerSave(save),
                cpuMsPerSave(saveGrown));
    bench::report(QStringLiteral("session save after the last reply grew (the store's cache)"),
                  bench::measurePair(7, saveGrown, saveBase), QStringLiteral("ms"), 1.5,
                  QStringLiteral("seal + write of the whole session's bytes"));
  }
  // The session is read once, at start-up, into memory the process has not
  // used yet: every round of either side starts with the free memory given
  // back to the system, so that neither finds pages the other left behind.
  const auto freshMemory = [] { malloc_trim(0); };
  const QString readNote = QStringLiteral(
      "read + open of the same bytes, one sequential stream, each round in fresh memory; the subject "
      "decodes on the other cores while it reads and opens");
  bench::report(QStringLiteral("session read (read + open + decode)"),
                bench::measurePair(7, read, readBase, freshMemory), QStringLiteral("ms"), 2.0, readNote);
  {
    bench::OneCore oneCore;
    bench::report(QStringLiteral("session save on one core"), bench::measurePair(5, save, saveBase),
                  QStringLiteral("ms"), 2.0, note);
    bench::report(QStringLiteral("session read on one core"),
                  bench::measurePair(5, read, readBase, freshMemory), QStringLiteral("ms"), 2.0,
                  QStringLiteral("read + open of the same bytes, each round in fresh memory"));
  }
  // Where the time goes; the first four lines are the one-piece JSON path
  // that the parallel cut-and-splice replaces.
  if (qEnvironmentVariableIsSet("KORVANTIS_BENCH_DETAIL")) {
    QJsonObject obj;
    std::printf("one piece: build QJsonObject %.1f ms\n",
                medianMs(5, [&] { obj = snapshot.toJson(); }));
    QByteArray out;
    std::printf("one piece: QJsonDocument::toJson %.1f ms\n",
                medianMs(5, [&] { out = QJsonDocument(obj).toJson(QJsonDocument::Compact); }));
    QJsonDocument doc;
    std::printf("one piece: QJsonDocument::fromJson %.1f ms\n",
                medianMs(5, [&] { doc = QJsonDocument::fromJson(json); }));
    std::printf("one piece: records from QJsonObject %.1f ms\n",
                medianMs(5, [&] { auto s = SessionSnapshot::fromJson(doc.object()); }));
    QString u;
    std::printf("UTF-8 to UTF-16 of the whole text: %.1f ms\n",
                medianMs(5, [&] { u = QString::fromUtf8(json); }));
    std::printf("UTF-16 to UTF-8 of the whole text: %.1f ms\n",
                medianMs(5, [&] { out = u.toUtf8(); }));
    std::printf("parallel encode messages: %.1f ms\n",
                medianMs(5, [&] { auto l = encodeRecordsInParallel(snapshot.messages); }));
    std::printf("parallel encode tasks: %.1f ms\n",
                medianMs(5, [&] { auto l = encodeRecordsInParallel(snapshot.taskQueue); }));
    std::printf("encode(): %.1f ms\n", medianMs(5, [&] { out = snapshot.encode(); }));
    std::printf("cut: %.1f ms\n", medianMs(5, [&] {
                  auto c = cutJsonArrays(json, {"messages", "taskQueue"});
                }));
    std::printf("decode(): %.1f ms\n", medianMs(5, [&] { auto d = SessionSnapshot::decode(json); }));
    {
      // The read road step by step, on one core.
      bench::OneCore oneCore;
      QByteArray file, opened;
      std::printf("one core: read the file %.1f ms\n", medianMs(5, [&] { file = readAll(path); }));
      std::printf("one core: open %.1f ms\n",
                  medianMs(5, [&] { opened = *SessionEncryption::open(file, key); }));
      std::optional<JsonArrayCut> cut;
      std::printf("one core: cut %.1f ms\n", medianMs(5, [&] {
                    cut = cutJsonArrays(opened, {QStringLiteral("messages"), QStringLiteral("taskQueue")});
                  }));
      std::printf("one core: decode messages %.1f ms\n", medianMs(5, [&] {
                    auto l = decodeRecordsInParallel<ChatMessage>(cut->arrays[0].second);
                  }));
      std::printf("one core: decode tasks %.1f ms\n", medianMs(5, [&] {
                    auto l = decodeRecordsInParallel<TaskItem>(cut->arrays[1].second);
                  }));
      std::printf("one core: decode() %.1f ms\n",
                  medianMs(5, [&] { auto d = SessionSnapshot::decode(opened); }));
    }
    QByteArray sealed;
    std::printf("seal: %.1f ms\n",
                medianMs(5, [&] { sealed = *SessionEncryption::seal(json, key); }));
    std::printf("write: %.1f ms\n", medianMs(5, [&] { writeFileAtomically(basePath, sealed); }));
  }

  // The store's own path, off the caller's thread.
  SessionStore store(path);
  const double viaStore = medianMs(5, [&] { store.save(snapshot).waitForFinished(); });
  std::printf("SessionStore.save end to end: %.1f ms\n", viaStore);
  setSecretBackend(nullptr);
}

KORVANTIS_BENCH(session_archive_list) {
  QTemporaryDir dir;
  const SessionSnapshot snapshot = bigSnapshot(90, 20, 30);
  SessionArchiveStore store(dir.path());
  qint64 total = 0;
  for (int i = 0; i < 300; ++i) {
    ArchivedSession a;
    a.id = QUuid::createUuid();
    a.title = QStringLiteral("Сессия %1").arg(i);
    a.createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC).addSecs(i * 60);
    a.messageCount = snapshot.messages.size();
    a.taskCount = snapshot.taskQueue.size();
    a.snapshot = snapshot;
    const QByteArray bytes = SessionArchiveStore::encode(a);
    total += bytes.size();
    writeFileAtomically(store.fileFor(a.id), bytes);
  }
  std::printf("archive: 300 files, %.2f MB each\n", total / 300.0 / 1048576.0);
  const auto list = [&] {
    if (store.list().result().size() != 300) std::abort();
  };
  // The baseline reads the same files over the same thread pool, so both
  // sides have the same cores.
  const auto listBase = [&] {
    const QFileInfoList entries = QDir(dir.path()).entryInfoList(QDir::Files);
    const QList<qint64> sizes = QtConcurrent::blockingMapped(
        entries, [](const QFileInfo& e) { return qint64(readAll(e.absoluteFilePath()).size()); });
    if (std::accumulate(sizes.begin(), sizes.end(), qint64(0)) != total) std::abort();
  };
  list();
  listBase();
  bench::report(QStringLiteral("archive list (300 files of 0.73 MB)"), bench::measurePair(7, list, listBase),
                QStringLiteral("ms"), 2.0, QStringLiteral("reading the same files in parallel"));
  bench::OneCore oneCore;
  if (qEnvironmentVariableIsSet("KORVANTIS_BENCH_DETAIL")) {
    const QFileInfoList entries = QDir(dir.path()).entryInfoList(QDir::Files);
    std::printf("read the files into one buffer: %.1f ms\n", medianMs(5, [&] {
                  QByteArray bytes;
                  for (const QFileInfo& e : entries) {
                    QFile f(e.absoluteFilePath());
                    if (!f.open(QIODevice::ReadOnly) || !readPaddedJsonFile(f, &bytes)) std::abort();
                  }
                }));
    std::printf("read the files and find the snapshots: %.1f ms\n", medianMs(5, [&] {
                  QByteArray bytes;
                  for (const QFileInfo& e : entries) {
                    QFile f(e.absoluteFilePath());
                    if (!f.open(QIODevice::ReadOnly) || !readPaddedJsonFile(f, &bytes) ||
                        !findObjectMember(bytes, "snapshot"))
                      std::abort();
                  }
                }));
    std::printf("ArchivedSession::readFile: %.1f ms\n", medianMs(5, [&] {
                  for (const QFileInfo& e : entries)
                    if (!ArchivedSession::readFile(e.absoluteFilePath())) std::abort();
                }));
  }
  bench::report(QStringLiteral("archive list on one core"), bench::measurePair(5, list, listBase),
                QStringLiteral("ms"), 2.0, QStringLiteral("reading the same files"));
}
