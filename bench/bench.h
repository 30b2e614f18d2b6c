#pragma once
// A tiny registry of benchmarks. Each one measures its subject and a baseline
// in the same run and reports the ratio against its goal.
#include <QString>
#include <functional>

namespace korvantis::bench {

struct Registration {
  Registration(const char* name, std::function<void()> run);
};

// Prints "name: subject X unit, baseline Y unit, ratio R (goal <= G) OK|MISSED".
void report(const QString& name, double subject, double baseline, const QString& unit, double goal);
// Peak resident memory of this process so far, in bytes.
qint64 peakResidentBytes();

}  // namespace korvantis::bench

#define KORVANTIS_BENCH(name) \
  static void bench_##name(); \
  static ::korvantis::bench::Registration registration_##name(#name, bench_##name); \
  static void bench_##name()
