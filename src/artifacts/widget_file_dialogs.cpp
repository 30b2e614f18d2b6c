/*
 * Shows modal Qt dialogs that hold the caller in exec() until the user answers, then hands back a
 * plain value: a path, a yes or no, or nothing. Each call builds its dialog afresh on parent_, so
 * no choice carries over between calls.
 */
#include "widget_file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace korvantis {

WidgetFileDialogs& WidgetFileDialogs::shared() {
  static WidgetFileDialogs dialogs;
  return dialogs;
}

QString WidgetFileDialogs::saveFileName(const QString& title, const QString& proposedName,
                                        const QString& filter) {
  QFileDialog dialog(parent_, title, QDir::homePath());
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.selectFile(proposedName);
  if (!filter.isEmpty()) dialog.setNameFilter(filter);
  if (dialog.exec() != QDialog::Accepted) return QString();
  const QStringList chosen = dialog.selectedFiles();
  return chosen.isEmpty() ? QString() : chosen.constFirst();
}

bool WidgetFileDialogs::confirm(const QString& title, const QString& text, const QString& confirmLabel) {
  QMessageBox box(parent_);
  box.setWindowTitle(title);
  box.setIcon(QMessageBox::Question);
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  QString label = confirmLabel;
  // A single & in a button label marks a keyboard shortcut, so "A&B" becomes "A&&B" to show as
  // written.
  label.replace(QLatin1Char('&'), QLatin1String("&&"));
  QPushButton* yes = box.addButton(label, QMessageBox::AcceptRole);
  box.addButton(QMessageBox::Cancel);
  box.setDefaultButton(yes);
  box.exec();
  // Closing the box or pressing Escape counts as Cancel, so it gives false.
  return box.clickedButton() == yes;
}

void WidgetFileDialogs::alert(const QString& title, const QString& text) {
  QMessageBox box(parent_);
  box.setIcon(QMessageBox::Warning);
  box.setTextFormat(Qt::PlainText);
  box.setText(title);
  box.setInformativeText(text);
  box.exec();
}

}  // namespace korvantis
