/*
 * Reduces a conversation to what fits a model request, in two separate forms. buildContextText
 * makes one text: system messages are dropped, the latest ones go in through contextLine, older
 * ones shrink to the result of summarizeMessages, and the end of the text is kept when it is too
 * long. A summary made on the way is returned in newSummary for the caller. apiMessageHistory
 * instead gives role and content entries, with no summary. Both work from the newest message
 * backwards, so the oldest content is lost first.
 */
#include "conversation_context.h"

#include "base/text.h"

namespace korvantis {

namespace {

QString oneLine(const QString& text) {
  QString flat = text;
  flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return truncateGraphemes(trimmedWhitespace(flat), 120, QStringLiteral("..."));
}

}  // namespace

QString summarizeMessages(const QList<ChatMessage>& older, AppLanguage language) {
  // Pointers into the caller's list avoid copying the messages; they stay valid because the list
  // is not changed here.
  QList<const ChatMessage*> requests;
  QList<const ChatMessage*> responses;
  for (const ChatMessage& message : older) {
    if (message.role == MessageRole::user) requests << &message;
    if (message.role == MessageRole::assistant) responses << &message;
  }
  // Requests and responses are limited separately, each to its latest six: of nine requests the
  // first three are skipped. The total printed below still counts every message passed in.
  if (requests.size() > 6) requests = requests.mid(requests.size() - 6);
  if (responses.size() > 6) responses = responses.mid(responses.size() - 6);

  QStringList lines;
  lines << bilingual(language, QStringLiteral("Total messages in history: "),
                     QStringLiteral("Всего реплик в истории: ")) +
               QString::number(older.size()) + QLatin1Char('.');
  if (!requests.isEmpty()) {
    lines << bilingual(language, QStringLiteral("Main user requests:"),
                       QStringLiteral("Основные запросы пользователя:"));
    for (const ChatMessage* m : requests) lines << QStringLiteral("- ") + oneLine(m->text);
  }
  if (!responses.isEmpty()) {
    lines << bilingual(language, QStringLiteral("Key assistant responses:"),
                       QStringLiteral("Ключевые ответы ассистентов:"));
    for (const ChatMessage* m : responses)
      lines << QStringLiteral("- [") + m->author + QStringLiteral("] ") + oneLine(m->text);
  }
  return lines.join(QLatin1Char('\n'));
}

// A blank message gives no line at all, so the caller must skip it. Everyone but the user is
// labelled with the message's author.
std::optional<QString> contextLine(const ChatMessage& message, AppLanguage language) {
  const QString text = trimmedWhitespace(message.text);
  if (text.isEmpty()) return std::nullopt;
  const QString speaker = message.role == MessageRole::user
                              ? bilingual(language, QStringLiteral("User"),
                                          QStringLiteral("Пользователь"))
                              : message.author;
  return QStringLiteral("[") + speaker + QStringLiteral("]:\n") + text;
}

BuiltContext buildContextText(const QList<ChatMessage>& messages,
                              const std::optional<QString>& storedSummary, AppLanguage language) {
  QList<ChatMessage> dialog;
  for (const ChatMessage& message : messages)
    if (message.role != MessageRole::system) dialog << message;

  BuiltContext built;
  std::optional<QString> summary = storedSummary;
  // On overflow the summary is made anew from all messages before the window and replaces the
  // stored one, which is used only while the dialog still fits. With three messages too many, the
  // first three are summarised.
  if (dialog.size() > kMaxContextMessages) {
    built.newSummary = summarizeMessages(dialog.mid(0, dialog.size() - kMaxContextMessages),
                                         language);
    summary = built.newSummary;
  }

  QStringList sections;
  if (summary && !summary->isEmpty())
    sections << bilingual(language, QStringLiteral("Previous context summary:"),
                          QStringLiteral("Сводка предыдущего контекста:")) +
                    QLatin1Char('\n') + *summary;
  QStringList lines;
  const qsizetype first = std::max<qsizetype>(0, dialog.size() - kMaxContextMessages);
  // Walks from the newest message back so that it can stop at an oversized one; prepending
  // restores the order in time.
  for (qsizetype i = dialog.size() - 1; i >= first; --i) {
    const auto line = contextLine(dialog.at(i), language);
    if (!line) continue;
    // The check that follows compares UTF-16 sizes first because it is cheap: a grapheme takes at
    // least one unit, so a line within that size cannot exceed the limit. Only longer lines have
    // their graphemes counted.
    lines.prepend(*line);
    // A message longer than the text kept leaves nothing before it in that
    // text: the older messages, the heading and the summary would all be
    // cut, so a long reply is not joined and counted with them.
    if (line->size() > kMaxContextCharacters + 1 &&
        lastGraphemes(*line, kMaxContextCharacters + 1).size() < line->size()) {
      // The joined text holds this line and the newer ones after it. A newSummary made above is
      // still returned, although the text does not contain it.
      built.text = lastGraphemes(lines.join(QStringLiteral("\n\n")), kMaxContextCharacters);
      return built;
    }
  }
  if (!lines.isEmpty())
    sections << bilingual(language, QStringLiteral("Recent messages:"),
                          QStringLiteral("Последние реплики:")) +
                    QStringLiteral("\n\n") + lines.join(QStringLiteral("\n\n"));

  built.text = sections.join(QStringLiteral("\n\n"));
  // Cutting from the front sacrifices the summary before any recent message.
  if (graphemeCount(built.text) > kMaxContextCharacters)
    built.text = lastGraphemes(built.text, kMaxContextCharacters);
  return built;
}

QList<ApiHistoryEntry> apiMessageHistory(const QList<ChatMessage>& messages, int maxMessages,
                                         int maxCharacters) {
  QList<const ChatMessage*> kept;
  for (const ChatMessage& message : messages)
    if (message.role == MessageRole::user || message.role == MessageRole::assistant)
      kept << &message;
  // A negative limit behaves like zero and leaves no messages.
  if (kept.size() > maxMessages) kept = kept.mid(kept.size() - std::max(0, maxMessages));

  QList<ApiHistoryEntry> result;
  qint64 total = 0;
  for (qsizetype i = kept.size() - 1; i >= 0; --i) {
    const QString text = trimmedWhitespace(kept.at(i)->text);
    if (text.isEmpty()) continue;
    const int length = graphemeCount(text);
    // Stops instead of skipping, so the history has no gap. With a limit of 100 and lengths of 40,
    // 50, 30 and 5 from the newest back, the first two make 90, the 30 would make 120, and the 5
    // is not tried. If the newest message alone is too long, the history is empty.
    if (total + length > maxCharacters) break;
    total += length;
    ApiHistoryEntry entry;
    entry.insert(QStringLiteral("role"), kept.at(i)->role == MessageRole::user
                                             ? QStringLiteral("user")
                                             : QStringLiteral("assistant"));
    entry.insert(QStringLiteral("content"), text);
    result.prepend(entry);
  }
  // The limits can cut off a request and leave its reply in front; that leading assistant entry is
  // dropped.
  if (!result.isEmpty() && result.first().value(QStringLiteral("role")) == QLatin1String("assistant"))
    result.removeFirst();
  return result;
}

QString attachmentsContextBlock(const QList<AttachedFile>& files) {
  QStringList blocks;
  for (const AttachedFile& file : files) {
    // Files without text, such as images, are left out; an empty text file still gets its block.
    if (!file.content) continue;
    blocks << QStringLiteral("--- ") + file.name + QStringLiteral(" (") + file.formattedSize() +
                  QStringLiteral(") ---\n") + *file.content + QStringLiteral("\n---");
  }
  return blocks.join(QStringLiteral("\n\n"));
}

}  // namespace korvantis
