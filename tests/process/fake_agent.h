#pragma once
// One fake command-line agent for the tests of the process runner and of
// everything that runs agents. Its behaviour is chosen by environment
// variables (the runner passes the test's environment on):
//   FAKE_AGENT_MODE  args (default): prints "[argument]" per line
//                    streams: "out-line" on stdout, "err-line" on stderr, exit 3
//                    sleep: logs "started" and each INT/TERM to FAKE_AGENT_LOG
//                           and waits; FAKE_AGENT_ON_INT=exit ends on INT,
//                           FAKE_AGENT_ON_TERM=ignore survives TERM
//                    env: prints its environment, "PWD=" and "STDIN=" lines
//                    invalid-utf8: bytes FF FE then "abc"
//                    split-utf8: "Ж" (D0 96) in two writes with a pause between
//                    flood: FAKE_AGENT_BYTES "x" bytes on stdout, a tenth on stderr
//                    self-kill: ends itself with SIGTERM
//                    family: runs a shell command as an agent's shell tool
//                           does, a "sh -c" wrapper in the background that
//                           starts "sleep" in the background and waits; the
//                           ids of both go to FAKE_AGENT_PIDS, one a line,
//                           then "started" to FAKE_AGENT_LOG; it waits for
//                           the wrapper. Being in the background, both ignore
//                           the interrupt; FAKE_AGENT_FAMILY_ON_TERM=ignore
//                           makes them ignore the terminate signal too,
//                           FAKE_AGENT_FAMILY_DETACH=setsid starts the
//                           wrapper in a session (and group) of its own, as
//                           some agents run every shell command,
//                           FAKE_AGENT_FAMILY_DETACH=orphan has a shell that
//                           ends at once start it so (the wrapper loses its
//                           parent before anyone has seen it), and
//                           FAKE_AGENT_ON_INT=ignore the agent the interrupt
//                    closed-output: closes stdout and stderr, logs "closed",
//                           waits until the file FAKE_AGENT_GO exists, exit 4
//                    reply: prints FAKE_AGENT_REPLY, FAKE_AGENT_STDERR to stderr;
//                           its id goes to FAKE_AGENT_PIDS first when that is set
//                    record: writes every argument followed by a NUL byte to
//                           FAKE_AGENT_LOG, then acts as reply
//                    two-part: writes its last argument to FAKE_AGENT_LOG, prints
//                           FAKE_AGENT_REPLY, waits until the file FAKE_AGENT_GO
//                           exists, then prints FAKE_AGENT_REPLY2
//                    named: writes its arguments, one per line, to
//                           FAKE_AGENT_LOG.<name it runs under> and prints
//                           "Output of <name>."
//                    stream-parts: prints the files of the folder
//                           FAKE_AGENT_PARTS in name order, pausing
//                           FAKE_AGENT_PAUSE seconds (default 0.01) after each
//   FAKE_AGENT_EXIT  exit status for the args and reply modes (default 0)
#include "support/fake_tools.h"

#include <QFile>
#include <QList>
#include <QString>

namespace korvantis::test {

inline QString installFakeAgent(const FakeTools& tools, const QString& name = QStringLiteral("fake-agent")) {
  return tools.add(name, R"SH(
mode=${FAKE_AGENT_MODE:-args}
log=${FAKE_AGENT_LOG:-/dev/null}
case "$mode" in
args)
  for a in "$@"; do printf '[%s]\n' "$a"; done
  exit "${FAKE_AGENT_EXIT:-0}" ;;
streams)
  echo out-line
  echo err-line >&2
  exit 3 ;;
sleep)
  # Stop signals reach its whole group: the sleep holds out as it does.
  [ "${FAKE_AGENT_ON_TERM:-}" = ignore ] && trap '' TERM
  sleep "${FAKE_AGENT_SLEEP:-20}" >/dev/null 2>&1 </dev/null &
  child=$!
  if [ "${FAKE_AGENT_ON_INT:-}" = exit ]; then
    trap 'echo INT >>"$log"; kill $child 2>/dev/null; exit 130' INT
  else
    trap 'echo INT >>"$log"' INT
  fi
  if [ "${FAKE_AGENT_ON_TERM:-}" = ignore ]; then
    trap 'echo TERM >>"$log"' TERM
  else
    trap 'echo TERM >>"$log"; kill $child 2>/dev/null; exit 143' TERM
  fi
  echo started >>"$log"
  while kill -0 $child 2>/dev/null; do wait $child; done
  exit 0 ;;
env)
  env
  echo "PWD=$(pwd)"
  echo "STDIN=$(readlink /proc/$$/fd/0)"
  echo "ARG0=$0" ;;
invalid-utf8)
  printf '\377\376abc' ;;
split-utf8)
  printf '\320'
  sleep 0.05
  printf '\226' ;;
flood)
  head -c "$FAKE_AGENT_BYTES" /dev/zero | tr '\0' x
  head -c "$((FAKE_AGENT_BYTES / 10))" /dev/zero | tr '\0' y >&2 ;;
self-kill)
  kill -TERM $$ ;;
family)
  hold=
  [ "${FAKE_AGENT_FAMILY_ON_TERM:-}" = ignore ] && hold="trap '' TERM; "
  detach=
  [ "${FAKE_AGENT_FAMILY_DETACH:-}" = setsid ] && detach=setsid
  [ "${FAKE_AGENT_ON_INT:-}" = ignore ] && trap '' INT
  if [ "${FAKE_AGENT_FAMILY_DETACH:-}" = orphan ]; then
    # A shell puts the wrapper into a session of its own and ends at once.
    FAKE_AGENT_HOLD="$hold" sh -c 'setsid sh -c "echo \$\$ >>\"\$FAKE_AGENT_PIDS\"; ${FAKE_AGENT_HOLD}sleep 317 & echo \$! >>\"\$FAKE_AGENT_PIDS\"; wait" &'
    sleep 600 &
  else
    $detach sh -c "${hold}"'sleep 317 & echo $! >>"$FAKE_AGENT_PIDS"; wait' &
    echo $! >>"$FAKE_AGENT_PIDS"
  fi
  echo started >>"$log"
  wait
  exit 0 ;;
closed-output)
  exec >&- 2>&-
  echo closed >>"$log"
  while [ ! -e "$FAKE_AGENT_GO" ]; do sleep 0.01; done
  exit 4 ;;
reply)
  [ -n "${FAKE_AGENT_PIDS:-}" ] && echo $$ >>"$FAKE_AGENT_PIDS"
  printf '%s' "${FAKE_AGENT_REPLY:-}"
  printf '%s' "${FAKE_AGENT_STDERR:-}" >&2
  exit "${FAKE_AGENT_EXIT:-0}" ;;
record)
  : >"$log"
  for a in "$@"; do printf '%s\0' "$a" >>"$log"; done
  printf '%s' "${FAKE_AGENT_REPLY:-}"
  printf '%s' "${FAKE_AGENT_STDERR:-}" >&2
  exit "${FAKE_AGENT_EXIT:-0}" ;;
two-part)
  for last in "$@"; do :; done
  printf '%s' "$last" >"$log"
  printf '%b' "${FAKE_AGENT_REPLY:-}"
  while [ ! -e "$FAKE_AGENT_GO" ]; do sleep 0.01; done
  printf '%b' "${FAKE_AGENT_REPLY2:-}"
  exit "${FAKE_AGENT_EXIT:-0}" ;;
named)
  me=$(basename "$0")
  printf '%s\n' "$@" >"$log.$me"
  printf 'Output of %s.\n' "$me" ;;
stream-parts)
  for part in "$FAKE_AGENT_PARTS"/*; do
    cat "$part"
    sleep "${FAKE_AGENT_PAUSE:-0.01}"
  done ;;
esac
)SH");
}

// The ids of the family mode's wrapper and command, one a line in
// `pidFile`, once both have started; empty before.
inline QList<qint64> familyPids(const QString& pidFile) {
  QFile f(pidFile);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QList<qint64> pids;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (!line.isEmpty()) pids.append(line.toLongLong());
  return pids.size() == 2 ? pids : QList<qint64>();
}

// The same from the file FAKE_AGENT_PIDS names.
inline QList<qint64> familyPids() { return familyPids(QString::fromLocal8Bit(qgetenv("FAKE_AGENT_PIDS"))); }

}  // namespace korvantis::test
