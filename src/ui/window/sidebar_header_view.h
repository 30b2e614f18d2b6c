#pragma once
// The strip at the top of the sidebar: the application's icon, "Korvantis"
// with its subtitle, and the button that writes a diagnostics report (a
// spinner while one is being written).
#include "model/app_language.h"

#include <QWidget>

class QLabel;
class QProgressBar;

namespace korvantis {

class SymbolButton;

class SidebarHeaderView : public QWidget {
  Q_OBJECT
 public:
  explicit SidebarHeaderView(QWidget* parent = nullptr);
  void setState(AppLanguage language, bool isExportingDiagnostics);
  QString subtitle() const;
  SymbolButton* diagnosticsButton() const { return button_; }
  bool showsSpinner() const;

 Q_SIGNALS:
  void exportDiagnosticsRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* subtitle_;
  SymbolButton* button_;
  QProgressBar* spinner_;
};

}  // namespace korvantis
