/*
 * Turns the content of a diff artifact into file sections and carries out the card's actions on
 * them, reporting each change of state through a signal. Applying runs from the parsed section
 * through the target lookup, the patched text and the user's consent to the write, and only then
 * records the old text in the backup store. Rollback reads that text back, writes it and then
 * drops it. Both are coroutines, so the model may be gone when a dialog or an awaited job returns,
 * and they check a guarded pointer before touching members again.
 */
#include "diff_card_model.h"

#include "diff_backup_store.h"
#include "file_dialogs.h"
#include "user_files.h"

#include <QClipboard>
#include <QCoroFuture>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>

namespace korvantis {

namespace {

void putOnClipboard(const QString& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return;
  clipboard->clear();
  clipboard->setText(text);
}

}  // namespace

DiffCardModel::DiffCardModel(const TaskArtifact& artifact, AppLanguage lang, FileDialogs& dialogs,
                             Clock& clock, QObject* parent)
    : DiffCardModel(artifact, lang, dialogs, clock, DiffBackupStore::shared(), parent) {}

DiffCardModel::DiffCardModel(const TaskArtifact& artifact, AppLanguage lang, FileDialogs& dialogs,
                             Clock& clock, DiffBackupStore& store, QObject* parent)
    : QObject(parent), artifact_(artifact), lang_(lang), dialogs_(dialogs), clock_(clock), store_(store) {
  parseDiffs();
}

void DiffCardModel::setArtifact(const TaskArtifact& artifact) {
  // Compared before artifact_ is overwritten, as afterwards the two would be equal and a new
  // content would never be parsed.
  const bool contentChanged = artifact.content != artifact_.content;
  artifact_ = artifact;
  if (contentChanged) parseDiffs();
}

void DiffCardModel::parseDiffs() {
  diffs_ = DiffParser::parse(artifact_.content);
  Q_EMIT diffsChanged();
}

QString DiffCardModel::text(const char* english, const char* russian) const {
  return bilingual(lang_, QString::fromUtf8(english), QString::fromUtf8(russian));
}

QString DiffCardModel::copyTooltip() const { return text("Copy diff", "Скопировать diff"); }
QString DiffCardModel::applyTooltip() const {
  return text("Find file and apply patch", "Найти файл и применить патч");
}
QString DiffCardModel::rollbackTooltip() const { return text("Undo last patch", "Откатить последний патч"); }
QString DiffCardModel::applyLabel() const { return text("Apply", "Применить"); }
QString DiffCardModel::rollbackLabel() const { return text("Rollback", "Откат"); }

void DiffCardModel::setApplyState(ApplyStateKind kind, const QString& message) {
  const ApplyState next{kind, message};
  // An equal state sends no signal, so repeating the same error with the same message leaves the
  // listeners alone.
  if (next == applyState_) return;
  applyState_ = next;
  Q_EMIT applyStateChanged();
}

void DiffCardModel::setCopied(bool copied) {
  if (copied == copied_) return;
  copied_ = copied;
  Q_EMIT copiedChanged();
}

void DiffCardModel::setUndo(const std::optional<QString>& path) {
  // Set before the early return: when a second file is patched while an undo is already on offer,
  // the path must change although canUndo stays true and no signal goes out.
  appliedPath_ = path;
  const bool canUndo = path.has_value();
  if (canUndo == canUndo_) return;
  canUndo_ = canUndo;
  Q_EMIT canUndoChanged();
}

void DiffCardModel::copyDiff(int index) {
  if (index < 0 || index >= diffs_.size()) return;
  putOnClipboard(diffs_.at(index).rawText);
  setCopied(true);
  // Each copy starts its own timer; the first to end clears the mark.
  clock_.schedule(kCopiedMs, this, [this] { setCopied(false); });
}

void DiffCardModel::toggleCollapsed() {
  collapsed_ = !collapsed_;
  Q_EMIT collapsedChanged();
}

void DiffCardModel::dismissStatus() { setApplyState(ApplyStateKind::idle, QString()); }

void DiffCardModel::copyRawContent() { putOnClipboard(artifact_.content); }

// An index outside the parsed sections does nothing. Every failure on the way ends in an error
// state, while a cancelled dialog leaves the state as it was.
QCoro::Task<> DiffCardModel::applyPatch(int index) {
  if (index < 0 || index >= diffs_.size()) co_return;
  // A copy, because setArtifact may replace diffs_ while a dialog is open or a job is awaited.
  const ParsedDiff diff = diffs_.at(index);
  QPointer<DiffCardModel> self(this);
  // What was kept of a diff too long for its artifact is no patch to write.
  if (diff.isCutShort()) {
    setApplyState(ApplyStateKind::error,
                  text("This diff was cut short when it was kept (it is longer than an artifact holds), so it "
                       "cannot be applied",
                       "Этот diff обрезан при сохранении (он длиннее, чем вмещает артефакт), поэтому его нельзя "
                       "применить"));
    co_return;
  }
  const QString target = DiffParser::resolveTargetURL(diff);

  // With no file found for the diff, the patch is applied to an empty text and the result is saved
  // where the user chooses. There is no earlier text to keep on this path, so neither a backup nor
  // an undo is set.
  if (target.isEmpty()) {
    const QString chosen = dialogs_.saveFileName(
        text("Apply patch — save as", "Применить патч — сохранить как"), diff.filename, QString());
    // The model is checked first, since the state may only be touched while it still exists.
    if (!self || chosen.isEmpty()) co_return;
    const PatchApplyResult result = DiffParser::apply(diff, QString());
    if (!result.success) {
      setApplyState(ApplyStateKind::error, result.message);
      co_return;
    }
    QString error;
    if (!writeUserFile(chosen, result.text.toUtf8(), lang_, &error)) {
      setApplyState(ApplyStateKind::error, error);
      co_return;
    }
    setApplyState(ApplyStateKind::success,
                  text("Saved", "Сохранено") + QStringLiteral(": ") + QFileInfo(chosen).fileName());
    co_return;
  }

  const QString name = QFileInfo(target).fileName();
  const std::optional<QString> before = readUserTextFile(target);
  // An absent value means the read failed; an empty file is a present, empty text and goes on to
  // the patch.
  if (!before) {
    setApplyState(ApplyStateKind::error,
                  text("Could not read", "Не удалось прочитать") + QStringLiteral(": ") + name);
    co_return;
  }
  const PatchApplyResult result = DiffParser::apply(diff, *before);
  if (!result.success) {
    setApplyState(ApplyStateKind::error, result.message);
    co_return;
  }
  // Nothing is written, and the user is told why.
  if (result.text == *before) {
    setApplyState(ApplyStateKind::error,
                  text("Nothing to change: the file already reads as the patch would leave it",
                       "Менять нечего: файл уже таков, каким его сделал бы патч") +
                      QStringLiteral(": ") + name);
    co_return;
  }
  // The diff named the file; the user sees where it leads before it is written.
  if (!dialogs_.confirm(text("Apply patch", "Применить патч"), target, text("Apply", "Применить")) ||
      !self)
    co_return;
  QString error;
  if (!writeUserFile(target, result.text.toUtf8(), lang_, &error)) {
    setApplyState(ApplyStateKind::error,
                  text("Write error", "Ошибка записи") + QStringLiteral(": ") + error);
    co_return;
  }
  // Recorded once the write succeeded, so a failed write keeps the earlier
  // backup and its undo.
  co_await store_.storeBackup(*before, target);
  // The wait for the store gives control back to the event loop, where the card may have been
  // closed. The file is written and backed up by then, and only the display is skipped.
  if (!self) co_return;
  setUndo(target);
  setApplyState(ApplyStateKind::success, text("Saved", "Сохранено") + QStringLiteral(": ") + name);
}

// Undoes only the patch whose path was recorded last; without one it returns at once and changes
// no state.
QCoro::Task<> DiffCardModel::rollbackLastPatch() {
  if (!appliedPath_) co_return;
  const QString path = *appliedPath_;
  QPointer<DiffCardModel> self(this);
  // Read without removing it, so that a failed write below still finds it in the store.
  const std::optional<QString> backup = co_await store_.backup(path);
  if (!self) co_return;
  if (!backup) {
    setApplyState(ApplyStateKind::error, text("Backup not found", "Бэкап не найден"));
    co_return;
  }
  QString error;
  if (!writeUserFile(path, backup->toUtf8(), lang_, &error)) {
    // The backup stays, so the undo can be tried again.
    setApplyState(ApplyStateKind::error,
                  text("Rollback error", "Ошибка отката") + QStringLiteral(": ") + error);
    co_return;
  }
  // Passes the text that was just written back, so a backup stored for the same path during the
  // write or the wait is not removed with it.
  co_await store_.discardBackup(path, *backup);
  if (!self) co_return;
  setUndo(std::nullopt);
  setApplyState(ApplyStateKind::success, text("Rollback complete", "Откат выполнен"));
}

}  // namespace korvantis
