#pragma once
// What the quit's save could put on the disk, and where, when the disk
// refused some of it; and the texts that tell the user before the window
// goes, in the interface language.
#include "model/app_language.h"

#include <QString>
#include <QStringList>

namespace korvantis {

struct QuitSaveReport {
  // Where the session the user was in went.
  enum class Working {
    saved,          // into the session file, as always
    nothingToKeep,  // it holds nothing of the user's (no message, task or draft)
    keptInHistory,  // written as an archived session instead (see keptInHistoryAs)
    changesLost,    // not written: the session file keeps an earlier copy of it
    lost,           // not written anywhere
  };
  Working working = Working::saved;
  QString keptInHistoryAs;  // its title in History
  // Sessions left whose archive could not be written: the session file
  // keeps the (first) one, which opens at the next start.
  QStringList keptAsSaved;
  // Archived sessions (listed in History) written nowhere.
  QStringList archivesLost;
  // Archived sessions whose latest change (the artifacts of a task, say)
  // could not be written; their earlier copy is on the disk.
  QStringList archiveChangesLost;
  // The disk's words for the first refusal.
  QString reason;

  // Everything is where it belongs: nothing to tell.
  bool complete() const;
  // Nothing of the user's is lost, though it may be elsewhere than usual.
  bool lossless() const;

  QString heading(AppLanguage language) const;
  // One paragraph per finding, then what the user can do.
  QString details(AppLanguage language) const;
  static QString retryLabel(AppLanguage language);
  // "Quit", or "Quit without saving" when something would be lost.
  QString quitLabel(AppLanguage language) const;
};

}  // namespace korvantis
