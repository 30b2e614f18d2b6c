#pragma once
// The decisions of the composer that need no screen: which keys send, which
// edits lose local paths, how tall the composer may be, how a pasted image
// becomes a file, the attachment chips' icons, the task templates and the
// dispatch mode the pills show.
#include "model/app_language.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <Qt>
#include <optional>

namespace korvantis {

// Return or the keypad's Enter without Shift, Control, Alt or Meta sends;
// every other key (and those with a modifier) edits as usual.
bool isSubmitKey(int key, Qt::KeyboardModifiers modifiers);

// Removes every token that names a local temporary or home path
// ("/Users/…", "tmp/…", "/var/folders/…", "/private/var/…") up to the next
// whitespace, also inside longer words.
QString redactLocalPaths(const QString& text);
// A removed token lies between two white-space characters (as the pattern's
// "\s" has them), so an edit can make or change one only in the runs of
// other characters that it touches: the run that holds `text[from - 1]`
// through the one that holds `text[to]`. redactLocalPaths of the rest of a
// text that had none finds none. Returns that stretch [from, to) of `text`
// with it redacted, when that removed anything.
struct RedactedStretch {
  qsizetype from = 0, to = 0;
  QString cleaned;
};
std::optional<RedactedStretch> redactLocalPathsAround(const QString& text, qsizetype from, qsizetype to);
// Whether the pattern's "\s" matches the character.
bool isPathBreak(QChar c);

// The text a plain-text field gives back once it holds `text`: its line
// breaks ("\r\n", "\r", U+2028, U+2029) as "\n" and its no-break spaces as
// blanks.
QString fieldPlainText(QString text);

// The composer's height at launch from the stored value (0 when none):
// 160 without a usable value, else at least 140 and at most `limit`
// (the drag limit of the current screen).
double composerInitialHeight(double stored, double limit);
// The height while dragging: the start height minus the upward translation,
// kept within 140 and `limit` (140 wins when the limit is smaller).
double composerDragHeight(double startHeight, double translationY, double limit);
// 0.6 × the visible screen height, 500 without a screen.
double composerHeightLimit(std::optional<double> visibleScreenHeight);

inline constexpr double kComposerDefaultHeight = 160;
inline constexpr double kComposerMinimumHeight = 140;

// Writes pasted image bytes into `folder` (the private temporary folder by
// default) as a PNG file with an unguessable name, created exclusively with
// mode 0600. TIFF and other decodable data are converted to PNG first.
// Returns the file's path, or nothing when the bytes are no image or the
// file cannot be written.
std::optional<QString> writePastedImage(const QByteArray& bytes, const QString& folder = QString());

// The file-type symbol of an attachment chip and its colour, by the lower-cased
// last extension of the file name.
QString attachmentIconName(const QString& fileName);
QColor attachmentIconColor(const QString& fileName);

// One entry of the task-templates menu.
struct TaskTemplate {
  QString groupEn, groupRu;
  QString titleEn, titleRu;
  QString textEn, textRu;
  QString title(AppLanguage language) const { return bilingual(language, titleEn, titleRu); }
  QString text(AppLanguage language) const { return bilingual(language, textEn, textRu); }
  QString group(AppLanguage language) const { return bilingual(language, groupEn, groupRu); }
};
// The eight templates in menu order (Code, Project, Design).
const QList<TaskTemplate>& taskTemplates();

// The dispatch mode the mode pill names: Flow before Team before Auto.
enum class ComposerMode { autoMode, team, flow };
ComposerMode composerMode(bool teamFlowMode, bool orchestratedMode);
QString composerModeTitle(ComposerMode mode, AppLanguage language);

// The warning raised when Team mode is chosen with fewer than two enabled
// local agents.
QString teamModeWarningText(int enabledCount, AppLanguage language);

}  // namespace korvantis
