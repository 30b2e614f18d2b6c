// The process runner reading a flood of output, against cat reading the same
// bytes from the same producer into /dev/null. The producer writes 50 MiB to
// standard output and 5 MiB to standard error, in 64 KiB writes and in
// 50-byte writes.
#include "bench.h"
#include "process/process_runner.h"
#include "support/test_main.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <unistd.h>
#include <vector>

using namespace korvantis;

namespace {

constexpr qint64 kStdoutBytes = 50 * 1024 * 1024;
constexpr qint64 kStderrBytes = 5 * 1024 * 1024;

// Fills a file with repeated ASCII text, so each byte decodes to one character. The block holds
// whole 67-byte lines, 1,048,617 bytes in all, and the last write is cut to land exactly on size:
// for 50 MiB the 50th write is 1,046,567 bytes.
bool writeText(const QString& path, qint64 size) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const QByteArray line = "The quick brown fox jumps over the lazy dog; and keeps running on.\n";
  QByteArray block;
  while (block.size() < 1024 * 1024) block += line;
  qint64 written = 0;
  while (written < size) written += file.write(block.constData(), qMin<qint64>(block.size(), size - written));
  return written == size;
}

// Resident memory of this process, from the second field of statm, which counts pages: 25,000
// pages of 4096 bytes give 102,400,000. Returns 0 if the file can't be read.
qint64 residentBytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

QString producer(const QString& folder, int blockSize) {
  // The first dd runs in the background so that both outputs flow at once; wait keeps the shell
  // alive until it has ended too.
  return QStringLiteral("dd if='%1/out' bs=%2 status=none & dd if='%1/err' bs=%2 status=none >&2; wait")
      .arg(folder)
      .arg(blockSize);
}

void measure(const QString& folder, int blockSize) {
  ProcessRunner runner;
  const QString label = blockSize >= 1024 ? QStringLiteral("64 KiB writes") : QStringLiteral("50-byte writes");
  bool failed = false;

  // Baseline: the same producer, its output read by cat into /dev/null.
  const auto baseline = [&] {
    QElapsedTimer timer;
    timer.start();
    // The braces put both dd processes under one 2>&1, so the error bytes also pass through cat
    // and none of the flood reaches the runner.
    const ProcessRunOutcome outcome = test::await(runner.run(
        QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("{ %1; } 2>&1 | cat >/dev/null").arg(producer(folder, blockSize))},
        600));
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    // Sticky over all rounds: one bad run discards the whole measurement. ok() is tested first
    // because result is read only after it.
    failed = failed || !outcome.ok() || outcome.result->exitCode != 0;
    return ms;
  };

  // Subject: the runner streaming both outputs to a callback and its result.
  std::vector<double> growth;
  const auto subject = [&] {
    // Taken anew for each run, so memory still held from earlier rounds isn't counted as growth.
    const qint64 before = residentBytes();
    qint64 peak = before;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = qMax(peak, residentBytes()); });
    sampler.start(5);
    qint64 streamed = 0;
    QElapsedTimer timer;
    timer.start();
    const ProcessRunOutcome outcome = test::await(runner.runStreaming(
        QStringLiteral("sh"), {QStringLiteral("-c"), producer(folder, blockSize)}, 600,
        [&](const QString& text, bool) { streamed += text.size(); }));
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    // A last reading while outcome still holds the collected text, taken after ms so that it
    // doesn't add to the time.
    peak = qMax(peak, residentBytes());
    sampler.stop();
    growth.push_back(double(peak - before) / 1e6);
    failed = failed || !outcome.ok() ||
             streamed != outcome.result->stdoutText.size() + outcome.result->stderrText.size();
    return ms;
  };
  // The subject also fills growth as it runs, so the memory figures can only be computed after
  // this call.
  const bench::Pair pair = bench::measurePairTimed(7, subject, baseline);
  if (failed) {
    std::printf("process_runner: a run failed\n");
    return;
  }
  const qint64 total = kStdoutBytes + kStderrBytes;
  bench::report(QStringLiteral("process_runner time, %1").arg(label), pair, QStringLiteral("ms"), 1.5,
                QStringLiteral("the same producer piped into cat >/dev/null"));
  const bench::Figures memory = bench::figuresOf(growth);
  bench::report(QStringLiteral("process_runner peak memory growth vs output size, %1 (median of %2 runs, %3-%4 MB)")
                    .arg(label)
                    .arg(growth.size())
                    .arg(memory.min, 0, 'f', 1)
                    .arg(memory.max, 0, 'f', 1),
                memory.median, double(total) / 1e6, QStringLiteral("MB"), 3.0);
}

}  // namespace

KORVANTIS_BENCH(process_runner) {
  QTemporaryDir folder;
  if (!writeText(folder.path() + QStringLiteral("/out"), kStdoutBytes) ||
      !writeText(folder.path() + QStringLiteral("/err"), kStderrBytes)) {
    std::printf("process_runner: cannot write the data files\n");
    return;
  }
  // Warm up: the first run starts the decoding threads.
  ProcessRunner warmUp;
  test::await(warmUp.runStreaming(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo warm")}, 10,
                                  [](const QString&, bool) {}));
  measure(folder.path(), 64 * 1024);
  // The same bytes in far more pieces: standard output takes 1,048,576 writes here, against 800 at
  // 64 KiB.
  measure(folder.path(), 50);
}
