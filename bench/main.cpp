#include "bench.h"

#include <QApplication>
#include <QTextStream>
#include <cstdio>
#include <map>
#include <sys/resource.h>

namespace korvantis::bench {

namespace {
std::map<QString, std::function<void()>>& registry() {
  static std::map<QString, std::function<void()>> r;
  return r;
}
}  // namespace

Registration::Registration(const char* name, std::function<void()> run) {
  registry()[QString::fromLatin1(name)] = std::move(run);
}

void report(const QString& name, double subject, double baseline, const QString& unit, double goal) {
  const double ratio = baseline > 0 ? subject / baseline : 0;
  std::printf("%s: %.3f %s, baseline %.3f %s, ratio %.2f (goal <= %.2f) %s\n",
              qPrintable(name), subject, qPrintable(unit), baseline, qPrintable(unit), ratio, goal,
              ratio <= goal ? "OK" : "MISSED");
  std::fflush(stdout);
}

qint64 peakResidentBytes() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return qint64(usage.ru_maxrss) * 1024;
}

}  // namespace korvantis::bench

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  const QStringList wanted = app.arguments().mid(1);
  auto& all = korvantis::bench::registry();
  if (wanted.contains(QStringLiteral("--list"))) {
    for (const auto& [name, run] : all) std::printf("%s\n", qPrintable(name));
    return 0;
  }
  for (const auto& [name, run] : all) {
    if (!wanted.isEmpty() && !wanted.contains(name)) continue;
    run();
  }
  return 0;
}
