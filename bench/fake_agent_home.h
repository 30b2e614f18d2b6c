#pragma once
// The start-up shared by the benchmarks that run the whole window with a
// fake `claude` first on PATH: the reply it writes, a home past onboarding
// with `claude` as its agent, and the fake agent itself.
#include "agents/agent_store.h"
#include "model/local_agent.h"
#include "support/temp_home.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace korvantis::bench {

// One reply as a busy agent writes it, at least `bytes` long: ANSI colours,
// carriage-return lines, Cyrillic, emoji, code fences and diffs.
inline QByteArray makeReply(qsizetype bytes) {
  QByteArray out;
  int n = 0;
  while (out.size() < bytes) {
    ++n;
    out += "\x1b[1;32mStep " + QByteArray::number(n) + "\x1b[0m: работаю над задачей 🚀 progress\r";
    out += "Строка вывода номер " + QByteArray::number(n) + " with some English words too.\n";
    if (n % 40 == 0) {
      out += "```cpp\nint value" + QByteArray::number(n) + " = " + QByteArray::number(n) + ";\n```\n";
      out += "--- a/file" + QByteArray::number(n) + ".txt\n+++ b/file" + QByteArray::number(n) +
             ".txt\n@@ -1,2 +1,2 @@\n-old line\n+new line\n context\n";
    }
  }
  return out;
}

// The home's settings: onboarding done, the language English.
inline void writeEnglishSettings(const test::TempHome& home) {
  home.writeFile(QStringLiteral(".config/Korvantis/Korvantis.conf"),
                 "[General]\nkorvantis.onboarding_completed=true\nappLanguage=en\n");
}

// The home's settings as above, and the built-in `claude` as its one agent.
inline void prepareClaudeHome(const test::TempHome& home) {
  writeEnglishSettings(home);
  AgentStore agents;
  agents.add(LocalAgent::builtInAgents().first());  // claude
}

// An executable `claude` in `folder` (made if missing) that answers
// --version and otherwise runs the shell lines `body`.
inline void writeFakeClaude(const QString& folder, const QByteArray& body) {
  QDir().mkpath(folder);
  QFile claude(folder + QStringLiteral("/claude"));
  claude.open(QIODevice::WriteOnly);
  claude.write("#!/bin/sh\n"
               "for a in \"$@\"; do [ \"$a\" = --version ] && { echo '1.0.0 (fake)'; exit 0; }; done\n" +
               body);
  claude.close();
  claude.setPermissions(claude.permissions() | QFileDevice::ExeOwner);
}

}  // namespace korvantis::bench
