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

// A reply as an agent writes a long answer in Markdown, at least `bytes`
// long: headings, paragraphs of prose in Russian and English with emoji,
// inline code and emphasis (most on one long line, some wrapped at 80
// columns as a terminal agent wraps them), bullet and numbered lists,
// colour-coded log lines, carriage-return progress lines, and now and then a
// code fence or a diff (about 50 of them a megabyte). Deterministic.
inline QByteArray makeMarkdownReply(qsizetype bytes) {
  static const QByteArray russian[] = {
      "Я проверил модуль и нашёл, что разбор конфигурации читает файл дважды: сначала при запуске, затем при "
      "каждом обращении к настройкам, поэтому **время старта** растёт вместе с размером проекта 🚀. ",
      "Исправление простое: кэшировать результат в `ConfigCache` и сбрасывать его только при изменении файла на "
      "диске, что заодно убирает гонку между потоками 🧵. ",
      "Тесты проходят, но *один из них* зависит от порядка обхода каталога — это стоит поправить отдельно ✅. ",
  };
  static const QByteArray english[] = {
      "The parser keeps a copy of every token it has seen, which is why the memory grows with the input instead "
      "of staying flat; a ring buffer of the last **64 tokens** is enough for the error messages. ",
      "I also renamed `parse_header()` to `read_header()` so that the name says what it does, and moved the "
      "retry logic into its own function 🔧. ",
      "Nothing in the public interface changes, so callers need no update. ",
  };
  QByteArray out;
  int n = 0;
  const auto wrapped = [](const QByteArray& text) {
    // Broken at spaces before column 80, as a terminal agent prints it.
    QByteArray lines;
    qsizetype column = 0;
    for (const QByteArray& word : text.split(' ')) {
      if (word.isEmpty()) continue;
      if (column > 0 && column + 1 + word.size() > 80) {
        lines += '\n';
        column = 0;
      } else if (column > 0) {
        lines += ' ';
        ++column;
      }
      lines += word;
      column += word.size();
    }
    return lines + '\n';
  };
  while (out.size() < bytes) {
    ++n;
    const QByteArray num = QByteArray::number(n);
    out += (n % 5 == 1 ? "## " : "### ") + QByteArray(n % 2 ? "Шаг " : "Step ") + num +
           (n % 2 ? ": модуль parser_" : ": module parser_") + num + " 📦\n\n";
    QByteArray paragraph = russian[n % 3] + english[(n + 1) % 3] + russian[(n + 2) % 3];
    out += n % 4 == 0 ? wrapped(paragraph) : paragraph.trimmed() + '\n';
    out += '\n';
    out += english[n % 3] + english[(n + 2) % 3].trimmed() + "\n\n";
    out += "- проверен файл `src/parser_" + num + ".cpp` ✅\n";
    out += "- checked the tests of parser_" + num + ", 12 passed, **0 failed**\n";
    out += "- осталось: документация и *примеры*\n\n";
    if (n % 3 == 0) {
      out += "1. Собрать проект\n2. Run the tests\n3. Обновить журнал изменений\n\n";
    }
    out += "\x1b[32m[INFO]\x1b[0m compiled parser_" + num + ".cpp in 0." + QByteArray::number(n % 10) + " s\n";
    out += "\x1b[33m[WARN]\x1b[0m parser_" + num + ".cpp:" + QByteArray::number(40 + n % 60) +
           ": unused variable 'tmp'\n";
    if (n % 7 == 0)
      out += "\x1b[31m[ERROR]\x1b[0m test_parser_" + num + " failed: expected 3, got 4\n";
    out += "Progress 10%\rProgress 55%\rProgress 100% — готово\n\n";
    // Code now and then: a long answer is mostly prose.
    if (n % 24 == 0) {
      out += n % 48 == 0 ? "```python\n" : "```cpp\n";
      for (int line = 0; line < 6; ++line)
        out += n % 48 == 0 ? "def step_" + num + "_" + QByteArray::number(line) + "(value):\n    return value * " +
                                QByteArray::number(line + 2) + "  # шаг\n"
                          : "int step" + num + "_" + QByteArray::number(line) + "(int value) { return value * " +
                                QByteArray::number(line + 2) + "; }  // шаг\n";
      out += "```\n\n";
    }
    if (n % 36 == 18) {
      out += "```diff\n--- a/src/parser_" + num + ".cpp\n+++ b/src/parser_" + num +
             ".cpp\n@@ -10,4 +10,4 @@\n int read_header(Reader& r) {\n-  return parse_header(r);\n"
             "+  return r.header();\n }\n```\n\n";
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
