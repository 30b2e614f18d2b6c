#pragma once
// The sheet that shows one file's diff: a header with the file's path, a
// copy button and a close button, then the lines (GitDiffLinesView).
#include "base/clock.h"
#include "git/git_diff_lines_view.h"
#include "model/app_language.h"

#include <QDialog>
#include <functional>

class QAbstractButton;
class QLabel;

namespace korvantis {

class GitCapsuleButton;

class GitDiffSheet : public QDialog {
  Q_OBJECT
 public:
  static constexpr qint64 kCopiedMarkMs = 1500;

  GitDiffSheet(QString diffFile, QString diffRaw, GitDiffLines diffLines, AppLanguage lang,
               std::function<void()> onClose, Clock& clock = Clock::system(), QWidget* parent = nullptr);
  ~GitDiffSheet() override;

  void setLanguage(AppLanguage lang);
  // Puts the raw diff on the clipboard and shows the confirmation for 1.5 s.
  void copyDiff();
  bool diffCopied() const { return diffCopied_; }

  const QString& diffFile() const { return diffFile_; }
  const QString& diffRaw() const { return diffRaw_; }
  GitCapsuleButton* copyButton() const { return copy_; }
  QAbstractButton* closeButton() const { return close_; }
  // The lines, or absent when the diff is empty (the empty text shows instead).
  GitDiffLinesView* linesView() const { return lines_; }
  QLabel* emptyText() const { return empty_; }
  QString titleText() const;
  // The title as drawn, before it is cut to the width: the path on one line.
  QString shownTitle() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void showCopied(bool copied);

  QString diffFile_;
  QString diffRaw_;
  AppLanguage lang_;
  std::function<void()> onClose_;
  Clock& clock_;
  bool diffCopied_ = false;
  QLabel* title_;
  GitCapsuleButton* copy_;
  QAbstractButton* close_;
  GitDiffLinesView* lines_ = nullptr;
  QLabel* empty_ = nullptr;
};

}  // namespace korvantis
