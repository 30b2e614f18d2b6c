/*
 * Rules and tables the composer consults while a task is being written, as free functions that
 * keep no state between calls beyond constants built on first use. Text passes through the path
 * redaction and line-break helpers, and heights pass through a limit that both the initial and the
 * dragged height are held to. Pasted image bytes are decoded, turned into PNG if needed and
 * written to a new private file whose path is returned. The chip icon and its colour come from one
 * shared table. The mode helpers reduce two flags to a single mode and then to its title.
 */
#include "composer_logic.h"

#include "base/log.h"
#include "base/paths.h"
#include "base/regex.h"
#include "view_palette.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace korvantis {

bool isSubmitKey(int key, Qt::KeyboardModifiers modifiers) {
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
  // Qt marks the keypad's Enter with KeypadModifier, so the modifiers are masked first; comparing
  // them unmasked would stop that key from sending.
  const Qt::KeyboardModifiers held =
      modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  return held == Qt::NoModifier;
}

// The match is replaced by nothing and the blanks around it stay: "open tmp/x.png now" becomes
// "open  now" with two blanks.
QString redactLocalPaths(const QString& text) {
  static const QRegularExpression pattern =
      makeRegex(QStringLiteral(R"(/?(?:var/folders|Users|tmp|private/var)/[^\s]+)"));
  // An invalid pattern leaves the text as it was.
  if (!pattern.isValid()) return text;
  QString result = text;
  result.replace(pattern, QString());
  return result;
}

bool isPathBreak(QChar c) {
  // PCRE2's "\s" with Unicode properties: the separators and the
  // horizontal and vertical spaces, of which U+180E is no separator.
  return c.isSpace() || c.unicode() == 0x180E;
}

// Widens the edited range to whole runs, then redacts just that stretch. In "see /tmp/a now" an
// edit at 8 grows to [4, 10), the stretch is "/tmp/a" and the result is {4, 10, ""}. The offsets
// refer to the text as passed in, so the caller has to apply them before changing it again.
std::optional<RedactedStretch> redactLocalPathsAround(const QString& text, qsizetype from, qsizetype to) {
  from = std::clamp<qsizetype>(from, 0, text.size());
  // The upper end is clamped against the already clamped `from`, so a reversed range becomes an
  // empty one instead of a negative length.
  to = std::clamp<qsizetype>(to, from, text.size());
  while (from > 0 && !isPathBreak(text.at(from - 1))) --from;
  while (to < text.size() && !isPathBreak(text.at(to))) ++to;
  const QString stretch = text.mid(from, to - from);
  QString cleaned = redactLocalPaths(stretch);
  // Redaction can only shorten the text, so an equal size means nothing was removed.
  if (cleaned.size() == stretch.size()) return std::nullopt;
  return RedactedStretch{from, to, std::move(cleaned)};
}

QString fieldPlainText(QString text) {
  // "\r\n" is one break; every other break character one each.
  if (text.contains(QLatin1Char('\r'))) text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // From here each character is replaced by exactly one other, so the length no longer changes:
  // "a\r\n\rb" has become "a\n\rb" and ends as "a\n\nb".
  for (QChar& c : text) {
    switch (c.unicode()) {
      case u'\r':
      case QChar::ParagraphSeparator:
      case QChar::LineSeparator:
      case 0xFDD0:  // a frame's beginning and end in a text document
      case 0xFDD1: c = QLatin1Char('\n'); break;
      case QChar::Nbsp: c = QLatin1Char(' '); break;
      default: break;
    }
  }
  return text;
}

// A visible height of 900 gives a limit of 540.
double composerHeightLimit(std::optional<double> visibleScreenHeight) {
  return visibleScreenHeight ? 0.6 * *visibleScreenHeight : 500.0;
}

double composerInitialHeight(double stored, double limit) {
  // Written as a negated comparison so that NaN also falls back to the default, along with zero
  // and negative values. The default is returned without regard to `limit`.
  if (!(stored > 0)) return kComposerDefaultHeight;
  // A height stored on a larger screen would push the chat out of sight.
  return std::max(kComposerMinimumHeight, std::min(stored, limit));
}

// An upward drag has a negative translation, so subtracting it makes the composer taller: 200 with
// -50 gives 250. The minimum is applied last and therefore wins over a smaller limit; std::clamp
// would be undefined with its bounds in that order.
double composerDragHeight(double startHeight, double translationY, double limit) {
  return std::max(kComposerMinimumHeight, std::min(startHeight - translationY, limit));
}

// Decoding, conversion and the folder check all come before the file is created, so a failure in
// any of them leaves no file behind.
std::optional<QString> writePastedImage(const QByteArray& bytes, const QString& folder) {
  QImage image;
  if (!image.loadFromData(bytes)) return std::nullopt;
  QByteArray png;
  // PNG stays byte for byte; anything else (TIFF above all) becomes PNG,
  // since attachments take no other still-image type.
  if (bytes.startsWith("\x89PNG\r\n\x1a\n")) {
    png = bytes;
  } else {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return std::nullopt;
  }
  const QString dir = folder.isEmpty() ? privateTempFolder() : folder;
  if (dir.isEmpty() || !ensurePrivateFolder(dir)) return std::nullopt;
  const QString name = QStringLiteral("paste_%1.png")
                           .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
  const QString path = dir + QLatin1Char('/') + name;
  const QByteArray native = QFile::encodeName(path);
  // O_EXCL makes the call fail if the name already exists, so no existing file is overwritten.
  // O_CLOEXEC keeps the descriptor from programs started while it is open.
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    logLine(QStringLiteral("[Composer] cannot write pasted image: %1")
                .arg(QString::fromLocal8Bit(std::strerror(errno))));
    return std::nullopt;
  }
  qint64 written = 0;
  // write() may take fewer bytes than offered, so the loop goes on from `written`; an interrupted
  // call is simply repeated.
  while (written < png.size()) {
    const ssize_t n = ::write(fd, png.constData() + written, size_t(png.size() - written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += n;
  }
  ::close(fd);
  // A partly written image is removed, so a returned path names a file that received every byte.
  if (written != png.size()) {
    QFile::remove(path);
    return std::nullopt;
  }
  return path;
}

namespace {

// "Archive.TAR.GZ" gives "gz"; a name without a dot or with a trailing one gives an empty string.
QString lowerExtension(const QString& fileName) {
  const int dot = fileName.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return QString();
  return fileName.mid(dot + 1).toLower();
}

// The colour is held as a function, so it is asked for at each lookup and not frozen when the
// table is built.
struct IconRule {
  QStringList extensions;
  const char* symbol;
  QColor (*colour)();
};

const QList<IconRule>& iconRules() {
  static const QList<IconRule> rules = {
      {{"swift"}, "swift", theme::orange},
      {{"html", "htm"}, "globe", theme::accent},
      {{"css"}, "paintbrush.fill", theme::accent},
      {{"js", "ts", "jsx", "tsx"}, "chevron.left.forwardslash.chevron.right", theme::green},
      {{"py"}, "chevron.left.forwardslash.chevron.right", theme::cyan},
      {{"json", "yaml", "yml", "toml"}, "doc.text.fill", theme::cyan},
      {{"md", "txt"}, "doc.plaintext.fill", theme::cyan},
      {{"png", "jpg", "jpeg", "gif", "svg", "webp"}, "photo.fill", theme::violet},
      {{"pdf"}, "doc.richtext.fill", theme::cyan},
      {{"zip", "tar", "gz"}, "archivebox.fill", theme::cyan},
  };
  return rules;
}

// The pointer refers to an element of the static, unchanging table and stays valid after the call.
// The first rule that lists the extension wins; null tells the callers to use their default icon
// or colour.
const IconRule* iconRule(const QString& fileName) {
  const QString ext = lowerExtension(fileName);
  for (const IconRule& rule : iconRules())
    if (!ext.isEmpty() && rule.extensions.contains(ext)) return &rule;
  return nullptr;
}

}  // namespace

QString attachmentIconName(const QString& fileName) {
  const IconRule* rule = iconRule(fileName);
  return rule ? QString::fromLatin1(rule->symbol) : QStringLiteral("doc.fill");
}

QColor attachmentIconColor(const QString& fileName) {
  const IconRule* rule = iconRule(fileName);
  return rule ? rule->colour() : theme::cyan();
}

const QList<TaskTemplate>& taskTemplates() {
  // The values follow the member order of TaskTemplate: group, title, text, each in English and
  // then Russian. Texts that end in a blank leave room for the user to finish the sentence.
  static const QList<TaskTemplate> templates = {
      {"Code", "Код", "Review code for bugs and fix", "Проверь код на ошибки и исправь",
       "Review code for bugs and fix", "Проверь код на ошибки и исправь"},
      {"Code", "Код", "Write unit tests for…", "Напиши unit-тесты для…", "Write unit tests for ",
       "Напиши unit-тесты для "},
      {"Code", "Код", "Explain what this code does", "Объясни что делает этот код",
       "Explain what this code does", "Объясни что делает этот код"},
      {"Code", "Код", "Refactor and improve", "Отрефактори и улучши", "Refactor and improve this code",
       "Отрефактори и улучши этот код"},
      {"Project", "Проект", "Create README for project", "Создай README для проекта",
       "Create README for project", "Создай README для проекта"},
      {"Project", "Проект", "Write API documentation", "Напиши документацию для API",
       "Write API documentation", "Напиши документацию для API"},
      {"Design", "Дизайн", "Create UI component from description", "Создай UI-компонент по описанию",
       "Create UI component: ", "Создай UI-компонент: "},
      {"Design", "Дизайн", "Improve UX of this screen", "Улучши UX этого экрана",
       "Improve UX of this screen: ", "Улучши UX этого экрана: "},
  };
  return templates;
}

ComposerMode composerMode(bool teamFlowMode, bool orchestratedMode) {
  // Flow is tested first, so it wins when both flags are set.
  if (teamFlowMode) return ComposerMode::flow;
  if (orchestratedMode) return ComposerMode::team;
  return ComposerMode::autoMode;
}

QString composerModeTitle(ComposerMode mode, AppLanguage language) {
  switch (mode) {
    case ComposerMode::flow: return QStringLiteral("Flow");
    case ComposerMode::team: return bilingual(language, QStringLiteral("Team"), QStringLiteral("Команда"));
    case ComposerMode::autoMode: break;
  }
  return bilingual(language, QStringLiteral("Auto"), QStringLiteral("Авто"));
}

// Formats the message only; the threshold of two is checked by the caller.
QString teamModeWarningText(int enabledCount, AppLanguage language) {
  return bilingual(language,
                   QStringLiteral("Team mode requires at least 2 enabled agents. Currently %1 enabled.")
                       .arg(enabledCount),
                   QStringLiteral("Для режима «Команда» нужно минимум 2 включённых агента. Сейчас включён %1.")
                       .arg(enabledCount));
}

}  // namespace korvantis
