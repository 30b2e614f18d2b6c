/*
 * Builds the text sent to a command-line agent and turns what the agent printed into a reply,
 * through static functions that keep nothing between calls. buildPrompt puts fixed rules in the
 * chosen language ahead of the task and adds memory and history when there are any. commandLine
 * renders the executable and its arguments as one line for people to read. responseText prefers
 * standard output, falls back to standard error, and ends with a fixed sentence when both are
 * blank.
 */
#include "agent_command_service.h"

#include "artifacts/cli_output_cleaning.h"
#include "base/text.h"
#include "housekeeping/output_line_joining.h"

namespace korvantis {

namespace {

// In the patch examples "\\n" is the two characters backslash and "n": the
// example stays on one line of the rules.
const QString kLanguageRulesEnglish = QStringLiteral(
    "Reply in English only.\n"
    "Always show the full code in your response. Do not silently write files \u2014 output code "
    "directly in your reply.\n"
    "IMPORTANT: Wrap code in ```language ... ``` blocks. Instructions, explanations and "
    "descriptions MUST be written OUTSIDE code blocks \u2014 before or after the ``` block.\n"
    "WHEN MODIFYING HTML CODE: Do NOT rewrite the full HTML! Output ONLY a patch: "
    "```htmlpatch\\n<!--FIND-->\\n<old element>\\n<!--REPLACE-->\\n<new element>\\n<!--END-->\\n``` "
    "For NEW HTML from scratch \u2014 full code in ```html.\n");

// Says the same as the English rules, and buildPrompt sends only one of the two, so a changed rule
// has to be changed in both. The markers FIND, REPLACE and END and the fence names stay
// untranslated, which gives a patch the same form in either language.
const QString kLanguageRulesRussian = QStringLiteral(
    "Отвечай ТОЛЬКО на русском языке.\n"
    "Всегда показывай полный код в ответе. Не записывай файлы молча \u2014 выводи код прямо в "
    "текст ответа.\n"
    "ВАЖНО: Код оборачивай в блоки ```язык ... ```. Инструкции, пояснения и описание ВСЕГДА "
    "пиши ВНЕ блоков кода \u2014 до или после блока ```.\n"
    "КОГДА ИЗМЕНЯЕШЬ HTML-КОД: НЕ переписывай весь HTML! Выведи ТОЛЬКО патч: "
    "```htmlpatch\\n<!--FIND-->\\n<старый элемент>\\n<!--REPLACE-->\\n<новый элемент>\\n"
    "<!--END-->\\n``` Для НОВОГО HTML с нуля \u2014 полный код в ```html.\n");

// Here "\n" is a real line break even inside the patch example, so the model sees the swiftpatch
// block laid out over several lines, unlike the HTML one above.
const QString kCodeRulesEnglish = QStringLiteral(
    "WHEN WRITING SwiftUI CODE FROM SCRATCH:\n"
    "- Code MUST compile WITHOUT ERRORS. Check every brace.\n"
    "- ALL models and types \u2014 IN THIS SAME FILE.\n"
    "- ONLY standard frameworks (SwiftUI, Foundation, MapKit, Charts).\n"
    "- Do NOT use @main \u2014 entry point is added automatically.\n"
    "- Main view: struct ContentView: View.\n"
    "- MUST close ALL braces. Count of { MUST match }.\n"
    "- Do NOT use ambiguous shorthands like `.blue` \u2014 write `Color.blue`.\n"
    "- Wrap in ```swift ... ```.\n"
    "- Write SIMPLE, WORKING code. Fewer features but NO errors.\n"
    "WHEN MODIFYING EXISTING SwiftUI CODE: Do NOT rewrite the full code! Output ONLY a patch:\n"
    "```swiftpatch\n"
    "<!--FIND-->\n"
    "old code fragment\n"
    "<!--REPLACE-->\n"
    "new code fragment\n"
    "<!--END-->\n"
    "```\n"
    "Multiple FIND/REPLACE/END blocks allowed in one patch. For NEW code from scratch \u2014 full "
    "code in ```swift.\n");

const QString kCodeRulesRussian = QStringLiteral(
    "КОГДА ПИШЕШЬ SwiftUI КОД С НУЛЯ:\n"
    "- Код ДОЛЖЕН компилироваться БЕЗ ОШИБОК. Проверяй каждую скобку.\n"
    "- ВСЕ модели и типы \u2014 В ЭТОМ ЖЕ ФАЙЛЕ.\n"
    "- ТОЛЬКО стандартные фреймворки (SwiftUI, Foundation, MapKit, Charts).\n"
    "- НЕ используй @main \u2014 точка входа добавляется автоматически.\n"
    "- Главная вью \u2014 struct ContentView: View.\n"
    "- ОБЯЗАТЕЛЬНО закрой ВСЕ фигурные скобки. Количество { ДОЛЖНО совпадать с }.\n"
    "- НЕ используй сокращения типа `.blue` если тип неоднозначен \u2014 пиши `Color.blue`.\n"
    "- Оборачивай в ```swift ... ```.\n"
    "- Пиши ПРОСТОЙ и РАБОЧИЙ код. Лучше меньше функций, но без ошибок.\n"
    "КОГДА ИЗМЕНЯЕШЬ СУЩЕСТВУЮЩИЙ SwiftUI КОД: НЕ переписывай весь код! Выведи ТОЛЬКО патч:\n"
    "```swiftpatch\n"
    "<!--FIND-->\n"
    "старый фрагмент кода\n"
    "<!--REPLACE-->\n"
    "новый фрагмент кода\n"
    "<!--END-->\n"
    "```\n"
    "Можно несколько блоков FIND/REPLACE/END в одном патче. Для НОВОГО кода с нуля \u2014 "
    "полный код в ```swift.\n");

// White space is meant in the Unicode sense, so a no-break space or a tab in a path asks for
// quotes just as a plain space does.
bool needsQuoting(const QString& element) {
  for (QChar c : element)
    if (c.isSpace() || c == QLatin1Char('"') || c == QLatin1Char('\'')) return true;
  return false;
}

}  // namespace

QString AgentCommandService::buildPrompt(const QString& task, const std::optional<QString>& history,
                                         const std::optional<QString>& memory,
                                         AppLanguage language) {
  const bool russian = language == AppLanguage::ru;
  const QString trimmedTask = trimmedWhitespace(task);
  // An absent history and one of nothing but white space both end as an empty string here, so the
  // tests below need only isEmpty. Memory is treated alike.
  const QString trimmedHistory = trimmedWhitespace(history.value_or(QString()));
  const QString trimmedMemory = trimmedWhitespace(memory.value_or(QString()));
  // Each rule text already ends in a line break. The one added here makes a blank line between the
  // rules and whatever follows.
  const QString rules = (russian ? kLanguageRulesRussian : kLanguageRulesEnglish) +
                        (russian ? kCodeRulesRussian : kCodeRulesEnglish) + QLatin1Char('\n');
  if (trimmedHistory.isEmpty() && trimmedMemory.isEmpty()) return rules + trimmedTask;

  // The Russian literals are narrow strings outside ASCII, hence the explicit decoding as UTF-8.
  auto pick = [russian](const char* english, const char* russianText) {
    return QString::fromUtf8(russian ? russianText : english);
  };
  QStringList sections;
  // The rules and the context sentence form a single section, because the rules bring their own
  // blank line and join would add another. With memory "M", no history and task "T", the English
  // prompt is the rules, the context sentence, "Project memory:\nM" and "User message:\nT", with a
  // blank line between each.
  sections << rules + pick("Continue the conversation using the context below.",
                           "Продолжай диалог с учетом контекста ниже.");
  if (!trimmedMemory.isEmpty())
    sections << pick("Project memory:\n", "Долгосрочная память проекта:\n") + trimmedMemory;
  if (!trimmedHistory.isEmpty())
    sections << pick("History:\n", "История:\n") + trimmedHistory;
  // Added without a test, and last, so the request follows all the context it refers to.
  sections << pick("User message:\n", "Новое сообщение пользователя:\n") + trimmedTask;
  return sections.join(QStringLiteral("\n\n"));
}

QString AgentCommandService::commandLine(const QString& executable, const QStringList& arguments) {
  QStringList parts;
  parts.reserve(arguments.size() + 1);
  for (const QString& element : QStringList{executable} + arguments) {
    // An element without white space or quotes is shown bare, so a line such as git status stays
    // readable.
    if (!needsQuoting(element)) {
      parts << element;
      continue;
    }
    QString quoted = element;
    // A POSIX shell knows no escape inside single quotes. Each one is therefore written by closing
    // the quotes, adding a double-quoted single quote and opening them again: it's becomes
    // 'it'"'"'s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\"'\"'"));
    parts << QLatin1Char('\'') + quoted + QLatin1Char('\'');
  }
  return parts.join(QLatin1Char(' '));
}

QString AgentCommandService::responseText(const QString& stdoutText, const QString& stderrText,
                                          AppLanguage language, bool* joined) {
  // Cleared before anything else, so the standard error and empty-response paths leave it false
  // without touching it.
  if (joined) *joined = false;
  // The reply is the output as the chat saw it stream: cleaned of carriage
  // returns, escape sequences and console noise, never the raw bytes; of a
  // line drawn again and again, the drawing the terminal was left with.
  const QString out = trimmedWhitespace(cleanCliOutput(lastDrawings(stdoutText)));
  // Output that holds only blanks once cleaned counts as none. When some is left, standard error
  // is not looked at and does not appear in the reply.
  if (!out.isEmpty()) {
    if (joined) *joined = true;
    return summarizeAgentOutput(out);
  }
  // Error text skips summarizeAgentOutput and keeps its line breaks as cleaned, which is why
  // joined stays false for it.
  const QString err = trimmedWhitespace(cleanCliOutput(lastDrawings(stderrText)));
  if (!err.isEmpty()) return QStringLiteral("STDERR: ") + err;
  return bilingual(language, QStringLiteral("Empty response from agent."),
                   QStringLiteral("Пустой ответ от агента."));
}

}  // namespace korvantis
