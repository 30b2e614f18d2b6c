#pragma once
// The main window's keyboard shortcuts: Ctrl stands for the Command key.
// They are window-wide; the embedded terminal keeps every Ctrl and
// Ctrl+Shift chord for the shell while it has the focus (it claims the
// shortcut-override event), so none of them steals ^C, ^K or its own
// Ctrl+Shift+A/C/V.
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <functional>

class QShortcut;
class QWidget;

namespace korvantis {

class ContentViewKeyboardShortcuts : public QObject {
  Q_OBJECT
 public:
  enum class Command {
    selectAgent,  // Ctrl+1 … Ctrl+9, one per local agent in list order
    toggleOrchestrator,
    clearChat,
    send,
    showTerminal,
    exportLastAnswer,
    cancelSend,
    toggleVoice,
    newSession,
    switchProfile,  // developer interface only
    toggleOutputSearch,
    toggleShortcutsSheet,
  };
  struct Entry {
    Command command;
    QKeySequence keys;
    int agentIndex = -1;  // for selectAgent
  };
  // The table for a number of local agents and the developer flag.
  static QList<Entry> table(int agentCount, bool developerUI);

  // Creates the shortcuts on the window; `run` carries out a command.
  ContentViewKeyboardShortcuts(QWidget* window, std::function<void(Command, int agentIndex)> run,
                               QObject* parent = nullptr);
  // Rebuilds the table when the agent count or the developer flag change.
  void update(int agentCount, bool developerUI);
  const QList<Entry>& entries() const { return entries_; }

 private:
  QWidget* window_;
  std::function<void(Command, int)> run_;
  QList<Entry> entries_;
  QList<QShortcut*> shortcuts_;
  int agentCount_ = -1;
  bool developer_ = false;
};

}  // namespace korvantis
