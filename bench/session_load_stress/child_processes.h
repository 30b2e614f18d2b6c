#pragma once
// The stress program's child processes: each is this program started again
// in a folder of its own, with an environment of its own, and tells of a
// fatal signal on its standard error before it dies of it.
#include <QByteArray>
#include <QList>
#include <QString>
#include <sys/types.h>

namespace korvantis::stress {

// Makes a fatal signal write which thread got it and that thread's stack to
// standard error first (the child's first step).
void reportFatalSignals();

struct Spawned {
  pid_t pid = -1;
  int output = -1;  // the read end of its standard output, when piped
};

// Starts this program as a child in `dataHome`, with the session key in its
// environment; its standard output goes to `outFile` (or a pipe when
// empty), its standard error to `errFile`.
Spawned spawnChild(const QList<QByteArray>& args, const QString& dataHome, const QByteArray& key,
                   const QString& outFile, const QString& errFile);

// The next line the child writes, or empty once it closed its output or
// after `timeoutMs`.
QByteArray readLine(int fd, QByteArray* buffer, int timeoutMs);

QString signalName(int sig);

// The last `lines` lines of a file, joined for a report.
QByteArray tail(const QString& path, int lines);

}  // namespace korvantis::stress
