#pragma once
// What the CLI launcher decides without drawing anything: the prerequisite
// an entry's install command needs, the agent record an addition makes and
// the launcher's texts in both languages.
#include "model/app_language.h"
#include "model/local_agent.h"
#include "settings/cli_agent_template.h"

#include <QString>
#include <functional>
#include <optional>

namespace korvantis {

// Looks an executable name up on the search path (absent: not installed).
using ExecutableLookup = std::function<std::optional<QString>(const QString&)>;
// resolveExecutable with the process's PATH and the home folder.
ExecutableLookup defaultExecutableLookup();

// A missing tool an install command needs first, and the command that
// installs it in the terminal.
struct PrerequisiteBox {
  QString title;
  QString command;
  QString buttonLabel;
  bool operator==(const PrerequisiteBox&) const = default;
};

// Node.js for "npm …" commands (when "npm" is missing), Python for "pip …"
// commands (when neither "pip" nor "pip3" is found), else nothing. With
// "brew" found, Homebrew installs it; without, the distribution's packages
// do ("sudo " left out when running as root).
std::optional<PrerequisiteBox> prerequisiteInstall(const CLIAgentTemplate& entry, AppLanguage language,
                                                   const ExecutableLookup& lookup, bool runningAsRoot);

// The name with spaces and tabs removed from both ends (line breaks kept).
QString trimmedLaunchInput(const QString& text);
// The first letter of every word upper case, the other letters lower case.
QString capitalizedWords(const QString& text);

// The first built-in agent running `binary`, if any.
std::optional<LocalAgent> builtInAgentWithBinary(const QString& binary);
// The agent added for a typed executable name: the built-in one running it,
// else a new agent "custom-<name>-<8 upper-case hex digits>".
LocalAgent agentForTypedName(const QString& name);

// The launcher's status texts.
namespace launcher_text {
QString added(AppLanguage language, const QString& name);
QString alreadyAdded(AppLanguage language);
QString notFoundInPath(AppLanguage language);
QString notInstalled(AppLanguage language);
QString copied(AppLanguage language);
QString couldNotSave(AppLanguage language, const QString& error);
}  // namespace launcher_text

}  // namespace korvantis
