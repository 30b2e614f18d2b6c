/*
 * Runs the registered benchmarks and supplies what they measure and report with. Registration
 * objects fill a map by name, and main() walks it in name order, running all entries or just those
 * named on the command line. A benchmark times a subject against a baseline in paired rounds,
 * which are boiled down to median, minimum and maximum, and report() prints the ratio against a
 * goal. Memory, core count and pinning to one core are read or set through Linux interfaces for
 * the process itself.
 */
#include "bench.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sched.h>
#include <sys/resource.h>

namespace korvantis::bench {

namespace {
// Built on first use, so a Registration constructed during static initialisation finds the map
// ready whatever the order of the source files.
std::map<QString, std::function<void()>>& registry() {
  static std::map<QString, std::function<void()>> r;
  return r;
}

double timedMs(const std::function<void()>& work) {
  QElapsedTimer timer;
  timer.start();
  work();
  return double(timer.nsecsElapsed()) / 1e6;
}

// Sets the affinity of every thread of the process.
void setAllThreads(const cpu_set_t& set) {
  // sched_setaffinity acts on a single thread, so each thread id under /proc is set in turn.
  // Threads created later inherit the mask of the thread that starts them.
  for (const QString& tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    sched_setaffinity(tid.toInt(), sizeof set, &set);
}
}  // namespace

Registration::Registration(const char* name, std::function<void()> run) {
  registry()[QString::fromLatin1(name)] = std::move(run);
}

// Takes a copy because it sorts. An even count averages the middle two: 4, 1, 3, 2 gives a median
// of 2.5, with 1 and 4 as the ends.
Figures figuresOf(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {median, values.front(), values.back()};
}

Figures figuresOf(const QList<double>& values) {
  return figuresOf(std::vector<double>(values.cbegin(), values.cend()));
}

void printSpread(const char* name, const Figures& subject, const Figures& baseline) {
  std::printf("  %s: subject median %.3f ms (%.3f–%.3f), baseline median %.3f ms (%.3f–%.3f)\n", name,
              subject.median, subject.min, subject.max, baseline.median, baseline.min, baseline.max);
}

// The ratio is taken within each round, so a slow spell of the machine that hits both sides
// largely cancels out. The median of these ratios can differ from the ratio of the two medians.
// Fewer rounds than kMinRounds are raised to it.
Pair measurePairTimed(int rounds, const std::function<double()>& subject,
                      const std::function<double()>& baseline) {
  std::vector<double> s, b, r;
  rounds = std::max(rounds, kMinRounds);
  for (int i = 0; i < rounds; ++i) {
    // Alternate which side goes first, so that neither always finds the
    // caches warmed (or the memory dirtied) by the other.
    double subjectMs, baselineMs;
    if (i % 2) {
      baselineMs = baseline();
      subjectMs = subject();
    } else {
      subjectMs = subject();
      baselineMs = baseline();
    }
    s.push_back(subjectMs);
    b.push_back(baselineMs);
    r.push_back(baselineMs > 0 ? subjectMs / baselineMs : 0);
  }
  return {figuresOf(s), figuresOf(b), figuresOf(r)};
}

// The optional prepare step runs before each side of each round and outside the timed part, so
// both start from the same state at no cost to the figures.
Pair measurePair(int rounds, const std::function<void()>& subject, const std::function<void()>& baseline,
                 const std::function<void()>& prepare) {
  return measurePairTimed(
      rounds,
      [&] {
        if (prepare) prepare();
        return timedMs(subject);
      },
      [&] {
        if (prepare) prepare();
        return timedMs(baseline);
      });
}

void report(const QString& name, const Pair& pair, const QString& unit, double goal,
            const QString& baselineNote) {
  std::printf("%s: ratio %.2f (%.2f-%.2f) (goal <= %.2f) %s\n", qPrintable(name), pair.ratio.median,
              pair.ratio.min, pair.ratio.max, goal, pair.ratio.median <= goal ? "OK" : "MISSED");
  std::printf("  subject %.3f %s (%.3f-%.3f), baseline %.3f %s (%.3f-%.3f)%s%s; median of paired runs, %d core%s\n",
              pair.subject.median, qPrintable(unit), pair.subject.min, pair.subject.max, pair.baseline.median,
              qPrintable(unit), pair.baseline.min, pair.baseline.max, baselineNote.isEmpty() ? "" : "; baseline: ",
              qPrintable(baselineNote), coreCount(), coreCount() == 1 ? "" : "s");
  std::fflush(stdout);
}

void report(const QString& name, double subject, double baseline, const QString& unit, double goal) {
  const double ratio = baseline > 0 ? subject / baseline : 0;
  std::printf("%s: %.3f %s, baseline %.3f %s, ratio %.2f (goal <= %.2f) %s\n",
              qPrintable(name), subject, qPrintable(unit), baseline, qPrintable(unit), ratio, goal,
              ratio <= goal ? "OK" : "MISSED");
  std::fflush(stdout);
}

// The field name must include its colon. For a line "VmHWM: 20480 kB" the rest is trimmed and cut
// at the space, giving 20480; a missing field or unreadable file gives 0.
qint64 statusKb(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
  return 0;
}

qint64 peakResidentBytes() {
  // The peak of this process's own memory since it was started (exec'd):
  // ru_maxrss would also hold the peak of the parent that forked it, which
  // the child carries across the exec.
  if (const qint64 peak = statusKb("VmHWM:")) return peak * 1024;
  // Reached when the status file gave no figure. Linux counts ru_maxrss in kilobytes as well,
  // hence the same factor of 1024.
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return qint64(usage.ru_maxrss) * 1024;
}

// Counts the cores this thread may run on, not those fitted, so taskset or a live OneCore lowers
// it.
int coreCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set);
}

// Keeps the caller's mask as raw bytes for the destructor, then pins all threads to the lowest
// core allowed: with 2, 3 and 5 allowed, core 2. Choosing from the allowed set respects a mask
// given by taskset.
OneCore::OneCore() : saved_(sizeof(cpu_set_t)) {
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  std::memcpy(saved_.data(), &set, sizeof set);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  setAllThreads(one);
}

OneCore::~OneCore() {
  cpu_set_t set;
  std::memcpy(&set, saved_.data(), sizeof set);
  // Covers threads started while pinned, which would otherwise stay on the one core they
  // inherited.
  setAllThreads(set);
}

}  // namespace korvantis::bench

int main(int argc, char* argv[]) {
  // Has to come before QApplication, which picks its platform plugin when constructed. Offscreen
  // needs no display; a platform already set in the environment is kept.
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  const QStringList wanted = app.arguments().mid(1);
  auto& all = korvantis::bench::registry();
  if (wanted.contains(QStringLiteral("--list"))) {
    for (const auto& [name, run] : all) std::printf("%s\n", qPrintable(name));
    return 0;
  }
  std::printf("running on %d cores (choose them with taskset)\n", korvantis::bench::coreCount());
  for (const auto& [name, run] : all) {
    // Names must match exactly, and an unknown name simply runs nothing.
    if (!wanted.isEmpty() && !wanted.contains(name)) continue;
    run();
  }
  return 0;
}
