/*
 * Builds the fixed list of installable command-line agents that the launcher shows as its grid and
 * looks up on the search path. A small helper turns UTF-8 literals into entries, and the finished
 * list is handed out by reference. The list order decides the position of the grid cells, and an
 * entry's id is what the launcher's marks are keyed by.
 */
#include "cli_agent_template.h"

#include "artifacts/theme.h"

namespace korvantis {

namespace {

QColor rgb(double r, double g, double b) { return paletteColor(r, g, b); }

// The platform's named colours in the dark appearance.
QColor systemOrange() { return rgb(1.0, 0.624, 0.039); }
QColor systemPurple() { return rgb(0.749, 0.353, 0.949); }
QColor systemCyan() { return rgb(0.392, 0.824, 1.0); }
QColor systemPink() { return rgb(1.0, 0.216, 0.373); }

CLIAgentTemplate entry(const char* binary, const char* name, const char* icon, QColor color,
                       const char* description, const char* installCmd) {
  // One string serves as both id and binary, so ids stay unique as long as no two entries name the
  // same executable.
  const QString id = QString::fromUtf8(binary);
  return {id,    QString::fromUtf8(name),        id, QString::fromUtf8(icon),
          color, QString::fromUtf8(description), QString::fromUtf8(installCmd)};
}

}  // namespace

const QList<CLIAgentTemplate>& CLIAgentTemplate::all() {
  // The static is built once, on the first call, so references to the list stay valid until the
  // program exits. An install command has to start with "npm" or "pip" for the launcher's check
  // for a missing tool to apply to it.
  static const QList<CLIAgentTemplate> catalogue = {
      entry("claude", "Claude Code", "doc.text.magnifyingglass", systemOrange(), "Anthropic. Анализ, код, ревью.",
            "npm i -g @anthropic-ai/claude-code"),
      entry("gemini", "Gemini CLI", "sparkles", rgb(0.26, 0.52, 0.96), "Google. Идеи, UI, контент.",
            "npm i -g @google/gemini-cli"),
      entry("codex", "Codex CLI", "chevron.left.forwardslash.chevron.right", rgb(0.2, 0.8, 0.4),
            "OpenAI. Рефакторинг, архитектура.", "npm i -g @openai/codex"),
      entry("aider", "Aider", "wand.and.stars", systemPurple(), "Pair programming в терминале.",
            "pip install aider-chat"),
      entry("qwen", "Qwen CLI", "bolt.fill", systemCyan(), "Alibaba. Скрипты, прототипы.", "npm i -g @qwen/qwen-cli"),
      entry("amp", "Amp", "bolt.horizontal.fill", rgb(0.9, 0.4, 0.1), "Sourcegraph. Кодовая база.",
            "npm i -g @sourcegraph/amp"),
      entry("glm", "GLM CLI", "brain.head.profile", systemPink(), "Zhipu. Математика, reasoning.",
            "pip install zhipuai"),
      entry("continue", "Continue", "arrow.triangle.2.circlepath", rgb(0.3, 0.7, 0.5), "Open-source IDE агент.",
            "npm i -g @continuedev/cli"),
  };
  return catalogue;
}

}  // namespace korvantis
