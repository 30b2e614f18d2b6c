#pragma once
// The program's look: the dark appearance, its fonts and its icon theme.
class QApplication;

namespace korvantis {

void applyDarkAppearance(QApplication& app);

}  // namespace korvantis
