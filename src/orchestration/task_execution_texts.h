#pragma once
// Texts and small rules of a CLI-agent run that need no view model: the
// failure texts, the simulator block of the prompt, the memory part, the
// per-chunk progress preview, the tool-result message and the debate's
// variant for the judge.
#include "model/app_language.h"
#include "process/process_runner.h"

#include <QString>
#include <optional>

namespace korvantis {

constexpr double kCliTaskTimeoutSeconds = 600.0;
constexpr int kLiveOutputCharacterLimit = 18000;

QString stoppedByUserText(AppLanguage language);

// What goes after the text a run had streamed when it was stopped: the
// closing fence of a code block left open, then a blank line and the
// sentence that says the run was stopped. (A blank text is replaced by the
// sentence instead.)
QString stoppedReplyEnding(QStringView streamed, const QString& sentence);
QString agentDisabledText(AppLanguage language);
QString agentSwitchedOffNotice(const QString& agentName, AppLanguage language);

struct CliFailure {
  QString text;
  qint32 exitCode = -1;
};
// The text and code of a run that ended with a runner error.
CliFailure cliFailure(ProcessRunnerError error, const QString& agentName, AppLanguage language);

// The block that tells the agent which SwiftUI code the simulator runs.
QString simulatorCodeBlock(const QString& source, AppLanguage language);

// The history part: the context, the simulator block after it.
std::optional<QString> cliHistoryPart(const QString& context,
                                      const std::optional<QString>& simulatorSource,
                                      AppLanguage language);
// The memory part: project section then tools section, each when not empty.
std::optional<QString> cliMemoryPart(const QString& projectSection, const QString& toolsSection);

// The progress preview of a streaming message: line feeds as blanks,
// trimmed, the first 240 characters and "..." from 241 on. Reads only the
// beginning and the white space at the end of the text, so its cost does
// not grow with the message.
QString progressPreview(const QString& messageText);

// "✅ tool: output" (first 500 characters) or "❌ tool: output" (first 300).
QString toolResultText(const QString& tool, bool success, const QString& output);

// "Вариант N (name):\n" and the reply, cut to the limit with
// "\n...[truncated]".
QString judgeVariantText(int position, const QString& name, const QString& reply, int limit);

// The text of a run's final reply: the outcome's text when it is not blank,
// else the streamed text, trimmed.
QString finalReplyText(const QString& outcomeText, const QString& streamedText);

// The live output given a final text: at most the last 18000 characters.
QString liveOutputTail(const QString& text);

// The characters of a task that reach the agents.
constexpr int kPromptCharacterLimit = 50000;

// Where a prompt was cut: the characters of the whole cleaned text, the
// line in which the cut falls (from 1) and how many characters of that line
// were sent (0: the cut falls at a line's start, after the line before), and
// the last of them (up to 40, on one line) for the user to find the place.
struct PromptCut {
  qint64 totalCharacters = 0;
  qint64 line = 0;
  qint64 charactersOfLine = 0;
  QString lastWords;
  bool operator==(const PromptCut&) const = default;
};

struct PromptText {
  QString text;                  // what the agents get
  std::optional<PromptCut> cut;  // none when the whole text goes
};

// The user's prompt: NUL characters and ANSI escape sequences removed, cut
// to kPromptCharacterLimit characters, with the place of the cut. Its cost
// grows with the text: a long one is worked out off the main thread.
PromptText preparePromptText(const QString& taskText);
QString cleanPromptText(const QString& taskText);

// The chat's note that a task was cut before it reached the agents, and
// where.
QString promptCutNotice(const PromptCut& cut, AppLanguage language);

}  // namespace korvantis
