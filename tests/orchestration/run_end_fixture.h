#pragma once
// What a command-line run leaves when nothing disturbs its end, for the
// tests of runs stopped while they wind up: a reply as a terminal agent
// prints it, and the message and artifacts its undisturbed end gives.
#include "artifacts/artifact_extraction.h"
#include "orchestration/reply_worker.h"
#include "road_fixture.h"

#include <QStringList>

namespace korvantis::test {

// A reply as a terminal agent prints it, of `sections` sections: progress
// drawn again and again over one line with carriage returns, prose broken at
// 80 columns, a command to run, code and now and then a diff.
inline QString terminalReply(int sections) {
  QString reply;
  for (int i = 1; i <= sections; ++i) {
    const QString n = QString::number(i);
    reply += QStringLiteral("Progress 10%\rProgress 55%\rProgress 100% — готово\n");
    reply += QStringLiteral("## Шаг ") + n + QStringLiteral(": модуль parser_") + n + QStringLiteral("\n\n");
    reply += QStringLiteral(
        "The parser keeps a copy of every token it has seen, which is why the memory\n"
        "grows with the input instead of staying flat; a ring buffer of the last 64\n"
        "tokens is enough for the error messages. Разбор читает файл дважды, поэтому\n"
        "время старта растёт вместе с размером проекта.\n\n");
    if (i % 10 == 0)
      reply += QStringLiteral("```bash\nmake test_parser_") + n + QStringLiteral("\n```\n\n");
    if (i % 25 == 0)
      reply += QStringLiteral("```diff\n--- a/src/parser_") + n + QStringLiteral(".cpp\n+++ b/src/parser_") + n +
               QStringLiteral(".cpp\n@@ -1,2 +1,2 @@\n-  return parse_header(r);\n+  return r.header();\n }\n```\n\n");
  }
  return reply + QStringLiteral("The last line of the reply.\n");
}

// Kind, title and content of each artifact, in order.
inline QStringList artifactKeys(const QList<TaskArtifact>& artifacts) {
  QStringList keys;
  for (const TaskArtifact& artifact : artifacts) keys << artifactKey(artifact);
  return keys;
}

struct EndedRun {
  QString text;           // the agent's message
  QString preview;        // its task's preview, as a saved session keeps it
  QStringList artifacts;  // its task's artifacts (artifactKeys)
};

// Sends `task` to a scripted agent "coder" that answers `reply`, in a fresh
// session in `language` prepared by `prepare`, and waits for the run's end.
inline EndedRun runToItsEnd(const QString& reply, AppLanguage language, const QString& task,
                            const std::function<void(RoadFixture&)>& prepare = {}) {
  RoadFixture f;
  AppViewModel& vm = *f.vm;
  vm.setAppLanguage(language);
  useCoder(vm);
  if (prepare) prepare(f);
  f.runner->scripts[QStringLiteral("coder")] = {{reply}, ScriptedRunner::output(reply)};
  // The start has registered the built-in tools that the prompt lists.
  if (!spinUntil([&] { return !vm.toolRouter().allTools().isEmpty(); })) return {};
  vm.chat().setDraftTask(task);
  vm.sendTask();
  const bool ended = runUntil(f.clock, [&] {
    replyWorker().waitForIdle();
    return !vm.taskQueue().isEmpty() && vm.taskQueue().first().state == TaskState::done && !vm.isSending();
  });
  EndedRun end;
  if (!ended) return end;
  for (const ChatMessage& m : vm.chat().messages())
    if (m.author == QLatin1String("coder")) end.text = m.text;
  end.preview = vm.makeSessionSnapshot().taskQueue.first().outputPreview;
  end.artifacts = artifactKeys(vm.taskQueue().first().artifacts);
  return end;
}

}  // namespace korvantis::test
