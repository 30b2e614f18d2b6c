#pragma once
// A tiny registry of benchmarks. Each one measures its subject and a baseline
// in the same run and reports the ratio against its goal.
//
// Fairness: subject and baseline run in the same process, so on the same
// cores (start the program under taskset to choose them). They run in
// alternation, round after round, and the figure is the median of the
// per-round ratios with its minimum and maximum, so that one unlucky run on a
// busy machine does not flip the verdict.
#include <QList>
#include <QString>
#include <functional>
#include <vector>

namespace korvantis::bench {

struct Registration {
  Registration(const char* name, std::function<void()> run);
};

// At least this many rounds of subject and baseline.
inline constexpr int kMinRounds = 5;

struct Figures {
  double median = 0, min = 0, max = 0;
};
Figures figuresOf(std::vector<double> values);
Figures figuresOf(const QList<double>& values);

// Prints "  name: subject median X ms (min–max), baseline median Y ms (min–max)".
void printSpread(const char* name, const Figures& subject, const Figures& baseline);

struct Pair {
  Figures subject, baseline, ratio;
};

// Times subject and baseline alternately for `rounds` rounds (at least
// kMinRounds), in milliseconds. `prepare`, when given, runs untimed before
// each of them.
Pair measurePair(int rounds, const std::function<void()>& subject, const std::function<void()>& baseline,
                 const std::function<void()>& prepare = {});
// The same for work that times itself (returns its own figure).
Pair measurePairTimed(int rounds, const std::function<double()>& subject,
                      const std::function<double()>& baseline);

// Prints "name: ratio R (min–max) (goal <= G) OK|MISSED" with the subject's and
// the baseline's own figures, the number of rounds and of cores. `baselineNote`
// says what the baseline is when it does not do the same work, or includes
// the start of a process.
void report(const QString& name, const Pair& pair, const QString& unit, double goal,
            const QString& baselineNote = QString());

// Prints "name: subject X unit, baseline Y unit, ratio R (goal <= G) OK|MISSED"
// for a single figure (memory, for instance).
void report(const QString& name, double subject, double baseline, const QString& unit, double goal);

// Peak resident memory of this process since its start (exec), in bytes.
qint64 peakResidentBytes();

// A "kB" field of /proc/self/status ("VmRSS:", "VmHWM:" …), 0 when missing.
qint64 statusKb(const char* field);

// Resident memory of this process now, in MB.
inline double residentMb() { return double(statusKb("VmRSS:")) / 1024.0; }

// Cores this process may run on.
int coreCount();

// While alive, every thread of the process (and every thread started
// meanwhile) runs on one core only: the first one the process may use.
class OneCore {
 public:
  OneCore();
  ~OneCore();
  OneCore(const OneCore&) = delete;
  OneCore& operator=(const OneCore&) = delete;

 private:
  std::vector<unsigned char> saved_;  // the process's cpu_set_t
};

}  // namespace korvantis::bench

#define KORVANTIS_BENCH(name) \
  static void bench_##name(); \
  static ::korvantis::bench::Registration registration_##name(#name, bench_##name); \
  static void bench_##name()
