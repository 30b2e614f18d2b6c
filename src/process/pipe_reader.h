#pragma once
// Reads the output pipes of running children on one thread of its own. The
// thread that drives a child (usually the window's) is then not woken for
// each piece the child writes, and what is read is handed on where it was
// read, without a further hand-over to another thread.
#include "base/file_descriptor.h"

#include <QByteArray>
#include <QtGlobal>
#include <functional>

namespace korvantis {

class PipeReader {
 public:
  // Called on the reader's thread with the bytes of one read, never empty.
  using Sink = std::function<void(QByteArray bytes)>;

  // The reader of the whole program; its thread starts with the first use.
  static PipeReader& shared();

  // Any thread. The reader owns `fd` from now on: it reads it as bytes come
  // and hands them to `sink`, in order, until the pipe ends or close() is
  // called. Returns the watch's id (never 0).
  quint64 watch(FileDescriptor fd, Sink sink);
  // Any thread: runs `task` on the reader's thread, after the calls of watch()
  // and post() made before it.
  void post(std::function<void()> task);
  // The reader's thread only (inside a posted task): hands on what the pipe
  // holds now when `drain` is set, then stops watching it and closes it.
  // Nothing for a pipe that has ended or is closed already.
  void close(quint64 id, bool drain);

  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

 private:
  PipeReader();
  struct State;
  State* state_;  // lives as long as the program
};

}  // namespace korvantis
