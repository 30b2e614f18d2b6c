#pragma once
// Streaming code at a bounded size: the last five lines, the finished ones
// coloured and the line being written typed out character by character.
#include "base/clock.h"

#include <QPair>
#include <QWidget>
#include <vector>

namespace korvantis {

class CodeTextView;

// Each typing task adds a character per step of its own until the count
// reaches the length the line had when it started. The count follows the
// clock exactly; the line on screen is brought up to it at most once a
// frame, by appending what was typed since.
class TypewriterLineView : public QWidget {
  Q_OBJECT
 public:
  explicit TypewriterLineView(Clock& clock = Clock::system(), QWidget* parent = nullptr);
  ~TypewriterLineView() override;

  // A new text that continues the previous one keeps what is shown and
  // types the rest; any other text is shown whole at once.
  void setFullText(const QString& text, const QString& lang);
  const QString& fullText() const { return fullText_; }
  // How many characters are typed by now (on the clock).
  int revealedCount() const;
  // The characters typed by now.
  QString shownText() const;
  int runningTasks() const;

  // Step of typing for a line of n characters, in milliseconds.
  static int stepMs(int characters) { return characters > 500 ? 2 : 12; }
  // The line is drawn at most this often while it types (a few characters
  // a frame at the quicker steps).
  static constexpr qint64 kFrameMs = 33;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  struct Task {
    int target = 0;
    int stepMs = 0;
    qint64 dueMs = 0;  // its next step, on the clock's monotonic time
  };
  void handleAppear();
  void startTyping();
  // Takes every step due by now, in the order of their times.
  void catchUp() const;
  void stopTyping();
  // Brings the line on screen up to the count, then books the next frame
  // while typing goes on.
  void render();
  void scheduleFrame();

  Clock& clock_;
  QString fullText_;
  QString lang_;
  QString lastFullText_;
  int fullCount_ = 0;
  mutable int revealedCount_ = 0;
  mutable std::vector<Task> tasks_;
  ScheduledCallHandle frame_;
  qint64 lastRenderMs_ = 0;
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
