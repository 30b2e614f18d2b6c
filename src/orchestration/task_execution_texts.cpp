/*
 * Builds the texts around an agent run: the prompt that goes in, the context added to it, the
 * preview and tail shown of a reply, and the words used when a run fails or is stopped. The
 * functions keep no state and work from their arguments alone, so they need no order of calls. One
 * result feeds another in the prompt path: preparePromptText returns the sent text with the place
 * of a cut, and promptCutNotice words that place for the user. Limits count graphemes while
 * QString sizes and positions count UTF-16 units, so the two must not be mixed.
 */
#include "task_execution_texts.h"

#include "artifacts/text_lines.h"
#include "base/regex.h"
#include "base/text.h"

#include <QLocale>
#include <QTextBoundaryFinder>

namespace korvantis {

QString stoppedByUserText(AppLanguage language) {
  return bilingual(language, QStringLiteral("Stopped by user."),
                   QStringLiteral("Остановлено пользователем."));
}

// Returns just the part to append, so the streamed text itself stays as it was. After "done\n"
// that is one line feed and the sentence; after an open block "```\nx" it is a line feed, the
// closing fence, two line feeds and the sentence.
QString stoppedReplyEnding(QStringView streamed, const QString& sentence) {
  bool insideCode = false;
  forEachLine(streamed, LineBreaks::lineFeed, [&insideCode](QStringView line, qsizetype) {
    // Opening and closing fences are not told apart: an odd number of fence lines means that the
    // last block is still open.
    if (isFenceLine(line)) insideCode = !insideCode;
  });
  // The count stops at two, which keeps the repeat count 2 - lineFeeds below from going negative
  // however many blank lines end the text.
  qsizetype lineFeeds = 0;
  while (lineFeeds < 2 && lineFeeds < streamed.size() && streamed.at(streamed.size() - 1 - lineFeeds) == u'\n')
    ++lineFeeds;
  QString ending;
  if (insideCode) {
    if (lineFeeds == 0) ending += QLatin1Char('\n');
    ending += QStringLiteral("```");
    // The text now ends in the fence, so the line feeds counted before it no longer help and both
    // must be written again.
    lineFeeds = 0;
  }
  return ending + QString(2 - lineFeeds, QLatin1Char('\n')) + sentence;
}

QString agentDisabledText(AppLanguage language) {
  return bilingual(language, QStringLiteral("Agent is disabled."), QStringLiteral("Агент выключен."));
}

QString agentSwitchedOffNotice(const QString& agentName, AppLanguage language) {
  return agentName + QLatin1Char(' ') +
         bilingual(language, QStringLiteral("is disabled (OFF)."), QStringLiteral("выключен (OFF)."));
}

// A stop by the user gets -2 and the other errors get -1, so the code alone tells a wanted end
// from a failure. A failed start leaves the switch for the shared return below it.
CliFailure cliFailure(ProcessRunnerError error, const QString& agentName, AppLanguage language) {
  switch (error) {
    case ProcessRunnerError::commandTimedOut:
      return {bilingual(language,
                        QStringLiteral("Command timed out. Clarify the task or break it into "
                                       "smaller parts."),
                        QStringLiteral("Команда превысила лимит ожидания. Уточни задачу или "
                                       "разбей её на части.")),
              -1};
    case ProcessRunnerError::commandCancelled:
      return {stoppedByUserText(language), -2};
    case ProcessRunnerError::commandArgumentTooLong:
      return {argumentTooLongMessage(language), -1};
    case ProcessRunnerError::commandFailedToStart:
      break;
  }
  return {bilingual(language,
                    QStringLiteral("Failed to launch ") + agentName +
                        QStringLiteral(". Check CLI installation and authorization."),
                    QStringLiteral("Не удалось запустить ") + agentName +
                        QStringLiteral(". Проверь установку CLI и авторизацию.")),
          -1};
}

QString simulatorCodeBlock(const QString& source, AppLanguage language) {
  return bilingual(language,
                   QStringLiteral("Current SwiftUI code running on simulator:\n```swift\n") + source +
                       QStringLiteral("\n```\nIf user asks for changes — use ```swiftpatch with "
                                      "<!--FIND-->...<!--REPLACE-->...<!--END--> blocks. Do NOT "
                                      "rewrite the full code!"),
                   QStringLiteral("Текущий SwiftUI код запущен на симуляторе:\n```swift\n") +
                       source +
                       QStringLiteral("\n```\nЕсли пользователь просит изменения — используй "
                                      "```swiftpatch с блоками "
                                      "<!--FIND-->...<!--REPLACE-->...<!--END-->. НЕ переписывай "
                                      "весь код!"));
}

// Absent means that there is nothing to add. A present but empty source still yields the block,
// because the optional is tested and not its text.
std::optional<QString> cliHistoryPart(const QString& context,
                                      const std::optional<QString>& simulatorSource,
                                      AppLanguage language) {
  QString history = context;
  if (simulatorSource) {
    const QString block = simulatorCodeBlock(*simulatorSource, language);
    history = history.isEmpty() ? block : history + QStringLiteral("\n\n") + block;
  }
  if (history.isEmpty()) return std::nullopt;
  return history;
}

// Joining a list puts the blank line between two sections and leaves none at the ends when one
// section is missing.
std::optional<QString> cliMemoryPart(const QString& projectSection, const QString& toolsSection) {
  QStringList parts;
  if (!projectSection.isEmpty()) parts << projectSection;
  if (!toolsSection.isEmpty()) parts << toolsSection;
  if (parts.isEmpty()) return std::nullopt;
  return parts.join(QStringLiteral("\n\n"));
}

QString progressPreview(const QString& messageText) {
  constexpr int kKeep = 240;
  // Leading white space goes first; the scan stops at the first other
  // character.
  qsizetype start = 0;
  while (start < messageText.size() && messageText.at(start).isSpace()) ++start;
  // A text of nothing but white space, or an empty one, gives an empty preview without "...".
  if (start == messageText.size()) return QString();
  // Where the text ends once trailing white space is trimmed; read from the
  // end, so only that white space is visited.
  qsizetype end = messageText.size();
  while (end > start && messageText.at(end - 1).isSpace()) --end;

  // A window that surely holds the first kKeep + 1 characters when the text
  // is longer: grow it until it does or covers the text.
  qsizetype window = 4 * (kKeep + 1);
  // The first window is 4 * 241 = 964 UTF-16 units. Long clusters such as joined emoji may fill it
  // with fewer than 241 characters; then the window doubles, so the loop ends at the latest when
  // it covers the text.
  while (true) {
    const bool whole = start + window >= end;
    QString piece = messageText.mid(start, whole ? end - start : window);
    // One character replaces one character, so the length of the piece and the positions in it
    // stay valid.
    piece.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, piece);
    qsizetype cut = -1;
    int count = 0;
    qsizetype pos = 0;
    while (count < kKeep + 1) {
      pos = finder.toNextBoundary();
      if (pos < 0) break;
      ++count;
      // The position after the 240th character is kept while the loop looks for one more: 241
      // letters give 240 and "...", whereas exactly 240 come back whole.
      if (count == kKeep) cut = pos;
    }
    // A boundary before the window's end is a boundary of the whole text, so
    // once a (kKeep+1)th character has begun, the first kKeep are final.
    if (count > kKeep) return piece.left(cut) + QStringLiteral("...");
    if (whole) return piece;
    window *= 2;
  }
}

QString toolResultText(const QString& tool, bool success, const QString& output) {
  return (success ? QStringLiteral("✅ ") : QStringLiteral("❌ ")) + tool + QStringLiteral(": ") +
         firstGraphemes(output, success ? 500 : 300);
}

// The position counts from 0 and the label from 1, so position 0 is headed "Вариант 1".
QString judgeVariantText(int position, const QString& name, const QString& reply, int limit) {
  const QString body = truncateGraphemes(reply, limit, QStringLiteral("\n...[truncated]"));
  return QStringLiteral("Вариант ") + QString::number(position + 1) + QStringLiteral(" (") + name +
         QStringLiteral("):\n") + body;
}

// The outcome's text comes back with its outer white space, while the streamed fallback is
// trimmed. If both are blank the result is empty.
QString finalReplyText(const QString& outcomeText, const QString& streamedText) {
  // Looked at in place: a copy of a long reply only to see it is not blank
  // would cost as much as the reply.
  if (!QStringView(outcomeText).trimmed().isEmpty()) return outcomeText;
  return trimmedWhitespace(streamedText);
}

QString liveOutputTail(const QString& text) {
  // The last characters read from the end only (a text of fewer is given
  // whole): counting a long reply's characters would read all of it.
  return lastGraphemes(text, kLiveOutputCharacterLimit);
}

// NUL characters go first, so one inside an escape sequence cannot keep the pattern below from
// matching it. The limit is applied last and thus counts what is left after both removals.
PromptText preparePromptText(const QString& taskText) {
  QString prompt = taskText;
  prompt.remove(QChar(u'\0'));
  const QRegularExpression ansi = makeRegex(QStringLiteral("\\x1B\\[[0-9;]*[a-zA-Z]"));
  if (ansi.isValid()) prompt.remove(ansi);
  PromptText out;
  out.text = truncateGraphemes(prompt, kPromptCharacterLimit);
  // Equal sizes show that nothing was cut, which spares short prompts the counting of the whole
  // text.
  if (out.text.size() == prompt.size()) return out;
  PromptCut cut;
  cut.totalCharacters = graphemeCount(prompt);
  const qsizetype at = out.text.size();
  const qsizetype lineStart = out.text.lastIndexOf(QLatin1Char('\n')) + 1;
  cut.line = out.text.count(QLatin1Char('\n')) + 1;
  const QString sentOfLine = out.text.mid(lineStart, at - lineStart);
  cut.charactersOfLine = graphemeCount(sentOfLine);
  // The last words sent, from the start of a word when the window of 40
  // characters begins inside one.
  const QString line = sentOfLine.simplified();
  QString words = lastGraphemes(line, 40);
  if (words.size() < line.size() && !line.at(line.size() - words.size() - 1).isSpace()) {
    // The partial word is dropped up to the first blank. A window inside one long word has no
    // blank and stays whole, so the user still gets something to search for.
    const qsizetype space = words.indexOf(QLatin1Char(' '));
    if (space > 0 && space < words.size() - 1) words = words.mid(space + 1);
  }
  cut.lastWords = words;
  out.cut = cut;
  return out;
}

// Does the full preparation, place of the cut included, and hands on the text alone.
QString cleanPromptText(const QString& taskText) { return preparePromptText(taskText).text; }

QString promptCutNotice(const PromptCut& cut, AppLanguage language) {
  // Numbers follow the language of the sentence and not the system's: 50000 reads "50,000" in
  // English.
  const QLocale locale(language == AppLanguage::en ? QLocale::English : QLocale::Russian);
  const QString sent = locale.toString(kPromptCharacterLimit);
  const QString total = locale.toString(cut.totalCharacters);
  const QString head =
      bilingual(language, QStringLiteral("The task is too long for the agents: they get its first %1 characters of %2."),
                QStringLiteral("Задача слишком длинная для агентов: они получают первые %1 символов из %2."))
          .arg(sent, total);
  if (cut.charactersOfLine == 0)
    return head + QLatin1Char(' ') +
           bilingual(language, QStringLiteral("It is cut after line %1."), QStringLiteral("Она обрезана после строки %1."))
               .arg(locale.toString(cut.line - 1));
  // The three values go into one arg call, so a "%1" inside the user's own last words is not taken
  // for a placeholder.
  return head + QLatin1Char(' ') +
         bilingual(language, QStringLiteral("It is cut in line %1 after character %2 of that line (“…%3”)."),
                   QStringLiteral("Она обрезана в строке %1 после её %2-го символа («…%3»)."))
             .arg(locale.toString(cut.line), locale.toString(cut.charactersOfLine), cut.lastWords);
}

}  // namespace korvantis
