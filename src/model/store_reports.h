#pragma once
// What the stores tell the user, on one road to the window: a save that
// failed (and one that went through again), and a damaged file set aside.
// Stores report from any thread; the view model of the window takes the
// reports on its own thread and tells them in the chat. A file set aside
// before anyone listens (a store loaded at start, the settings file) waits
// until the window's view model takes it.
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

namespace korvantis {

// The stores whose saves are told.
enum class StoreKind {
  cliAgents,         // local_agents.json
  apiAgents,         // api_agents.json
  prompts,           // agent_prompts.json
  persistentAgents,  // persistent_agents.json
  agentMemory,       // agent_memory_<id>.json
  history,           // the archived sessions' deletions
  settings,          // the settings file
};

// The outcome of one save: the reason when it failed, empty when it went through.
struct SaveOutcome {
  QString error;
  bool ok() const { return error.isEmpty(); }
  static SaveOutcome failed(QString why);
};

// A store's file that did not read whole and was set aside.
struct SetAsideFile {
  QString path;    // the store's file
  QString keptAs;  // where the file as it was is kept (empty: it could not be kept aside)
  // The entries that were read and kept; -1 when nothing of the file was used.
  int entriesKept = -1;
};

class StoreReports : public QObject {
  Q_OBJECT
 public:
  static StoreReports& shared();

  // From any thread. `subject` names what the save was of, where the store
  // has more than one file (an agent's id for a memory).
  void saveFinished(StoreKind kind, const SaveOutcome& outcome, const QString& subject = QString());
  void fileSetAside(const SetAsideFile& file);

  // The files set aside while nobody listened, oldest first; taken once.
  QList<SetAsideFile> takeWaiting();

 Q_SIGNALS:
  void saveOutcome(korvantis::StoreKind kind, const QString& error, const QString& subject);
  void setAside(const korvantis::SetAsideFile& file);

 private:
  StoreReports() = default;
  QMutex lock_;
  QList<SetAsideFile> waiting_;
};

}  // namespace korvantis

Q_DECLARE_METATYPE(korvantis::StoreKind)
Q_DECLARE_METATYPE(korvantis::SetAsideFile)
