#pragma once
// The modal questions that the diff card and the reply export ask: a save
// panel, a confirmation and an alert. The widgets implement them; tests put
// in scripted answers.
#include <QString>

namespace korvantis {

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // A save panel (folders may be created); the chosen path, or empty when it
  // was cancelled or gave no location. `filter` is a name filter such as
  // "PDF (*.pdf)", or empty for any file.
  virtual QString saveFileName(const QString& title, const QString& proposedName,
                               const QString& filter) = 0;
  // A question with a confirming and a cancelling button; true when confirmed.
  virtual bool confirm(const QString& title, const QString& text, const QString& confirmLabel) = 0;
  virtual void alert(const QString& title, const QString& text) = 0;
};

}  // namespace korvantis
