#pragma once
// One interactive login shell on a pseudo-terminal for the embedded terminal:
// starts it, reads and renders its output, writes keystrokes to it and notes
// which program the user starts.
#include "process/ansi_renderer.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace korvantis {

class ShellProcess;
class PtyReader;

class TerminalSession : public QObject {
  Q_OBJECT
 public:
  static constexpr int kColumns = 220;
  static constexpr int kRows = 50;

  explicit TerminalSession(QObject* parent = nullptr);
  // Releasing a session stops it: the shell is asked to end and the terminal
  // is closed, so that nothing outlives the tab.
  ~TerminalSession() override;

  bool isRunning() const { return isRunning_; }
  // The master side of the pseudo-terminal, -1 when there is none.
  int masterFD() const { return masterFD_; }
  // The line typed since the last line end.
  const QString& inputLineBuffer() const { return inputLineBuffer_; }
  // Process id of the current shell, 0 when there is none.
  qint64 processId() const;

  // Starts `shell` with "-l" on a new pseudo-terminal; does nothing while
  // running. Failures are reported as error text on outputChunks.
  void start(const QString& shell);
  void stop();
  // Writes the text as UTF-8 and tracks it as typed input; dropped while the
  // session is not running.
  void send(const QString& text);
  // Writes the bytes to the terminal as they are.
  void write(const QByteArray& data);

  // The program name of one command line: the first word that is no variable
  // assignment, without its folder.
  static std::optional<QString> commandName(const QString& line);
  static QString endedNotice();

 Q_SIGNALS:
  void isRunningChanged(bool running);
  // Rendered output and the session's own messages, in order.
  void outputChunks(const korvantis::StyledText& chunk);
  // Asks the output view to erase everything shown so far.
  void clearScreen();
  // The program name of every line the user completes.
  void commandEntered(const QString& name);

 private:
  void setRunning(bool running);
  void emitError(const QString& text);
  void emitNotice(const QString& text);
  void deliver(const QList<ANSIRendered>& parts, bool finished);
  void postNotice();
  void flushWrites();
  void closeMaster();
  void shellEnded(ShellProcess* shell);
  void trackInput(const QString& text);

  bool isRunning_ = false;
  QPointer<ShellProcess> process_;
  int masterFD_ = -1;
  std::unique_ptr<PtyReader> reader_;
  bool readerDone_ = true;
  bool noticeWaiting_ = false;
  QSocketNotifier* writeNotifier_ = nullptr;
  QByteArray writeQueue_;
  QString inputLineBuffer_;
};

}  // namespace korvantis
