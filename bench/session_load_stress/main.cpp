// Loads a large sealed session again and again, each time in a fresh
// process, right after a save of it was killed with SIGKILL: the way a rare
// abort of the load was met. Run by hand, like the benchmarks:
//
//   korvantis_session_load_stress [--loads N] [--parallel P] [--file PATH]
//       [--key BASE64] [--resave-every K] [--size-mb M] [--messages M]
//       [--tasks T] [--pool-threads T] [--pool-noise] [--read-whole]
//       [--secret-service] [--folder DIR] [--keep] [--core-dumps]
//
// Every option may also be given as KORVANTIS_STRESS_<NAME> in the
// environment (KORVANTIS_STRESS_LOADS=200, KORVANTIS_STRESS_POOL_NOISE=1).
// Without --file, a child process makes a session of M MB (20) and saves it
// through SessionStore under a random key; a second save of it is then
// killed part way, until a kill lands in the middle of that save, and the
// file left behind is the one loaded. It is saved and killed again every K
// loads (100). Each load is a child process that starts as the program's
// main does and loads through SessionStore::load, the key coming from the
// secret store: the in-memory one the tests use, or with --secret-service
// the session bus's Secret Service, as in the program (run it then under
// dbus-run-session with an unlocked gnome-keyring, as scripts/test does).
// --pool-threads sets the size of the shared thread pool in the loads,
// --pool-noise gives the pool other work meanwhile, --read-whole reads as
// the program's launch does (the bytes whole, on the pool). A load is clean when it
// exits normally with the same counts and texts as this program's own
// reading of the file. The children's environment is passed on, so
// MALLOC_CHECK_=3 or GLIBC_TUNABLES=glibc.malloc.check=3 reach them.
// A child that dies of a signal writes the stack of the thread that got it
// to its err.txt; with --core-dumps it also leaves a core in its folder
// (each child runs in its own folder), for gdb.
// Nothing here talks to any network address.
#include "base/background_pool.h"
#include "base/memory.h"
#include "model/crypto_library.h"
#include "model/keychain.h"
#include "model/session_encryption.h"
#include "model/session_store.h"
#include "child_processes.h"
#include "stress_session.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <signal.h>
#include <sys/resource.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace korvantis;
using namespace korvantis::stress;

namespace {

struct Options {
  int loads = 1000;
  int parallel = 1;
  QString file;
  QByteArray key;  // base64
  int resaveEvery = -1;  // -1: 100 when the file is made here, never for --file
  double sizeMB = 20;
  int messages = 120;
  int tasks = 60;
  int poolThreads = 0;
  bool poolNoise = false;
  bool readWhole = false;
  bool secretService = false;
  QString folder;
  bool keep = false;
  bool coreDumps = false;
};

void printLine(const QByteArray& line) {
  std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr, "%s\nsee the top of bench/session_load_stress/main.cpp for the options\n", why);
  std::exit(2);
}

Options parseOptions(int argc, char** argv) {
  Options o;
  // The environment first, then the arguments over it.
  std::vector<std::pair<QByteArray, QByteArray>> given;
  for (const char* name : {"loads", "parallel", "file", "key", "resave-every", "size-mb", "messages", "tasks",
                           "pool-threads", "pool-noise", "read-whole", "secret-service", "folder", "keep",
                           "core-dumps"}) {
    const QByteArray variable = "KORVANTIS_STRESS_" + QByteArray(name).toUpper().replace('-', '_');
    if (qEnvironmentVariableIsSet(variable.constData())) given.emplace_back(name, qgetenv(variable.constData()));
  }
  for (int i = 1; i < argc; ++i) {
    QByteArray arg = argv[i];
    if (!arg.startsWith("--")) usage("unknown argument");
    arg = arg.mid(2);
    if (arg == "pool-noise" || arg == "read-whole" || arg == "secret-service" || arg == "keep" ||
        arg == "core-dumps") {
      given.emplace_back(arg, "1");
    } else {
      if (i + 1 >= argc) usage("an option without its value");
      given.emplace_back(arg, argv[++i]);
    }
  }
  for (const auto& [name, value] : given) {
    bool ok = true;
    if (name == "loads") o.loads = value.toInt(&ok);
    else if (name == "parallel") o.parallel = value.toInt(&ok);
    else if (name == "file") o.file = QString::fromLocal8Bit(value);
    else if (name == "key") o.key = value;
    else if (name == "resave-every") o.resaveEvery = value.toInt(&ok);
    else if (name == "size-mb") o.sizeMB = value.toDouble(&ok);
    else if (name == "messages") o.messages = value.toInt(&ok);
    else if (name == "tasks") o.tasks = value.toInt(&ok);
    else if (name == "pool-threads") o.poolThreads = value.toInt(&ok);
    else if (name == "pool-noise") o.poolNoise = value != "0";
    else if (name == "read-whole") o.readWhole = value != "0";
    else if (name == "secret-service") o.secretService = value != "0";
    else if (name == "folder") o.folder = QString::fromLocal8Bit(value);
    else if (name == "keep") o.keep = value != "0";
    else if (name == "core-dumps") o.coreDumps = value != "0";
    else usage("unknown option");
    if (!ok) usage("an option with a value that is no number");
  }
  if (o.loads < 0 || o.parallel < 1 || o.messages < 0 || o.tasks < 0 || o.sizeMB <= 0) usage("out of range");
  if (o.resaveEvery < 0) o.resaveEvery = o.file.isEmpty() ? 100 : 0;
  if (!o.file.isEmpty() && o.resaveEvery > 0) usage("--resave-every needs the file made here, not --file");
  return o;
}

double millisecondsSince(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }


// What a child process starts with: the program's own first steps (main.cpp
// tunes the allocator and sets the cipher library up before anything else),
// and the session key where the program looks for it, in the secret store.
void startAsTheProgram() {
  reportFatalSignals();
  tuneAllocator();
  initCryptoLibrary();
}

void nameTheApplication() {
  QCoreApplication::setOrganizationName(QStringLiteral("Korvantis"));
  QCoreApplication::setApplicationName(QStringLiteral("Korvantis"));
}

// With the Secret Service the key is there already (the parent stored it),
// and is read through it as the program reads it.
void installKey() {
  if (qEnvironmentVariableIntValue("KORVANTIS_STRESS_SECRET_SERVICE") == 1) return;
  setSecretBackend(std::make_shared<MemorySecretBackend>());
  const QByteArray key = qgetenv("KORVANTIS_STRESS_KEY");
  if (!key.isEmpty()) keychainSave(QString::fromLatin1(SessionEncryption::kKeyAccount), QString::fromLatin1(key));
}

int storeKeyChild(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  nameTheApplication();
  const QString account = QString::fromLatin1(SessionEncryption::kKeyAccount);
  const QString key = QString::fromLatin1(qgetenv("KORVANTIS_STRESS_KEY"));
  if (!keychainSave(account, key) || keychainRead(account) != key) {
    printLine("the key could not be stored in the Secret Service");
    return 1;
  }
  return 0;
}

// ---- The saving child -----------------------------------------------------

// Saves the session whole and says how long that took, then saves it again
// and again, each time with the reply at its end grown and a new draft,
// until the parent kills it during one of those saves. Each summary is told
// before its save starts.
int saveChild(const Options& o, quint32 seed) {
  startAsTheProgram();
  int argc = 1;
  char name[] = "korvantis_session_load_stress";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  nameTheApplication();
  installKey();
  SessionSnapshot session = stress::makeSession(seed, qsizetype(o.sizeMB * 1024 * 1024), o.messages, o.tasks);
  session.draftTask = QStringLiteral("поколение 1");
  SessionStore store;
  QElapsedTimer timer;
  timer.start();
  store.save(session).waitForFinished();
  printLine("saved " + QByteArray::number(millisecondsSince(timer), 'f', 1) + ' ' + stress::summarize(session).line());
  for (int generation = 2; generation < 1000; ++generation) {
    if (!session.messages.isEmpty()) session.messages.last().text += QStringLiteral("\nещё абзац ответа 🚀 ").repeated(50);
    session.draftTask = QStringLiteral("поколение %1").arg(generation);
    printLine("saving " + stress::summarize(session).line());
    store.save(session).waitForFinished();
    printLine("saved");
  }
  return 0;
}

// ---- The loading child ----------------------------------------------------

// Other work on the shared thread pool while the session loads: short jobs
// that allocate and free, some of them large blocks with pages of their own.
class PoolNoise {
 public:
  void start() {
    thread_ = std::thread([this] {
      QRandomGenerator random(7);
      for (int round = 0; !stop_.load(); ++round) {
        const int size = 1024 + int(random.bounded(512 * 1024));
        korvantis::backgroundPool().start([size] {
          QByteArray bytes(size, 'x');
          QList<QString> texts;
          for (int i = 0; i < 64; ++i) texts.append(QString::number(i).repeated(i + 1));
          bytes[size / 2] = char(texts.size());
        });
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }
  void stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
  }

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

int loadChild(const Options& o, int argc, char** argv) {
  startAsTheProgram();
  QCoreApplication app(argc, argv);
  nameTheApplication();
  installKey();
  if (o.poolThreads > 0) korvantis::backgroundPool().setMaxThreadCount(o.poolThreads);
  SessionStore store;
  PoolNoise noise;
  if (o.poolNoise) noise.start();
  QElapsedTimer timer;
  timer.start();
  std::optional<SessionSnapshot> loaded;
  if (o.readWhole) {
    // As the program reads the session at its launch: the file's bytes whole,
    // on a thread of the shared pool.
    const QString path = store.fileURL();
    loaded = QtConcurrent::run([path] {
               QFile file(path);
               if (!file.open(QIODevice::ReadOnly)) return std::optional<SessionSnapshot>();
               return SessionStore::readFileBytes(file.readAll(), SessionEncryption::key());
             }).result();
  } else {
    loaded = store.load().result();
  }
  const double ms = millisecondsSince(timer);
  noise.stop();
  if (!loaded) {
    printLine("none");
    return 3;
  }
  printLine("loaded " + QByteArray::number(ms, 'f', 2) + ' ' + stress::summarize(*loaded).line());
  return 0;
}

// ---- The parent -----------------------------------------------------------


struct Made {
  QString file;
  stress::SessionSummary expected;
  QString how;  // where the kill landed
  int tries = 0;
};

// A session saved in a child that is then killed during one of its later
// saves; tried again until the kill lands in the middle of a save. The file
// left behind must read, with the stress program's own reader, as one of
// the saves.
std::optional<Made> makeKilledSave(const Options& o, const QString& folder, const QByteArray& key, quint32 seed) {
  QRandomGenerator& random = *QRandomGenerator::global();
  const QByteArray rawKey = QByteArray::fromBase64(key);
  Made made;
  for (made.tries = 1; made.tries <= 20; ++made.tries) {
    const QString home = folder + QStringLiteral("/save-%1").arg(made.tries);
    QDir().mkpath(home);
    Spawned saver = spawnChild({"save-child", QByteArray::number(seed), QByteArray::number(o.sizeMB),
                                QByteArray::number(o.messages), QByteArray::number(o.tasks)},
                               home, key, QString(), home + QStringLiteral("/saver-stderr.txt"));
    QByteArray buffer;
    QList<QByteArray> lines;
    const auto next = [&](int timeoutMs) { return lines.emplace_back(readLine(saver.output, &buffer, timeoutMs)); };
    // The first save, then the second, timed here (it encodes only what
    // changed, as the program's saves do), then a kill anywhere in the third.
    const QByteArray saved = next(300000);
    QElapsedTimer second;
    const bool told = saved.startsWith("saved ") && next(60000).startsWith("saving ") &&
                      (second.start(), next(60000) == "saved");
    const double secondMs = millisecondsSince(second);
    if (!told || !next(60000).startsWith("saving ")) {
      ::kill(saver.pid, SIGKILL);
      ::waitpid(saver.pid, nullptr, 0);
      std::fprintf(stderr, "the saving child failed: %s\n    %s\n", lines.join(" / ").constData(),
                   tail(home + QStringLiteral("/saver-stderr.txt"), 20).constData());
      return std::nullopt;
    }
    const int delayUs = int(random.bounded(qMax(1.0, secondMs * 1000.0)));
    ::usleep(useconds_t(delayUs));
    ::kill(saver.pid, SIGKILL);
    int status = 0;
    ::waitpid(saver.pid, &status, 0);
    while (!next(200).isEmpty()) {
    }
    lines.removeLast();
    // The save under way when the kill came, if any: the last one told of
    // and not told done. (The file is written to an unnamed temporary file,
    // linked and renamed over the old one at the end, so that nothing of a
    // save cut short stays beside it.)
    QList<stress::SessionSummary> saves;
    const QList<QByteArray> savedFields = saved.split(' ');
    saves.append(stress::SessionSummary::fromLine(savedFields.mid(2).join(' ')).value_or(stress::SessionSummary()));
    bool inSave = false;
    for (const QByteArray& line : lines.mid(1)) {
      inSave = line.startsWith("saving ");
      if (inSave) saves.append(stress::SessionSummary::fromLine(line.mid(7)).value_or(stress::SessionSummary()));
    }
    ::close(saver.output);
    made.file = home + QStringLiteral("/Korvantis/session.json");
    QString error;
    const std::optional<stress::SessionSummary> read = stress::summarizeFileIndependently(made.file, rawKey, &error);
    if (!read || !saves.contains(*read)) {
      std::fprintf(stderr, "the file left by a killed save is not one of its saves (%s): %s\n",
                   qPrintable(error), qPrintable(made.file));
      return std::nullopt;
    }
    made.expected = *read;
    if (WIFSIGNALED(status) && inSave) {
      made.how = QStringLiteral("save %1 killed part way (%2 ms into it); the file holds %3")
                     .arg(saves.size())
                     .arg(delayUs / 1000.0, 0, 'f', 1)
                     .arg(*read == saves.last() ? QStringLiteral("that save") : QStringLiteral("the save before"));
      return made;
    }
    QDir(home).removeRecursively();
  }
  std::fprintf(stderr, "no kill landed in a save in 20 tries\n");
  return std::nullopt;
}

struct Result {
  int index = 0;
  double loadMs = 0, processMs = 0;
  QString failure;  // empty when clean
  bool crashed = false;
};

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

int parent(const Options& o) {
  std::optional<QTemporaryDir> temporary;
  QString folder = o.folder;
  if (folder.isEmpty()) {
    temporary.emplace(QDir::tempPath() + QStringLiteral("/korvantis-load-stress-XXXXXX"));
    if (!temporary->isValid()) usage("cannot make a temporary folder");
    folder = temporary->path();
  }
  // The children run in folders of their own: the paths handed to them are whole.
  folder = QDir(folder).absolutePath();
  QDir().mkpath(folder);
  if (o.coreDumps) {
    // The children inherit the limit.
    rlimit limit{};
    ::getrlimit(RLIMIT_CORE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_CORE, &limit);
  }
  QByteArray key = o.key;
  if (o.file.isEmpty() && key.isEmpty()) {
    QByteArray bytes(32, Qt::Uninitialized);
    for (char& b : bytes) b = char(QRandomGenerator::system()->bounded(256));
    key = bytes.toBase64();
  }
  const QByteArray rawKey = key.isEmpty() ? SessionEncryption::derivedKey() : QByteArray::fromBase64(key);
  if (o.secretService) {
    // The children read the key from the session bus's Secret Service.
    qputenv("KORVANTIS_STRESS_SECRET_SERVICE", "1");
    if (!key.isEmpty()) {
      const Spawned storing = spawnChild({"store-key"}, folder, key, folder + QStringLiteral("/store-key.txt"),
                                         folder + QStringLiteral("/store-key-stderr.txt"));
      int status = 0;
      ::waitpid(storing.pid, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the key could not be stored in the Secret Service (run under dbus-run-session "
                             "with an unlocked gnome-keyring, as scripts/test does)\n");
        return 1;
      }
    }
  }

  std::printf("session load stress, in %s\n", qPrintable(folder));
  std::fflush(stdout);
  Made made;
  int resaves = 0, kills = 0;
  const auto remake = [&]() -> bool {
    // A load that failed keeps a link to its file in its own folder: the
    // earlier save's folder can go.
    if (resaves > 0) QDir(folder + QStringLiteral("/saved-%1").arg(resaves - 1)).removeRecursively();
    const std::optional<Made> next = makeKilledSave(o, folder + QStringLiteral("/saved-%1").arg(resaves), key, 1000 + quint32(resaves));
    if (!next) return false;
    made = *next;
    ++resaves;
    kills += next->tries;
    std::printf("  session left by %s, after %d kill(s)\n", qPrintable(made.how), next->tries);
    std::fflush(stdout);
    return true;
  };
  if (o.file.isEmpty()) {
    if (!remake()) return 1;
  } else {
    made.file = o.file;
    QString error;
    const auto read = stress::summarizeFileIndependently(o.file, rawKey, &error);
    if (!read) {
      std::fprintf(stderr, "%s: %s\n", qPrintable(o.file), qPrintable(error));
      return 1;
    }
    made.expected = *read;
    made.how = QStringLiteral("the file given");
  }
  const qint64 fileSize = QFileInfo(made.file).size();
  std::printf("  %d loads of a %.1f MB sealed session (%lld messages, %lld tasks), %d at a time%s%s%s\n",
              o.loads, double(fileSize) / (1024.0 * 1024.0), qlonglong(made.expected.messages),
              qlonglong(made.expected.tasks), o.parallel,
              o.poolThreads > 0 ? qPrintable(QStringLiteral(", pool of %1 thread(s)").arg(o.poolThreads)) : "",
              o.poolNoise ? ", other work on the pool" : "", o.readWhole ? ", read whole as at launch" : "");
  std::fflush(stdout);

  QList<QByteArray> childArgs = {"load-child"};
  if (o.poolThreads > 0) childArgs += {"--pool-threads", QByteArray::number(o.poolThreads)};
  if (o.poolNoise) childArgs += "--pool-noise";
  if (o.readWhole) childArgs += "--read-whole";

  struct Running {
    int index;
    QString home;
    QElapsedTimer timer;
    stress::SessionSummary expected;
  };
  std::map<pid_t, Running> running;
  std::vector<Result> results;
  int started = 0;
  const auto reap = [&] {
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, 0);
    if (pid <= 0) return;
    const auto it = running.find(pid);
    if (it == running.end()) return;
    Running& r = it->second;
    Result result;
    result.index = r.index;
    result.processMs = millisecondsSince(r.timer);
    const QString out = r.home + QStringLiteral("/out.txt"), err = r.home + QStringLiteral("/err.txt");
    QFile f(out);
    const QByteArray line = f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
    if (WIFSIGNALED(status)) {
      result.crashed = true;
      result.failure = QStringLiteral("killed by ") + signalName(WTERMSIG(status));
    } else if (WEXITSTATUS(status) != 0) {
      result.failure = QStringLiteral("exit code %1 (%2)").arg(WEXITSTATUS(status)).arg(QString::fromUtf8(line));
    } else if (!line.startsWith("loaded ")) {
      result.failure = QStringLiteral("no result");
    } else {
      const QList<QByteArray> fields = line.split(' ');
      result.loadMs = fields.value(1).toDouble();
      const auto got = stress::SessionSummary::fromLine(fields.mid(2).join(' '));
      if (!got || !(*got == r.expected))
        result.failure = QStringLiteral("wrong result: ") + QString::fromUtf8(fields.mid(2).join(' ')) +
                         QStringLiteral(" instead of ") + QString::fromUtf8(r.expected.line());
    }
    if (!result.failure.isEmpty()) {
      std::printf("  load %d: %s; kept in %s\n    %s\n", r.index, qPrintable(result.failure), qPrintable(r.home),
                  tail(err, 30).constData());
      std::fflush(stdout);
    } else {
      QDir(r.home).removeRecursively();
    }
    results.push_back(result);
    running.erase(it);
    if (results.size() % 100 == 0) {
      std::printf("  %zu loads done\n", results.size());
      std::fflush(stdout);
    }
  };

  while (started < o.loads || !running.empty()) {
    if (started < o.loads && int(running.size()) < o.parallel) {
      if (o.resaveEvery > 0 && started > 0 && started % o.resaveEvery == 0 && resaves * o.resaveEvery <= started) {
        while (!running.empty()) reap();
        if (!remake()) return 1;
      }
      Running r;
      r.index = ++started;
      r.home = folder + QStringLiteral("/load-%1").arg(r.index);
      r.expected = made.expected;
      QDir().mkpath(r.home + QStringLiteral("/Korvantis"));
      const QString target = r.home + QStringLiteral("/Korvantis/session.json");
      // The same file (the same pages in the cache), under a name of the
      // load's own: a load that fails moves its file aside.
      if (::link(QFile::encodeName(made.file).constData(), QFile::encodeName(target).constData()) != 0)
        QFile::copy(made.file, target);
      r.timer.start();
      const Spawned child = spawnChild(childArgs, r.home, key, r.home + QStringLiteral("/out.txt"),
                                       r.home + QStringLiteral("/err.txt"));
      running.emplace(child.pid, std::move(r));
      continue;
    }
    reap();
  }

  std::vector<double> loadMs, processMs;
  int crashed = 0, failed = 0;
  for (const Result& r : results) {
    if (r.failure.isEmpty()) {
      loadMs.push_back(r.loadMs);
      processMs.push_back(r.processMs);
    } else {
      ++(r.crashed ? crashed : failed);
    }
  }
  std::printf("  file left by a killed save %d time(s) (%d kill(s) in all)\n", resaves, kills);
  std::printf("  load: median %.1f ms, 95th percentile %.1f ms, longest %.1f ms; whole process: median %.1f ms\n",
              percentile(loadMs, 0.5), percentile(loadMs, 0.95), percentile(loadMs, 1.0), percentile(processMs, 0.5));
  std::printf("  %d loads clean, %d not (crashed %d, failed or wrong %d)\n", int(loadMs.size()), crashed + failed,
              crashed, failed);
  if (temporary && (o.keep || crashed + failed > 0)) {
    temporary->setAutoRemove(false);
    std::printf("  kept %s\n", qPrintable(folder));
  }
  return crashed + failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "save-child") == 0) {
    if (argc < 6) usage("save-child SEED SIZE_MB MESSAGES TASKS");
    Options o;
    o.sizeMB = std::atof(argv[3]);
    o.messages = std::atoi(argv[4]);
    o.tasks = std::atoi(argv[5]);
    return saveChild(o, quint32(std::strtoul(argv[2], nullptr, 10)));
  }
  if (argc >= 2 && std::strcmp(argv[1], "store-key") == 0) return storeKeyChild(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "load-child") == 0) {
    Options o;
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "--pool-threads") == 0 && i + 1 < argc) o.poolThreads = std::atoi(argv[++i]);
      else if (std::strcmp(argv[i], "--pool-noise") == 0) o.poolNoise = true;
      else if (std::strcmp(argv[i], "--read-whole") == 0) o.readWhole = true;
    }
    return loadChild(o, argc, argv);
  }
  return parent(parseOptions(argc, argv));
}
