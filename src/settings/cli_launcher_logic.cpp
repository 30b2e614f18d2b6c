/*
 * Holds the launcher's decisions that need no widgets: whether an install command lacks its
 * package tool, how a typed name becomes an agent record, and how the status messages read.
 * Executables are found through a lookup function passed in by the caller, so the prerequisite
 * check can run against a made-up search path. The popover calls these functions and shows or
 * stores what they return.
 */
#include "cli_launcher_logic.h"

#include "base/ids.h"
#include "process/search_path.h"

namespace korvantis {

namespace {

}  // namespace

ExecutableLookup defaultExecutableLookup() {
  return [](const QString& name) { return resolveExecutable(name); };
}

// The tool is recognised by the start of the install command, and any other command gives nothing.
// For example, "pip install zhipuai" with no pip, pip3 or brew found, and not as root, gives "sudo
// apt-get install -y python3-pip".
std::optional<PrerequisiteBox> prerequisiteInstall(const CLIAgentTemplate& entry, AppLanguage language,
                                                   const ExecutableLookup& lookup, bool runningAsRoot) {
  const bool node = entry.installCmd.startsWith(QLatin1String("npm"));
  if (!node && !entry.installCmd.startsWith(QLatin1String("pip"))) return std::nullopt;
  if (node && lookup(QStringLiteral("npm"))) return std::nullopt;
  if (!node && (lookup(QStringLiteral("pip")) || lookup(QStringLiteral("pip3")))) return std::nullopt;
  // Looked up only once the needed tool is known to be missing.
  const bool brew = lookup(QStringLiteral("brew")).has_value();
  const QString sudo = runningAsRoot ? QString() : QStringLiteral("sudo ");
  PrerequisiteBox box;
  if (node) {
    box.title = bilingual(language, "Install Node.js first", "Сначала установите Node.js");
    box.command = brew ? QStringLiteral("brew install node") : sudo + QStringLiteral("apt-get install -y nodejs npm");
    box.buttonLabel = brew ? bilingual(language, "Install Node.js (brew install node)", "Установить Node.js (brew install node)")
                           : bilingual(language, "Install Node.js (apt)", "Установить Node.js (apt)");
  } else {
    box.title = bilingual(language, "Install Python first", "Сначала установите Python");
    box.command = brew ? QStringLiteral("brew install python") : sudo + QStringLiteral("apt-get install -y python3-pip");
    box.buttonLabel = bilingual(language, "Install Python", "Установить Python");
  }
  return box;
}

QString trimmedLaunchInput(const QString& text) {
  const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && blank(text.at(begin))) ++begin;
  while (end > begin && blank(text.at(end - 1))) --end;
  // For input of three spaces begin and end are both 3, so the result is empty, which the popover
  // treats as nothing typed.
  return text.mid(begin, end - begin);
}

QString capitalizedWords(const QString& text) {
  QString out;
  out.reserve(text.size());
  bool wordStart = true;
  for (const QChar c : text) {
    // Digits belong to a word, while any other character passes through and starts a new one:
    // "my_cli-TOOL" becomes "My_Cli-Tool" and "3d" stays "3d".
    if (c.isLetterOrNumber()) {
      out += wordStart ? c.toUpper() : c.toLower();
      wordStart = false;
    } else {
      out += c;
      wordStart = true;
    }
  }
  return out;
}

std::optional<LocalAgent> builtInAgentWithBinary(const QString& binary) {
  for (const LocalAgent& builtIn : LocalAgent::builtInAgents())
    if (builtIn.binary == binary) return builtIn;
  return std::nullopt;
}

LocalAgent agentForTypedName(const QString& name) {
  // A built-in agent is returned as it stands, with its own id, name and arguments; the fields
  // below are filled just for unknown names.
  if (std::optional<LocalAgent> builtIn = builtInAgentWithBinary(name)) return *builtIn;
  LocalAgent agent;
  // The random part keeps ids apart when the same name is added again after a removal.
  agent.id = QStringLiteral("custom-") + name + QLatin1Char('-') + uuidText(newUuid()).left(8);
  agent.name = capitalizedWords(name);
  agent.binary = name;
  agent.arguments = {QStringLiteral("{task}")};
  agent.icon = QStringLiteral("terminal");
  agent.description = QStringLiteral("CLI: ") + name;
  agent.keywords = {name};
  agent.isEnabled = true;
  return agent;
}

namespace launcher_text {
// The popover colours a status green when it contains "✓" and red otherwise, so the mark in these
// texts is more than decoration.
QString added(AppLanguage language, const QString& name) {
  return QStringLiteral("✓ ") + name + QLatin1Char(' ') + bilingual(language, "added!", "добавлен!");
}
QString alreadyAdded(AppLanguage language) { return bilingual(language, "✓ Already added", "✓ Уже добавлен"); }
QString notFoundInPath(AppLanguage language) { return bilingual(language, "✗ Not found in PATH", "✗ Не найден в PATH"); }
QString notInstalled(AppLanguage language) {
  return bilingual(language, "✗ Not installed. Copy the command above and run it in terminal.",
             "✗ Не установлен. Скопируй команду выше и запусти в терминале.");
}
QString copied(AppLanguage language) { return bilingual(language, "✓ Copied!", "✓ Скопировано!"); }
QString couldNotSave(AppLanguage language, const QString& error) {
  return bilingual(language, "✗ Could not save: ", "✗ Не удалось сохранить: ") + error;
}
}  // namespace launcher_text

}  // namespace korvantis
