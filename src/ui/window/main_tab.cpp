/*
 * Keeps the names and symbol of each main tab in one table, which the functions here read. Going
 * from a tab to its data is a direct index by enum value; going from a raw value back to a tab is
 * a search.
 */
#include "main_tab.h"

namespace korvantis {

namespace {

struct TabInfo {
  ContentViewMainTab tab;
  const char* raw;
  const char* russian;
  const char* english;
  const char* symbol;
};

// Rows must stand in the order of the enum, because info() uses the enum value as the index: git
// is 6 and reads the seventh row.
const TabInfo kTabs[] = {
    {ContentViewMainTab::output, "output", "Вывод", "Output", "play.display"},
    {ContentViewMainTab::chat, "chat", "Чат", "Chat", "bubble.left.and.bubble.right"},
    {ContentViewMainTab::files, "files", "Артефакты", "Artifacts", "paperclip"},
    {ContentViewMainTab::preview, "preview", "Превью", "Preview", "rectangle.on.rectangle"},
    {ContentViewMainTab::history, "history", "История", "History", "clock.arrow.circlepath"},
    {ContentViewMainTab::terminal, "terminal", "Терминал", "Terminal", "terminal"},
    {ContentViewMainTab::git, "git", "Git", "Git", "arrow.triangle.branch"},
};

const TabInfo& info(ContentViewMainTab tab) { return kTabs[int(tab)]; }

}  // namespace

const QList<ContentViewMainTab>& allMainTabs() {
  static const QList<ContentViewMainTab> tabs = [] {
    QList<ContentViewMainTab> list;
    for (const TabInfo& t : kTabs) list.append(t.tab);
    return list;
  }();
  return tabs;
}

// history, with value 4, is the last primary tab; inserting a tab before it would push it out.
bool isPrimaryMainTab(ContentViewMainTab tab) { return int(tab) < 5; }

QString mainTabRawValue(ContentViewMainTab tab) { return QString::fromLatin1(info(tab).raw); }

std::optional<ContentViewMainTab> mainTabFromRawValue(const QString& text) {
  // The comparison is case-sensitive: "chat" is found, "Chat" is not.
  for (const TabInfo& t : kTabs)
    if (text == QLatin1String(t.raw)) return t.tab;
  return std::nullopt;
}

QString mainTabTitle(ContentViewMainTab tab, AppLanguage language) {
  return bilingual(language, QString::fromUtf8(info(tab).english), QString::fromUtf8(info(tab).russian));
}

QString mainTabSymbol(ContentViewMainTab tab) { return QString::fromLatin1(info(tab).symbol); }

}  // namespace korvantis
