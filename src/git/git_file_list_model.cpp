/*
 * Flattens the tab's file list into caption and file rows and keeps them in step with two signals.
 * filesChanged rebuilds the rows inside a model reset, while stagedFilesChanged rewrites toggle
 * flags in place and reports them through dataChanged. A file row holds an index into
 * tab_.files(), not a copy, so that list must not change without a filesChanged, or data() and
 * entry() would read the wrong file.
 */
#include "git_file_list_model.h"

namespace korvantis {

GitFileListModel::GitFileListModel(GitTabModel& tab, QObject* parent) : QAbstractListModel(parent), tab_(tab) {
  rebuild();
  connect(&tab_, &GitTabModel::filesChanged, this, [this] {
    beginResetModel();
    rebuild();
    endResetModel();
  });
  connect(&tab_, &GitTabModel::stagedFilesChanged, this, &GitFileListModel::followStagedSet);
}

void GitFileListModel::rebuild() {
  rows_.clear();
  const QList<GitFileEntry>& files = tab_.files();
  rows_.reserve(size_t(files.size()) + 3);
  auto groupOf = [](const GitFileEntry& entry) {
    // Tested first, so a conflicted entry that is also staged is listed once, as a conflict.
    if (entry.isConflicted) return RowKind::conflictCaption;
    return entry.isStaged ? RowKind::stagedCaption : RowKind::unstagedCaption;
  };
  // The caption waits for the group's first match, so an empty group has none. Unstaged a, staged
  // b, unstaged c give: staged caption, b (1), unstaged caption, a (0), c (2).
  for (RowKind group : {RowKind::conflictCaption, RowKind::stagedCaption, RowKind::unstagedCaption}) {
    bool captioned = false;
    for (int i = 0; i < files.size(); ++i) {
      const GitFileEntry& entry = files.at(i);
      if (groupOf(entry) != group) continue;
      if (!captioned) {
        rows_.push_back({group});
        captioned = true;
      }
      rows_.push_back({RowKind::file, i, tab_.isStagedInTab(entry)});
    }
  }
}

// Joins neighbouring changed rows into one dataChanged: changes in rows 2, 3 and 5 send 2 to 3,
// then 5 to 5.
void GitFileListModel::followStagedSet() {
  const QList<GitFileEntry>& files = tab_.files();
  int first = -1;
  auto flush = [this, &first](int end) {
    if (first < 0) return;
    Q_EMIT dataChanged(index(first), index(end - 1), {ToggleStagedRole});
    first = -1;
  };
  for (int r = 0; r < int(rows_.size()); ++r) {
    Row& row = rows_[size_t(r)];
    const bool staged = row.kind == RowKind::file && tab_.isStagedInTab(files.at(row.file));
    if (row.kind != RowKind::file || staged == row.toggleStaged) {
      flush(r);
      continue;
    }
    row.toggleStaged = staged;
    if (first < 0) first = r;
  }
  flush(int(rows_.size()));
}

int GitFileListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(rows_.size());
}

QVariant GitFileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(rows_.size())) return {};
  const Row& row = rows_[size_t(index.row())];
  const GitFileEntry* file = row.kind == RowKind::file ? &tab_.files().at(row.file) : nullptr;
  switch (role) {
    case Qt::DisplayRole: return file ? file->path : QString();
    case RowKindRole: return int(row.kind);
    case StatusRole: return file ? file->status : QString();
    case ToggleStagedRole: return row.toggleStaged;
    case EntryIndexRole: return row.file;
    default: return {};
  }
}

GitFileListModel::RowKind GitFileListModel::rowKind(int row) const { return rows_.at(size_t(row)).kind; }

// Accepts any row number, including the -1 of an invalid index; rowKind and toggleShowsStaged use
// at(), which throws out of range.
const GitFileEntry* GitFileListModel::entry(int row) const {
  if (row < 0 || row >= int(rows_.size()) || rows_[size_t(row)].kind != RowKind::file) return nullptr;
  return &tab_.files().at(rows_[size_t(row)].file);
}

bool GitFileListModel::toggleShowsStaged(int row) const { return rows_.at(size_t(row)).toggleStaged; }

}  // namespace korvantis
