/*
 * Turns a table of commands and key sequences into live window shortcuts and passes their
 * activations to one callback, with the agent's index or -1. The table depends on the agent count
 * and the developer flag, so a change in either has the whole set deleted and built again.
 */
#include "content_view_keyboard_shortcuts.h"

#include <QShortcut>
#include <QWidget>

namespace korvantis {

QList<ContentViewKeyboardShortcuts::Entry> ContentViewKeyboardShortcuts::table(int agentCount, bool developerUI) {
  QList<Entry> t;
  // The cap keeps Key_1 + i within the digit keys: with 12 agents i runs from 0 to 8, giving
  // Ctrl+1 to Ctrl+9, and with none no entry is made.
  for (int i = 0; i < qMin(agentCount, 9); ++i)
    t.append({Command::selectAgent, QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)), i});
  t.append({Command::toggleOrchestrator, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A)});
  t.append({Command::clearChat, QKeySequence(Qt::CTRL | Qt::Key_K)});
  t.append({Command::send, QKeySequence(Qt::CTRL | Qt::Key_Return)});
  t.append({Command::showTerminal, QKeySequence(Qt::CTRL | Qt::Key_T)});
  t.append({Command::exportLastAnswer, QKeySequence(Qt::CTRL | Qt::Key_E)});
  t.append({Command::cancelSend, QKeySequence(Qt::CTRL | Qt::Key_Period)});
  t.append({Command::toggleVoice, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V)});
  t.append({Command::newSession, QKeySequence(Qt::CTRL | Qt::Key_N)});
  if (developerUI) t.append({Command::switchProfile, QKeySequence(Qt::CTRL | Qt::Key_Slash)});
  t.append({Command::toggleOutputSearch, QKeySequence(Qt::CTRL | Qt::Key_F)});
  t.append({Command::toggleShortcutsSheet, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Slash)});
  return t;
}

ContentViewKeyboardShortcuts::ContentViewKeyboardShortcuts(QWidget* window,
                                                           std::function<void(Command, int)> run, QObject* parent)
    : QObject(parent), window_(window), run_(std::move(run)) {
  // The stored count starts at -1, so this first call passes the early return and creates the
  // shortcuts that need no agent.
  update(0, false);
}

void ContentViewKeyboardShortcuts::update(int agentCount, bool developerUI) {
  const int capped = qMin(agentCount, 9);
  // The capped count is compared, so going from 9 agents to 12 keeps the existing shortcuts.
  if (capped == agentCount_ && developerUI == developer_) return;
  agentCount_ = capped;
  developer_ = developerUI;
  // The old shortcuts go first; left alive, they would share their keys with the new ones and make
  // them ambiguous.
  qDeleteAll(shortcuts_);
  shortcuts_.clear();
  entries_ = table(capped, developerUI);
  for (const Entry& e : entries_) {
    auto* shortcut = new QShortcut(e.keys, window_);
    shortcut->setContext(Qt::WindowShortcut);
    // Copies let the handler outlive this entry, which the next rebuild replaces.
    const Command command = e.command;
    const int index = e.agentIndex;
    connect(shortcut, &QShortcut::activated, this, [this, command, index] { run_(command, index); });
    // Ctrl+Shift+/ arrives as Ctrl+? on layouts where "/" needs no Shift and
    // as Ctrl+Shift+? under X11 where "?" is Shift+/; the forms then match
    // together, so an ambiguous match runs the command too.
    if (command == Command::toggleShortcutsSheet) {
      connect(shortcut, &QShortcut::activatedAmbiguously, this, [this, command] { run_(command, -1); });
      for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Question),
                                       QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Question)}) {
        auto* alternate = new QShortcut(keys, window_);
        alternate->setContext(Qt::WindowShortcut);
        connect(alternate, &QShortcut::activated, this, [this, command] { run_(command, -1); });
        connect(alternate, &QShortcut::activatedAmbiguously, this, [this, command] { run_(command, -1); });
        // Alternates are kept for deletion at the next rebuild but stay out of entries_, which
        // holds one entry for this command.
        shortcuts_.append(alternate);
      }
    }
    shortcuts_.append(shortcut);
  }
}

}  // namespace korvantis
