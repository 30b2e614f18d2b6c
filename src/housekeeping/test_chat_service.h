#pragma once
// The canned replies of test-chat mode: no agent runs, the task is echoed.
#include "model/app_language.h"

#include <QString>

namespace korvantis {

class TestChatService {
 public:
  // "[Test mode: <agent>]\nTask: "<task>"" (Russian "Тестовый режим",
  // "Задача"); the task trimmed and cut to 140 characters plus "..." when it
  // has more.
  static QString reply(const QString& task, const QString& agentName, AppLanguage language);
};

}  // namespace korvantis
