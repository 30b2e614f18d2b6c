#pragma once
// The save panel, confirmation and alert of the diff card and the reply
// export, as modal Qt dialogs.
#include "file_dialogs.h"

#include <QPointer>
#include <QWidget>

namespace korvantis {

class WidgetFileDialogs : public FileDialogs {
 public:
  explicit WidgetFileDialogs(QWidget* parent = nullptr) : parent_(parent) {}
  QString saveFileName(const QString& title, const QString& proposedName, const QString& filter) override;
  bool confirm(const QString& title, const QString& text, const QString& confirmLabel) override;
  void alert(const QString& title, const QString& text) override;

  // One instance for callers without a window of their own.
  static WidgetFileDialogs& shared();

 private:
  QPointer<QWidget> parent_;
};

}  // namespace korvantis
