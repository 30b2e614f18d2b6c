#pragma once
// The changed files of the git tab as rows of an item view: the files left
// unmerged by a conflict (caption, then its files), then the staged group,
// then the unstaged group. A file stays in the group git listed it in until
// the next refresh, while its stage toggle follows the tab's staged set at
// once.
#include "git/git_tab_model.h"

#include <QAbstractListModel>
#include <vector>

namespace korvantis {

class GitFileListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum class RowKind { conflictCaption, stagedCaption, unstagedCaption, file };
  enum Role {
    RowKindRole = Qt::UserRole + 1,  // RowKind as int
    StatusRole,                      // the file's status letter
    ToggleStagedRole,                // the toggle shows the file as staged
    EntryIndexRole,                  // index into GitTabModel::files()
  };

  explicit GitFileListModel(GitTabModel& tab, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  // DisplayRole: the path of a file row, empty for a caption.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  RowKind rowKind(int row) const;
  // The entry of a file row; nothing for a caption.
  const GitFileEntry* entry(int row) const;
  bool toggleShowsStaged(int row) const;

 private:
  struct Row {
    RowKind kind;
    int file = -1;
    bool toggleStaged = false;
  };
  void rebuild();
  void followStagedSet();

  GitTabModel& tab_;
  std::vector<Row> rows_;
};

}  // namespace korvantis
