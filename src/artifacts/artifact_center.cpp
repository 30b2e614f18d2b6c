#include "artifact_center.h"

#include "base/after_future.h"
#include "artifacts/artifact_extraction.h"
#include "model/serial_worker.h"

#include <QHashFunctions>
#include <QVarLengthArray>

#include <algorithm>
#include <array>

namespace korvantis {

namespace {

// An artifact's key (artifactKey: kind|title|content) without writing it
// out: the list is merged again at each change of the queue, and writing
// every key would copy the content of every artifact of every task each
// time. Two of them are equal exactly when the written keys would be.
class KeyView {
 public:
  explicit KeyView(const TaskArtifact& artifact)
      : kind_(artifactKindRawValue(artifact.kind)), title_(artifact.title), content_(artifact.content) {}
  qsizetype size() const { return kind_.size() + 1 + title_.size() + 1 + content_.size(); }
  // The key's code units from `from` on, as up to three runs.
  template <typename Visit>
  void runs(qsizetype from, Visit&& visit) const {
    static const char16_t bar = u'|';
    const QStringView parts[5] = {QStringView(kind_), QStringView(&bar, 1), title_, QStringView(&bar, 1), content_};
    for (const QStringView& part : parts) {
      if (from >= part.size()) {
        from -= part.size();
        continue;
      }
      visit(part.mid(from));
      from = 0;
    }
  }
  bool operator==(const KeyView& other) const {
    if (size() != other.size()) return false;
    // Walks both keys run by run.
    std::array<QStringView, 5> mine, theirs;
    int mineCount = 0, theirCount = 0;
    runs(0, [&](QStringView run) { mine[mineCount++] = run; });
    other.runs(0, [&](QStringView run) { theirs[theirCount++] = run; });
    qsizetype i = 0, j = 0, a = 0, b = 0;  // run and offset in each
    while (i < mineCount && j < theirCount) {
      const qsizetype n = std::min(mine[i].size() - a, theirs[j].size() - b);
      if (mine[i].mid(a, n) != theirs[j].mid(b, n)) return false;
      a += n;
      b += n;
      if (a == mine[i].size()) ++i, a = 0;
      if (b == theirs[j].size()) ++j, b = 0;
    }
    return true;
  }
  // Of the length and the last code units, which equal keys share.
  size_t hash() const {
    const qsizetype n = size();
    const qsizetype tail = std::min<qsizetype>(n, 64);
    QVarLengthArray<char16_t, 64> units;
    runs(n - tail, [&](QStringView run) { units.append(run.utf16(), run.size()); });
    return qHashMulti(0, n, QStringView(units.constData(), units.size()));
  }

 private:
  QString kind_;
  QStringView title_;
  QStringView content_;
};

size_t qHash(const KeyView& key, size_t seed = 0) { return key.hash() ^ seed; }

// The pinned keys by length, to tell whether an artifact is pinned without
// writing out its key: the pinned filter tests every artifact of the
// session on the main thread, and most of them differ in length from every
// pin.
class PinnedKeys {
 public:
  explicit PinnedKeys(const QSet<QString>& keys) {
    for (const QString& key : keys) byLength_[key.size()].append(key);
  }
  bool isEmpty() const { return byLength_.isEmpty(); }
  bool contains(const TaskArtifact& artifact) const {
    const QString kind = artifactKindRawValue(artifact.kind);
    const qsizetype length = kind.size() + 1 + artifact.title.size() + 1 + artifact.content.size();
    const auto found = byLength_.constFind(length);
    if (found == byLength_.cend()) return false;
    for (const QString& key : *found) {
      const QStringView view(key);
      qsizetype at = 0;
      const auto next = [&](QStringView part) {
        const bool same = view.mid(at, part.size()) == part;
        at += part.size();
        return same;
      };
      const QStringView bar(u"|");
      if (next(kind) && next(bar) && next(artifact.title) && next(bar) && next(artifact.content)) return true;
    }
    return false;
  }

 private:
  QHash<qsizetype, QList<QString>> byLength_;
};

}  // namespace

QList<TaskArtifact> mergeArtifactCenterItems(const QList<TaskArtifact>& liveArtifacts,
                                             const QList<TaskItem>& taskQueue,
                                             const QSet<QString>& pinnedKeys) {
  struct Entry {
    TaskArtifact artifact;
    bool pinned;
  };
  QList<Entry> kept;
  // The views point into the lists handed in, which outlive this call.
  QSet<KeyView> seen;
  const PinnedKeys pins(pinnedKeys);
  auto consider = [&](const TaskArtifact& artifact) {
    KeyView key(artifact);
    if (seen.contains(key)) return;
    const bool pinned = !pins.isEmpty() && pins.contains(artifact);
    seen.insert(std::move(key));
    kept.append({artifact, pinned});
  };
  for (const TaskArtifact& artifact : liveArtifacts) consider(artifact);
  for (const TaskItem& task : taskQueue)
    for (const TaskArtifact& artifact : task.artifacts) consider(artifact);
  std::stable_sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) {
    if (a.pinned != b.pinned) return a.pinned;
    return a.artifact.createdAt > b.artifact.createdAt;
  });
  QList<TaskArtifact> result;
  result.reserve(kept.size());
  for (Entry& entry : kept) result.append(std::move(entry.artifact));
  return result;
}

QList<TaskArtifact> filterArtifactCenterItems(const QList<TaskArtifact>& items,
                                              ArtifactCenterFilter filter,
                                              const QSet<QString>& pinnedKeys) {
  if (filter == ArtifactCenterFilter::all) return items;
  if (filter == ArtifactCenterFilter::pinned && pinnedKeys.isEmpty()) return {};
  const PinnedKeys pins(filter == ArtifactCenterFilter::pinned ? pinnedKeys : QSet<QString>());
  QList<TaskArtifact> result;
  for (const TaskArtifact& artifact : items) {
    bool through = false;
    switch (filter) {
      case ArtifactCenterFilter::all: through = true; break;
      case ArtifactCenterFilter::pinned: through = pins.contains(artifact); break;
      case ArtifactCenterFilter::diff: through = artifact.kind == ArtifactKind::diff; break;
      case ArtifactCenterFilter::command: through = artifact.kind == ArtifactKind::command; break;
      case ArtifactCenterFilter::file: through = artifact.kind == ArtifactKind::file; break;
      case ArtifactCenterFilter::log: through = artifact.kind == ArtifactKind::log; break;
      case ArtifactCenterFilter::note: through = artifact.kind == ArtifactKind::note; break;
    }
    if (through) result.append(artifact);
  }
  return result;
}

ArtifactCenterMerging::ArtifactCenterMerging(QObject* context, std::function<Inputs()> read,
                                             std::function<void(QList<TaskArtifact>)> take, Merge merge)
    : context_(context),
      read_(std::move(read)),
      take_(std::move(take)),
      merge_(merge ? std::move(merge)
                   : Merge([](const Inputs& in) {
                       return mergeArtifactCenterItems(in.liveArtifacts, in.taskQueue, in.pinnedKeys);
                     })),
      worker_(std::make_unique<SerialWorker>()) {}

ArtifactCenterMerging::~ArtifactCenterMerging() {
  *alive_ = false;
  worker_->waitForIdle();
}

bool ArtifactCenterMerging::sameLists(const Inputs& a, const Inputs& b) {
  if (!a.liveArtifacts.isSharedWith(b.liveArtifacts) || a.pinnedKeys != b.pinnedKeys ||
      a.taskQueue.size() != b.taskQueue.size())
    return false;
  for (qsizetype i = 0; i < a.taskQueue.size(); ++i) {
    const TaskItem& x = a.taskQueue.at(i);
    const TaskItem& y = b.taskQueue.at(i);
    if (x.id != y.id || !x.artifacts.isSharedWith(y.artifacts)) return false;
  }
  return true;
}

void ArtifactCenterMerging::request() {
  // A merge that runs reads the inputs again once it is done.
  if (running_) return;
  Inputs inputs = read_();
  if (last_ && sameLists(inputs, *last_)) return;
  start(std::move(inputs));
}

void ArtifactCenterMerging::start(Inputs inputs) {
  running_ = true;
  ++merges_;
  last_ = inputs;
  QFuture<QList<TaskArtifact>> merged =
      worker_->run([merge = merge_, inputs = std::move(inputs)] { return merge(inputs); });
  afterFuture(merged, context_, [this, alive = alive_](QList<TaskArtifact> items) {
    if (!*alive) return;
    running_ = false;
    take_(std::move(items));
    // What changed while it ran is merged next.
    request();
  });
}

}  // namespace korvantis
