#pragma once
// What the history's search needs of an archived session whose snapshot is
// in its file, read from the file once and kept small: for each message its
// role, and either its search form (a short text) and where its text is
// written in the file, or, for a long one, a filter per stretch of its text
// that tells which pairs and triples of characters the stretch holds, and
// where the stretch is written. A query then reads and decodes only the
// stretches whose filter lets it through, and a message stops being read at
// its first match; a hit's line is read from the file around that match.
// The answer is the one a search over the decoded messages gives.
// Indexes are shared by every search through a cache of bounded size, keyed
// by the file's place and stamp (a file changed since is read afresh).
#include "model/archived_session.h"
#include "onboarding/history_query.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

namespace korvantis {

class HistoryArchiveIndex {
 public:
  // The index of the snapshot, from the cache or read now (any thread but
  // the window's: it reads the whole file). Null when the snapshot is not
  // in a file, its file no longer holds it, its messages are laid out
  // otherwise, or `abandon` turned true while it was read: the caller then
  // looks at the messages themselves.
  static std::shared_ptr<const HistoryArchiveIndex> of(const ArchivedSnapshot& snapshot,
                                                       const std::atomic<bool>& abandon);
  // Read from the file without the cache.
  static std::shared_ptr<const HistoryArchiveIndex> read(const ArchivedSnapshot::Place& place,
                                                         const std::atomic<bool>& abandon);

  // The messages that match `query` (a history query, not empty): the first
  // kHistoryHitLines as hit lines, the rest counted in *hits; the number of
  // them is returned. Stops early when `stop` turns true (*stopped then
  // says so). A stretch that can no longer be read from the file (it
  // changed) does not match.
  int search(const QString& query, const std::atomic<bool>& stop, HistoryHits* hits, bool* stopped) const;

  qsizetype messageCount() const { return messages_.size(); }
  // Memory held, roughly, in bytes.
  qsizetype size() const { return size_; }
  // How many stretches the searches decoded from the file to find their
  // matches (the reads of the hit lines aside; for tests).
  static qsizetype stretchesRead();

  // Stretches of a long text are cut after about this many bytes as written.
  static constexpr qsizetype kStretchBytes = 128 * 1024;
  // A message whose text takes at most this many bytes as written keeps
  // its search form whole.
  static constexpr qsizetype kKeptBytes = 4096;

  // Empties the cache (for tests).
  static void clearCache();

 private:
  struct Stretch {
    qint64 begin = 0, end = 0;  // its written text in the file
    qsizetype formLength = 0;   // of its search form
    QByteArray filter;          // bits of the pairs and triples that start in it
  };
  struct Message {
    MessageRole role = MessageRole::user;
    QString form;  // when kept whole (no stretches)
    qint64 textBegin = 0, textEnd = 0;  // then its written text in the file, when it has one
    QList<Stretch> stretches;
  };
  class Reader;
  // The stretch in which a match that the message holds starts; absent
  // when it holds none (or was kept whole: then 0 for a match).
  std::optional<qsizetype> matchingStretch(const Message& message, const QString& query,
                                           const QList<quint32>& grams, Reader& reader,
                                           const std::atomic<bool>& stop, bool* stopped) const;
  // The last of the stretches that a match starting in stretch `b` can reach.
  static qsizetype reachOf(const QList<Stretch>& stretches, qsizetype b, qsizetype queryLength);
  QString hitLine(const Message& message, qsizetype stretch, const QString& query, Reader& reader) const;

  ArchivedSnapshot::Place place_;
  QList<Message> messages_;
  qsizetype size_ = 0;
};

}  // namespace korvantis
