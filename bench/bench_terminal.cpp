// The embedded terminal under a flood of output: colourful text and progress
// lines ending in a lone carriage return, through the pseudo-terminal, the
// renderer and the text view, against cat of the same bytes through a
// pseudo-terminal with nothing rendered.
#include "bench.h"
#include "process/terminal_input_view.h"
#include "process/terminal_session.h"
#include "process/terminal_text_view.h"
#include "support/fake_tools.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace korvantis;

namespace {

// About 10 MB with an SGR sequence every ~20 characters, then 100,000
// progress lines each ending in a lone CR.
QByteArray floodBytes() {
  QByteArray out;
  out.reserve(13 * 1024 * 1024);
  static const char* colours[] = {"31", "32", "1;33", "34", "38;5;208", "0", "36;4", "90"};
  int n = 0;
  while (out.size() < 10 * 1024 * 1024) {
    out += "\x1b[";
    out += colours[n % 8];
    out += "m";
    out += "word-" + QByteArray::number(n) + " lorem ipsum ";
    if (++n % 4 == 0) out += "\n";
  }
  out += "\x1b[0m\n";
  for (int i = 0; i < 100000; ++i)
    out += "progress " + QByteArray::number(i / 1000) + "% [#####     ]\r";
  out += "done\n";
  return out;
}

// Runs `program` on a pseudo-terminal and reads everything it writes,
// discarding it. Returns milliseconds.
double catThroughPty(const QString& program) {
  QElapsedTimer timer;
  timer.start();
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ::grantpt(master);
  ::unlockpt(master);
  const QByteArray slavePath = ::ptsname(master);
  const QByteArray path = program.toLocal8Bit();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int slave = ::open(slavePath.constData(), O_RDWR);
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    ::close(slave);
    ::execl(path.constData(), path.constData(), "-l", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  char buffer[4096];
  qint64 total = 0;
  for (;;) {
    const ssize_t r = ::read(master, buffer, sizeof buffer);
    if (r > 0) {
      total += r;
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    break;
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return double(timer.nsecsElapsed()) / 1e6;
}

// Runs `program` as the terminal's shell, shown in the terminal view, until
// its output has all been applied. Returns milliseconds.
double throughTerminal(const QString& program) {
  TerminalSession session;
  TerminalOutputNSView view(&session);
  view.resize(1000, 700);
  view.show();
  QElapsedTimer timer;
  timer.start();
  session.start(program);
  while (session.isRunning()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  view.coordinator()->flush();
  const double ms = double(timer.nsecsElapsed()) / 1e6;
  if (!view.textView()->toPlainText().right(200).contains(QStringLiteral("\ndone\n")))
    std::printf("unexpected end of the text\n");
  return ms;
}

}  // namespace

KORVANTIS_BENCH(terminal_flood) {
  QTemporaryDir dir;
  const QString dataPath = dir.path() + QStringLiteral("/flood.txt");
  QFile file(dataPath);
  file.open(QIODevice::WriteOnly);
  file.write(floodBytes());
  file.close();
  // A "shell" that prints the flood and ends.
  test::FakeTools tools(false);
  const QString shell =
      tools.add(QStringLiteral("flood-shell"), "exec cat '" + dataPath.toLocal8Bit() + "'\n");

  const korvantis::bench::Pair pair = korvantis::bench::measurePairTimed(
      5, [&] { return throughTerminal(shell); }, [&] { return catThroughPty(shell); });
  korvantis::bench::report(QStringLiteral("terminal_flood (10 MB SGR + 100k CR lines)"), pair,
                           QStringLiteral("ms"), 3, QStringLiteral("the same program's output read off a pseudo-terminal, nothing rendered"));
}
