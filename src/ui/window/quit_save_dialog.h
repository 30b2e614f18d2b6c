#pragma once
// The question the quit asks when its save could not put everything on the
// disk (or put the session the user was in elsewhere): what went where and
// what would be lost, with "Try again" (after freeing some space) and
// "Quit". Plain text throughout: the sessions' titles come from the chat.
#include "orchestration/quit_save_report.h"

class QMessageBox;
class QWidget;

namespace korvantis {

QMessageBox* makeQuitSaveDialog(const QuitSaveReport& report, AppLanguage language, QWidget* parent = nullptr);
// Whether the user asked to try again (also when the dialog was closed or
// escaped: nothing is dropped without the quit button).
bool quitSaveDialogSaysTryAgain(const QMessageBox* dialog);

}  // namespace korvantis
