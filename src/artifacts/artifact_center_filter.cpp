/*
 * Answers lookups about the artifact centre's filters from one constant table of names, texts and
 * symbols. A filter reaches its row by its enum value as an index; only the way back from a raw
 * name searches the rows. Nothing is written after initialisation.
 */
#include "artifact_center_filter.h"

namespace korvantis {

namespace {

struct Row {
  ArtifactCenterFilter filter;
  const char* raw;
  const char* russian;
  const char* english;
  const char* emptyRussian;
  const char* emptyEnglish;
  const char* symbol;
};

// Rows must stand in the enum's order, since row() indexes by value without a check: diff is 2, so
// it is the third row.
const Row kRows[] = {
    {ArtifactCenterFilter::all, "all", "Все", "All", "Нет артефактов", "No artifacts", "tray.full"},
    {ArtifactCenterFilter::pinned, "pinned", "Пины", "Pinned", "Нет закреплённых", "Nothing pinned",
     "pin"},
    {ArtifactCenterFilter::diff, "diff", "Diff", "Diff", "Нет диффов", "No diffs", "square.and.pencil"},
    {ArtifactCenterFilter::command, "command", "Команды", "Commands", "Нет команд", "No commands",
     "terminal"},
    {ArtifactCenterFilter::file, "file", "Файлы", "Files", "Нет файлов", "No files", "doc.text"},
    {ArtifactCenterFilter::log, "log", "Логи", "Logs", "Нет логов", "No logs",
     "exclamationmark.triangle"},
    {ArtifactCenterFilter::note, "note", "Заметки", "Notes", "Нет заметок", "No notes", "note.text"},
};

const Row& row(ArtifactCenterFilter filter) { return kRows[int(filter)]; }

// Every language but en gets the Russian text; the Cyrillic literals need UTF-8 decoding.
QString pick(AppLanguage lang, const char* russian, const char* english) {
  return QString::fromUtf8(lang == AppLanguage::en ? english : russian);
}

}  // namespace

QList<ArtifactCenterFilter> allArtifactCenterFilters() {
  QList<ArtifactCenterFilter> out;
  for (const Row& r : kRows) out << r.filter;
  return out;
}

QString artifactCenterFilterRawValue(ArtifactCenterFilter filter) {
  return QString::fromLatin1(row(filter).raw);
}

// The match is exact and case-sensitive: "diff" is found, while "Diff" or an empty text gives
// nullopt.
std::optional<ArtifactCenterFilter> artifactCenterFilterFromRawValue(const QString& text) {
  for (const Row& r : kRows)
    if (text == QLatin1String(r.raw)) return r.filter;
  return std::nullopt;
}

QString artifactCenterFilterTitle(ArtifactCenterFilter filter, AppLanguage lang) {
  return pick(lang, row(filter).russian, row(filter).english);
}

QString artifactCenterFilterEmptyTitle(ArtifactCenterFilter filter, AppLanguage lang) {
  return pick(lang, row(filter).emptyRussian, row(filter).emptyEnglish);
}

QString artifactCenterFilterEmptySymbol(ArtifactCenterFilter filter) {
  return QString::fromLatin1(row(filter).symbol);
}

// The filters all and pinned span kinds, so they have none. The rest go through their raw name,
// which must therefore stay spelled like the kind's.
std::optional<ArtifactKind> artifactCenterFilterKind(ArtifactCenterFilter filter) {
  if (filter == ArtifactCenterFilter::all || filter == ArtifactCenterFilter::pinned) return std::nullopt;
  return artifactKindFromRawValue(artifactCenterFilterRawValue(filter));
}

}  // namespace korvantis
