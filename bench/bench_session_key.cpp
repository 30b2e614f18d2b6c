// What reading the session key from the secret store at every save costs:
// saves through the store, which asks the Secret Service for the key as each
// save begins, against the same saves with the key already in hand. Needs a
// Secret Service on the session bus (run it as scripts/test runs the tests:
// dbus-run-session with an unlocked gnome-keyring); it says so and stops
// without one. CPU time counts this process and the keyring daemon, which
// does its part of each read.
#include "bench.h"
#include "model/keychain.h"
#include "model/session_encryption.h"
#include "model/session_store.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>
#include <ctime>
#include <unistd.h>

using namespace korvantis;

namespace {

// A chat as autosave finds it while a reply streams: 120 messages, 60 tasks.
SessionSnapshot chatSnapshot(int messageChars) {
  SessionSnapshot s;
  const QDateTime when(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);
  for (int i = 0; i < 120; ++i) {
    ChatMessage m;
    m.id = QUuid::createUuid();
    m.role = i % 2 ? MessageRole::assistant : MessageRole::user;
    m.author = i % 2 ? QStringLiteral("Claude") : QStringLiteral("Вы");
    m.text = QStringLiteral("Ответ агента, строка %1 with some English words. ").arg(i).repeated(
        messageChars / 48 + 1);
    m.timestamp = when.addSecs(i);
    s.messages.append(m);
  }
  for (int i = 0; i < 60; ++i) {
    TaskItem t;
    t.id = QUuid::createUuid();
    t.text = QStringLiteral("задача %1").arg(i);
    t.agent.id = QStringLiteral("builtin-claude");
    t.agent.name = QStringLiteral("Claude");
    t.createdAt = when.addSecs(i);
    t.state = TaskState::done;
    t.outputPreview = QStringLiteral("готово ").repeated(100);
    s.taskQueue.append(t);
  }
  s.draftTask = QStringLiteral("черновик");
  return s;
}

double processCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// User and system time of another process, in milliseconds (clock ticks).
double otherProcessCpuMs(uint pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray line = stat.readAll();
  // The fields after the command name, which is in parentheses.
  const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return 0;
  return double(fields[11].toLongLong() + fields[12].toLongLong()) * 1e3 / double(sysconf(_SC_CLK_TCK));
}

}  // namespace

KORVANTIS_BENCH(session_key) {
  const QString service = QStringLiteral("org.freedesktop.secrets");
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()->isServiceRegistered(service)) {
    std::printf("session_key: no Secret Service on the session bus; run it under dbus-run-session with an "
                "unlocked gnome-keyring\n");
    return;
  }
  const uint daemon = bus.interface()->servicePid(service);
  setSecretBackend(nullptr);
  const QString account = QString::fromLatin1(SessionEncryption::kKeyAccount);
  if (!keychainSave(account, QString::fromLatin1(QByteArray(32, '\x5a').toBase64()))) std::abort();
  const QByteArray key = SessionEncryption::key();
  if (key != QByteArray(32, '\x5a')) std::abort();
  const auto cpuMs = [daemon] { return processCpuMs() + otherProcessCpuMs(daemon); };

  // The read itself: on the connection kept from the last call, against a
  // read that first drops it and opens a new one with a new session (as
  // every read did before), in CPU of the program and the keyring daemon.
  {
    using Disconnect = void (*)();
    QLibrary libsecret(QStringLiteral("secret-1"), 0);
    const auto disconnect = reinterpret_cast<Disconnect>(libsecret.resolve("secret_service_disconnect"));
    if (!disconnect) std::abort();
    constexpr int kReads = 40;
    const auto reads = [&](bool fresh) {
      const double before = cpuMs();
      for (int i = 0; i < kReads; ++i) {
        if (fresh) disconnect();  // between calls: none is in flight
        if (SessionEncryption::key() != key) std::abort();
      }
      return (cpuMs() - before) / kReads;
    };
    const bench::Pair pair = bench::measurePairTimed(7, [&] { return reads(false); }, [&] { return reads(true); });
    bench::report(QStringLiteral("session key read, CPU per read (program + keyring)"), pair, QStringLiteral("ms"),
                  0.5, QStringLiteral("a read on a new connection with a new session, as each read did before"));
  }

  // What the read adds to a save: saves through the store, which reads the
  // key as each one begins, against the same saves with the key in hand.
  constexpr int kSaves = 20;  // per round and side
  for (const int chars : {50 * 1024, 2 * 1024}) {
    QTemporaryDir dir;
    const SessionSnapshot snapshot = chatSnapshot(chars);
    const double megabytes = double(snapshot.encode().size()) / 1048576.0;
    SessionStore store(dir.filePath(QStringLiteral("session.json")));
    const QString basePath = dir.filePath(QStringLiteral("baseline.json"));
    SessionEncodingCache cache;  // the store keeps one too
    const auto subject = [&] {
      for (int i = 0; i < kSaves; ++i) store.save(snapshot).waitForFinished();
    };
    const auto baseline = [&] {
      for (int i = 0; i < kSaves; ++i)
        if (!SessionStore::writeFile(basePath, snapshot, key, nullptr, &cache)) std::abort();
    };
    subject();
    baseline();
    const auto wallPerSave = [](const std::function<void()>& work) {
      QElapsedTimer t;
      t.start();
      work();
      return double(t.nsecsElapsed()) / 1e6 / kSaves;
    };
    const auto cpuPerSave = [&cpuMs](const std::function<void()>& work) {
      const double before = cpuMs();
      work();
      return (cpuMs() - before) / kSaves;
    };
    const bench::Pair wall = bench::measurePairTimed(
        7, [&] { return wallPerSave(subject); }, [&] { return wallPerSave(baseline); });
    const bench::Pair cpu = bench::measurePairTimed(
        7, [&] { return cpuPerSave(subject); }, [&] { return cpuPerSave(baseline); });
    const QString size = QStringLiteral("%1 MB session").arg(megabytes, 0, 'f', 1);
    if (chars > 2 * 1024) {
      const QString note = QStringLiteral("the same saves with the key in hand");
      bench::report(QStringLiteral("save reading the key first, wall time per save, ") + size, wall,
                    QStringLiteral("ms"), 1.25, note);
      bench::report(QStringLiteral("save reading the key first, CPU per save (program + keyring), ") + size, cpu,
                    QStringLiteral("ms"), 1.5, note);
    } else {
      // A small session saves in a few milliseconds, the read's own size.
      std::printf("save of a %s: %.2f ms CPU with the key read first, %.2f ms with the key in hand; "
                  "wall %.2f / %.2f ms\n",
                  qPrintable(size), cpu.subject.median, cpu.baseline.median, wall.subject.median,
                  wall.baseline.median);
    }
    const double readCpu = cpu.subject.median - cpu.baseline.median;
    std::printf("  the key read in a save of a %s: %.2f ms CPU; at one save every 2 s while a reply streams, "
                "%.2f %% of one core\n",
                qPrintable(size), readCpu, readCpu / 2000.0 * 100.0);
  }
  keychainDelete(account);
}
