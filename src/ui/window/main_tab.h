#pragma once
// The tabs of the main window, in their fixed order.
#include "model/app_language.h"

#include <QList>
#include <QString>
#include <optional>

namespace korvantis {

enum class ContentViewMainTab { output, chat, files, preview, history, terminal, git };

// Every tab, in tab order.
const QList<ContentViewMainTab>& allMainTabs();
// The first five are the tab bar's buttons, the rest its overflow menu.
bool isPrimaryMainTab(ContentViewMainTab tab);
QString mainTabRawValue(ContentViewMainTab tab);
// Exactly one of the seven raw values; anything else is absent.
std::optional<ContentViewMainTab> mainTabFromRawValue(const QString& text);
QString mainTabTitle(ContentViewMainTab tab, AppLanguage language);
// The tab's symbol name in the icon table.
QString mainTabSymbol(ContentViewMainTab tab);

}  // namespace korvantis
