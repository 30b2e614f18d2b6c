/*
 * Builds the message box for a save report and reads the answer back from the clicked button's
 * object name, so the name "quit" must stay the same in both functions.
 */
#include "quit_save_dialog.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace korvantis {

QMessageBox* makeQuitSaveDialog(const QuitSaveReport& report, AppLanguage language, QWidget* parent) {
  auto* dialog = new QMessageBox(parent);
  dialog->setWindowTitle(QStringLiteral("Korvantis"));
  dialog->setIcon(report.lossless() ? QMessageBox::Information : QMessageBox::Warning);
  dialog->setTextFormat(Qt::PlainText);
  dialog->setText(report.heading(language));
  dialog->setInformativeText(report.details(language));
  // The box guesses the format of its second text; the titles in it are the
  // user's own words, shown as written.
  if (auto* details = dialog->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
    details->setTextFormat(Qt::PlainText);
    details->setText(report.details(language));
  } else {
    // Without that label the details join the main text, which is already plain, and the
    // informative text is emptied so that they do not show twice.
    dialog->setInformativeText(QString());
    dialog->setText(report.heading(language) + QStringLiteral("\n\n") + report.details(language));
  }
  if (auto* heading = dialog->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
  }
  QPushButton* again = dialog->addButton(QuitSaveReport::retryLabel(language), QMessageBox::AcceptRole);
  again->setObjectName(QStringLiteral("tryAgain"));
  QPushButton* quit = dialog->addButton(report.quitLabel(language), QMessageBox::DestructiveRole);
  quit->setObjectName(QStringLiteral("quit"));
  dialog->setDefaultButton(again);
  // Escape or closing the box then counts as trying again, so neither can quit by accident.
  dialog->setEscapeButton(again);
  return dialog;
}

bool quitSaveDialogSaysTryAgain(const QMessageBox* dialog) {
  const QAbstractButton* clicked = dialog->clickedButton();
  // A null button, when nothing was clicked, also means try again.
  return !clicked || clicked->objectName() != QLatin1String("quit");
}

}  // namespace korvantis
