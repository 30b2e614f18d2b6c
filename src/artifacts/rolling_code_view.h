#pragma once
// Streaming code at a bounded size: the last five lines, the finished ones
// coloured and the line being written typed out character by character.
#include "base/clock.h"

#include <QPair>
#include <QWidget>
#include <vector>

namespace korvantis {

class CodeTextView;

class TypewriterLineView : public QWidget {
  Q_OBJECT
 public:
  explicit TypewriterLineView(Clock& clock = Clock::system(), QWidget* parent = nullptr);
  ~TypewriterLineView() override;

  // A new text that continues the previous one keeps what is shown and
  // types the rest; any other text is shown whole at once.
  void setFullText(const QString& text, const QString& lang);
  const QString& fullText() const { return fullText_; }
  int revealedCount() const { return revealedCount_; }
  // The characters shown now.
  QString shownText() const;
  int runningTasks() const { return int(tasks_.size()); }

  // Step of typing for a line of n characters, in milliseconds.
  static int stepMs(int characters) { return characters > 500 ? 2 : 12; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  struct Task;
  void handleAppear();
  void startTyping();
  void step(std::shared_ptr<Task> task);
  void render();

  Clock& clock_;
  QString fullText_;
  QString lang_;
  QString lastFullText_;
  int fullCount_ = 0;
  int revealedCount_ = 0;
  std::vector<std::shared_ptr<Task>> tasks_;
  CodeTextView* view_;
};

class RollingCodeView : public QWidget {
  Q_OBJECT
 public:
  explicit RollingCodeView(Clock& clock = Clock::system(), QWidget* parent = nullptr);
  void setCode(const QString& code, const QString& lang);

  // (settled lines, last line) of the last five lines of the code.
  static QPair<QString, QString> splitLines(const QString& code);

  CodeTextView* settled() const { return settled_; }
  TypewriterLineView* typewriter() const { return typewriter_; }

 private:
  CodeTextView* settled_;
  TypewriterLineView* typewriter_;
};

}  // namespace korvantis
