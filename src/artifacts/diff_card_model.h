#pragma once
// The state and the actions of the diff card, free of widgets: the file
// sections of a diff artifact, copy, collapse, apply to the file on disk and
// rollback of the last applied patch.
#include "diff_parser.h"

#include "base/clock.h"
#include "model/app_language.h"
#include "model/task_artifact.h"

#include <QCoroTask>
#include <QObject>
#include <optional>

namespace korvantis {

class DiffBackupStore;
class FileDialogs;

class DiffCardModel : public QObject {
  Q_OBJECT
 public:
  enum class ApplyStateKind { success, error, idle };
  struct ApplyState {
    ApplyStateKind kind = ApplyStateKind::idle;
    QString message;
    bool operator==(const ApplyState& other) const = default;
  };

  DiffCardModel(const TaskArtifact& artifact, AppLanguage lang, FileDialogs& dialogs,
                Clock& clock = Clock::system(), QObject* parent = nullptr);
  DiffCardModel(const TaskArtifact& artifact, AppLanguage lang, FileDialogs& dialogs, Clock& clock,
                DiffBackupStore& store, QObject* parent = nullptr);

  const TaskArtifact& artifact() const { return artifact_; }
  // A new content is parsed again; the other state stays.
  void setArtifact(const TaskArtifact& artifact);
  AppLanguage lang() const { return lang_; }
  const QList<ParsedDiff>& diffs() const { return diffs_; }
  const ApplyState& applyState() const { return applyState_; }
  bool copied() const { return copied_; }
  bool collapsed() const { return collapsed_; }
  bool canUndo() const { return canUndo_; }
  const std::optional<QString>& appliedPath() const { return appliedPath_; }

  void parseDiffs();
  // Puts the raw text of file `index` on the clipboard; `copied` for 1.5 s.
  void copyDiff(int index);
  void toggleCollapsed();
  void dismissStatus();
  void copyRawContent();
  QCoro::Task<> applyPatch(int index);
  QCoro::Task<> rollbackLastPatch();

  // Texts of the card in its language.
  QString copyTooltip() const;
  QString applyTooltip() const;
  QString rollbackTooltip() const;
  QString applyLabel() const;
  QString rollbackLabel() const;

  static constexpr qint64 kCopiedMs = 1500;

 Q_SIGNALS:
  void diffsChanged();
  void applyStateChanged();
  void copiedChanged();
  void collapsedChanged();
  void canUndoChanged();

 private:
  void setApplyState(ApplyStateKind kind, const QString& message);
  void setCopied(bool copied);
  void setUndo(const std::optional<QString>& path);
  QString text(const char* english, const char* russian) const;

  TaskArtifact artifact_;
  AppLanguage lang_;
  FileDialogs& dialogs_;
  Clock& clock_;
  DiffBackupStore& store_;
  QList<ParsedDiff> diffs_;
  ApplyState applyState_;
  bool copied_ = false;
  bool collapsed_ = false;
  bool canUndo_ = false;
  std::optional<QString> appliedPath_;
};

}  // namespace korvantis
