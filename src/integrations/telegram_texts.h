#pragma once
// The text work of the Telegram road, free of any state: what an agent is
// asked, how its output is cleaned and what in an answer makes a photo, an
// HTML page or plain text.
#include "model/local_agent.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace korvantis {

// The rules appended to every Telegram prompt.
QString telegramRulesBlock();

// The agent's arguments for a prompt: every "{task}" inside an element is
// replaced by the prompt; without any, "-p" and the prompt are appended.
// With `skipPermissions`, a Claude agent (binary containing "claude", or a
// name containing it in any case) gets "--dangerously-skip-permissions"
// first unless it already has it.
QStringList telegramAgentArguments(const LocalAgent& agent, const QString& prompt,
                                   bool skipPermissions);

// Lines containing one of these are dropped from an agent's output.
const QStringList& telegramNoiseMarkers();
// The output split at every line-break character, noise lines dropped, the
// rest joined with "\n" and trimmed.
QString telegramCleanOutput(const QString& output);

// Markdown marks removed: bold, italic and inline code keep their text,
// fenced blocks go with their content, heading marks at line starts go.
QString telegramPlainText(const QString& text);

// The absolute paths of image files named in a text, in order: a "/", then
// letters, digits, "_", "/", ".", "-" and blanks, ending in "." and an image
// extension (any case), the longest such run. Linear in the text.
QStringList telegramImagePaths(const QString& text);
// The image extensions, lower case.
const QStringList& telegramImageExtensions();
bool hasTelegramImageExtension(const QString& path);

// The HTML page in an answer: from "<!DOCTYPE html>" (else "<html"), any
// case, to the first "</html>" after it, or to the end; none without a
// start tag.
std::optional<QString> telegramHTMLPage(const QString& answer);

// One row of the screenshot table: the words that select it, the window
// class looked for and the caption's label.
struct TelegramScreenshotRow {
  QStringList keywords;
  QString owner;
  QString label;
};
const QList<TelegramScreenshotRow>& telegramScreenshotRows();
// The first row one of whose keywords the lower-cased request contains.
std::optional<TelegramScreenshotRow> telegramScreenshotRow(const QString& lowerRequest);

}  // namespace korvantis
