/*
 * Builds the prompt a flow node sends to its agent and reads the verdict a review prompt asks for.
 * teamFlowPrompt shortens the previous node's output with condenseFlowOutput, then joins fixed
 * wording from roleText, the user's task and that output, with the node's note in front. Lengths
 * are counted in grapheme clusters, so a cut does not split an emoji or a combined letter.
 * parseNeedsFix works on the reply and depends on the NEEDS_FIX key that the review wording asks
 * for.
 */
#include "team_flow_prompts.h"

#include "base/text.h"

#include <QStringList>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace korvantis {

namespace {

// Keys for roleText. An _opening, _firstStep or _followUp text goes before the task, a _heading
// text between the task and the previous output; planning has no heading because its prompt leaves
// that output out.
enum class Text {
  planning_opening,
  implementation_firstStep,
  implementation_followUp,
  implementation_heading,
  review_opening,
  review_heading,
  fix_opening,
  fix_heading,
  final_opening,
  final_heading,
};

// English goes to bilingual first, Russian second. Each text that precedes the task ends with a
// "User task:" line and each heading starts with two line breaks, so teamFlowPrompt can join the
// parts with plain + and still get separate paragraphs. Keep those breaks when editing.
QString roleText(Text text, AppLanguage language) {
  switch (text) {
    case Text::planning_opening:
      return bilingual(language,
                       QStringLiteral("IMPORTANT: You are ONLY a planner. Do NOT write code, do NOT implement.\n"
                                       "Create a short actionable plan (5-8 steps), no fluff.\n"
                                       "Your output — ONLY a text plan, no code.\n"
                                       "\n"
                                       "User task:\n"),
                       QStringLiteral("ВАЖНО: Ты ТОЛЬКО планировщик. НЕ пиши код, НЕ создавай реализацию.\n"
                                       "Составь короткий исполнимый план (5-8 шагов), без воды.\n"
                                       "Твой результат — ТОЛЬКО текстовый план, никакого кода.\n"
                                       "\n"
                                       "Задача пользователя:\n"));
    case Text::implementation_firstStep:
      return bilingual(language,
                       QStringLiteral("You are the implementer. Your task — write concrete code/result.\n"
                                       "Return a COMPLETE working result.\n"
                                       "FORMAT: Return ONLY code in a ```html (or ```swift) block. No explanations before/after code.\n"
                                       "\n"
                                       "User task:\n"),
                       QStringLiteral("Ты реализатор. Твоя задача — написать конкретный код/результат.\n"
                                       "Верни ПОЛНЫЙ рабочий результат.\n"
                                       "ФОРМАТ: Верни ТОЛЬКО код в блоке ```html (или ```swift). Без пояснений до/после кода.\n"
                                       "\n"
                                       "Задача пользователя:\n"));
    case Text::implementation_followUp:
      return bilingual(language,
                       QStringLiteral("You are the implementer. The previous agent already did their part.\n"
                                       "IMPORTANT: Do NOT redo the previous agent's result from scratch!\n"
                                       "Take their result as a BASE and refine/improve/extend it per your instruction.\n"
                                       "If the previous result contains code — modify IT, don't write new code.\n"
                                       "FORMAT: Return ONLY code in a ```html (or ```swift) block. No explanations before/after code.\n"
                                       "\n"
                                       "User task:\n"),
                       QStringLiteral("Ты реализатор. Предыдущий агент уже выполнил свою часть работы.\n"
                                       "ВАЖНО: НЕ переделывай результат предыдущего агента с нуля!\n"
                                       "Возьми его результат как ОСНОВУ и доработай/улучши/дополни согласно своей инструкции.\n"
                                       "Если предыдущий результат уже содержит код — модифицируй ЕГО, не пиши новый.\n"
                                       "ФОРМАТ: Верни ТОЛЬКО код в блоке ```html (или ```swift). Без пояснений до/после кода.\n"
                                       "\n"
                                       "Задача пользователя:\n"));
    case Text::implementation_heading:
      return bilingual(language,
                       QStringLiteral("\n"
                                       "\n"
                                       "Previous agent result (USE AS BASE, don't redo):\n"),
                       QStringLiteral("\n"
                                       "\n"
                                       "Результат предыдущего агента (ВОЗЬМИ ЗА ОСНОВУ, не переделывай):\n"));
    // The NEEDS_FIX line has the same key and yes|no values in both languages, because
    // parseNeedsFix looks for "needs_fix" after lower-casing. If the key changed here but not
    // there, that function would find no line and return nullopt.
    case Text::review_opening:
      return bilingual(language,
                       QStringLiteral("IMPORTANT: You are ONLY a reviewer. Do NOT rewrite code, do NOT create new code.\n"
                                       "Review the result and reply ONLY with text in this format:\n"
                                       "NEEDS_FIX: yes|no\n"
                                       "RISKS: ...\n"
                                       "CHECKLIST: ...\n"
                                       "No code in your response!\n"
                                       "\n"
                                       "User task:\n"),
                       QStringLiteral("ВАЖНО: Ты ТОЛЬКО ревьюер. НЕ переписывай код, НЕ создавай новый.\n"
                                       "Проверь результат и ответь ТОЛЬКО текстом в формате:\n"
                                       "NEEDS_FIX: yes|no\n"
                                       "RISKS: ...\n"
                                       "CHECKLIST: ...\n"
                                       "Никакого кода в ответе!\n"
                                       "\n"
                                       "Задача пользователя:\n"));
    case Text::review_heading:
      return bilingual(language,
                       QStringLiteral("\n"
                                       "\n"
                                       "Result to review:\n"),
                       QStringLiteral("\n"
                                       "\n"
                                       "Проверяемый результат:\n"));
    case Text::fix_opening:
      return bilingual(language,
                       QStringLiteral("Fix the result based on feedback. Return ONLY the fixed version.\n"
                                       "Do NOT repeat feedback, do NOT explain — only the fixed code/result.\n"
                                       "\n"
                                       "User task:\n"),
                       QStringLiteral("Исправь результат по замечаниям. Верни ТОЛЬКО исправленную версию.\n"
                                       "НЕ повторяй замечания, НЕ объясняй — только исправленный код/результат.\n"
                                       "\n"
                                       "Задача пользователя:\n"));
    case Text::fix_heading:
      return bilingual(language,
                       QStringLiteral("\n"
                                       "\n"
                                       "Feedback and current result:\n"),
                       QStringLiteral("\n"
                                       "\n"
                                       "Замечания и текущий результат:\n"));
    case Text::final_opening:
      return bilingual(language,
                       QStringLiteral("IMPORTANT: Do NOT redo the work. Prepare a BRIEF final report:\n"
                                       "1) What was done\n"
                                       "2) Risks\n"
                                       "3) Next steps\n"
                                       "If the previous step contains code — return it as-is with a brief description.\n"
                                       "\n"
                                       "User task:\n"),
                       QStringLiteral("ВАЖНО: НЕ переделывай работу. Подготовь КРАТКИЙ финальный отчёт:\n"
                                       "1) Что сделано\n"
                                       "2) Риски\n"
                                       "3) Следующие шаги\n"
                                       "Если предыдущий шаг содержит код — верни его как есть с кратким описанием.\n"
                                       "\n"
                                       "Задача пользователя:\n"));
    case Text::final_heading:
      return bilingual(language,
                       QStringLiteral("\n"
                                       "\n"
                                       "Previous steps result:\n"),
                       QStringLiteral("\n"
                                       "\n"
                                       "Результат предыдущих шагов:\n"));
  }
  return QString();
}

// Position (in code units) after the first n clusters, or -1 when the text
// has n clusters or fewer. Reads a window at the front that grows only while
// it holds too few clusters, so a long text is not read to its end.
qsizetype boundaryAfterClusters(const QString& text, int n) {
  // With nothing to count the contract still holds: a non-empty text has more than zero clusters,
  // so the position is 0, while an empty one has not and gives -1.
  if (n <= 0) return text.isEmpty() ? -1 : 0;
  // The first guess is two code units per cluster plus 64 spare: n = 500 starts with 1,064 units,
  // n = 30000 with 60,064. The cast comes before the multiplication so that a large n does not
  // overflow int.
  qsizetype window = qsizetype(n) * 2 + 64;
  for (;;) {
    const qsizetype length = std::min(window, text.size());
    // The finder works on the text's own buffer without copying it, so the text must stay
    // unchanged while the finder lives. Each round starts again from the front.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData(), length);
    qsizetype position = 0;
    int count = 0;
    while (count < n && (position = finder.toNextBoundary()) >= 0) ++count;
    // Boundaries inside the window are the text's own; the window's end is
    // one only when it is the text's end.
    if (count == n && (position < length || length == text.size()))
      return position < text.size() ? position : -1;
    // The whole text was searched and holds fewer than n clusters. This test also ends the loop,
    // since the doubled window reaches the text's size sooner or later.
    if (length == text.size()) return -1;
    window *= 2;
  }
}

const QLatin1String kCondensedMarker("\n\n[... condensed ...]\n\n");
// Must equal the marker's length: four line breaks and the 19 characters between them.
// condenseFlowOutput subtracts it from the limit, so a marker edited without this number would
// make the tail too long or too short.
constexpr int kCondensedMarkerLength = 23;
constexpr int kCondensedHead = 500;
constexpr int kCondensedTail = 1500;

}  // namespace

// Trimming comes first, so outer blank space does not count towards the limit. With limit 30000 a
// text of 30,000 clusters is returned whole, while one of 30,001 shrinks to 500 + 23 + 1,500 =
// 2,023: the limit decides when to cut, not how long the result will be.
QString condenseFlowOutput(const QString& text, int limit) {
  QString normalized = text;
  // Each CR is replaced on its own, so a CRLF pair becomes two line breaks.
  normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  normalized = trimmedWhitespace(normalized);
  // Only the first limit + 1 characters are counted.
  if (boundaryAfterClusters(normalized, limit) < 0) return normalized;
  // Room for the tail once head and marker are taken. Limit 600 leaves 77, so the tail is 77 and
  // the total 600; limit 30000 leaves 29,477 and the tail stops at 1,500. From limit 523 down
  // nothing is left, and only the end of the text is kept.
  const int tailBudget = limit - kCondensedHead - kCondensedMarkerLength;
  const int tail = std::min(tailBudget, kCondensedTail);
  if (tailBudget < 1 || limit < kCondensedMarkerLength + kCondensedHead + tail)
    return lastGraphemes(normalized, limit);
  // The position cannot be -1 here: the text has more than limit clusters and limit is at least
  // 524, so more text follows the first 500. That matters because left() with a negative length
  // returns the whole string.
  return normalized.left(boundaryAfterClusters(normalized, kCondensedHead)) + kCondensedMarker +
         lastGraphemes(normalized, tail);
}

// Whether there is a hand-off is judged after condensing, so one of blank space only counts as
// none. The task goes in untrimmed and at full length. Parts are joined with + and not arg(), so a
// "%1" in the task or the output stays as written.
QString teamFlowPrompt(const TeamFlowNode& node, const QString& task, const QString& handOff,
                       AppLanguage language) {
  const QString note = trimmedWhitespace(node.note);
  const QString condensed = condenseFlowOutput(handOff, kTeamFlowHandOffLimit);
  // Review, fix and final print their heading in any case, so this word fills the place below it
  // when there is no hand-off.
  const QString orNone =
      condensed.isEmpty() ? bilingual(language, QStringLiteral("none"), QStringLiteral("нет")) : condensed;
  QString body;
  switch (node.role) {
    case TeamFlowNodeRole::planning:
      body = roleText(Text::planning_opening, language) + task;
      break;
    case TeamFlowNodeRole::implementation:
      body = condensed.isEmpty()
                 ? roleText(Text::implementation_firstStep, language) + task
                 : roleText(Text::implementation_followUp, language) + task +
                       roleText(Text::implementation_heading, language) + condensed;
      break;
    case TeamFlowNodeRole::review:
      body = roleText(Text::review_opening, language) + task + roleText(Text::review_heading, language) + orNone;
      break;
    case TeamFlowNodeRole::fix:
      body = roleText(Text::fix_opening, language) + task + roleText(Text::fix_heading, language) + orNone;
      break;
    case TeamFlowNodeRole::final:
      body = roleText(Text::final_opening, language) + task + roleText(Text::final_heading, language) + orNone;
      break;
  }
  // The preface ends with a blank line, which keeps the note apart from the role's opening.
  if (note.isEmpty()) return body;
  const QString preface =
      language == AppLanguage::en
          ? QStringLiteral("YOUR ROLE: ") + note + QStringLiteral("\nExecute the user's task within this role.\n\n")
          : QStringLiteral("ТВОЯ РОЛЬ: ") + note + QStringLiteral("\nВыполняй задачу пользователя в рамках этой роли.\n\n");
  return preface + body;
}

// A line with the key but without a deciding word does not end the search: "NEEDS_FIX:" followed
// by "needs_fix: no" gives false from the second line. A copied "NEEDS_FIX: yes|no" gives true, as
// the yes-words are tested first.
std::optional<bool> parseNeedsFix(const QString& text) {
  QString normalized = text;
  normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  static const QStringList yes{QStringLiteral("yes"), QStringLiteral("true"), QStringLiteral("да"),
                               QStringLiteral("1")};
  static const QStringList no{QStringLiteral("no"), QStringLiteral("false"), QStringLiteral("нет"),
                              QStringLiteral("0")};
  auto holdsAny = [](const QString& line, const QStringList& words) {
    return std::any_of(words.cbegin(), words.cend(), [&](const QString& w) { return line.contains(w); });
  };
  for (QStringView raw : QStringView(normalized).split(QLatin1Char('\n'))) {
    // Lower-casing makes the tests blind to case, so new entries in the word lists must be in
    // lower case.
    const QString line = raw.trimmed().toString().toLower();
    if (line.isEmpty() || !line.contains(QLatin1String("needs_fix"))) continue;
    if (holdsAny(line, yes)) return true;
    if (holdsAny(line, no)) return false;
  }
  return std::nullopt;
}

}  // namespace korvantis
