#pragma once
// The canned replies of test-chat mode: no agent runs, the reply names the
// agent and repeats the task.
#include "model/app_language.h"

#include <QString>

namespace korvantis {

class TestChatService {
 public:
  // "[Test mode: <agent>]\nTask: "<task>"", the task trimmed and cut to 140
  // characters followed by "..." when longer.
  QString reply(const QString& task, const QString& agentName, AppLanguage language) const;
};

}  // namespace korvantis
