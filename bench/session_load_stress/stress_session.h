#pragma once
// The session that the load stress program saves and loads: made from a
// seed, so that every run makes the same one, and summed up the same way
// whether it comes from the store's loading or from the stress program's own
// reading of the file.
#include "model/session_snapshot.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace korvantis::stress {

// A session of about `bytes` bytes of JSON, shaped as the program keeps one:
// `messages` messages (the program keeps at most 120) and `tasks` tasks (at
// most 60), with long replies in Russian and English, emoji, code blocks
// full of quotes, backslashes and brackets, attached file contents, diffs and
// logs among the tasks' artifacts.
SessionSnapshot makeSession(quint32 seed, qsizetype bytes, int messages, int tasks);

// What a load must give back: the counts, and a SHA-256 of every text in
// the lists in order (ids, authors, texts, attached contents; tasks' texts,
// previews and artifacts).
struct SessionSummary {
  qsizetype messages = 0;
  qsizetype tasks = 0;
  QByteArray checksum;  // hex
  QString draft;

  bool operator==(const SessionSummary&) const = default;
  // One line, the draft last: "messages tasks checksum draft".
  QByteArray line() const;
  static std::optional<SessionSummary> fromLine(const QByteArray& line);
};

SessionSummary summarize(const SessionSnapshot& snapshot);

// The summary of a sealed session file read without the store: deciphered
// whole with the cipher library and parsed by Qt's JSON parser, so that
// nothing of the store's streaming read is involved. Absent, with the reason
// in *error, when the file does not open under `key` or does not parse.
std::optional<SessionSummary> summarizeFileIndependently(const QString& path, const QByteArray& key,
                                                         QString* error);

}  // namespace korvantis::stress
