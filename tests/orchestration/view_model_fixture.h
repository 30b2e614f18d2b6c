#pragma once
// A central view model for one test: a private home, the manual clock, and
// recording stand-ins for notifications, the launcher badge and the sound.
#include "model/keychain.h"
#include "orchestration/app_view_model.h"
#include "support/chat_messages.h"
#include "support/temp_home.h"
#include "support/test_main.h"

#include <QCoreApplication>
#include <QTest>
#include <functional>
#include <memory>

namespace korvantis::test {

struct RecordingNotifier : SystemNotifier {
  struct Posted {
    QString identifier;
    QString title;
    QString body;
  };
  int authorizationRequests = 0;
  QList<Posted> posted;
  void requestAuthorization() override { ++authorizationRequests; }
  void post(const QString& identifier, const QString& title, const QString& body) override {
    posted.append({identifier, title, body});
  }
};

struct RecordingBadge : LauncherBadge {
  QList<std::optional<QString>> labels;
  void setBadge(const std::optional<QString>& label) override { labels.append(label); }
};

struct RecordingSound : CompletionSoundPlayer {
  QList<bool> played;
  void playCompletionSound(bool success) override { played.append(success); }
};

inline LocalAgent makeAgent(const QString& id, bool enabled = true, QStringList keywords = {}) {
  LocalAgent agent;
  agent.id = id;
  agent.name = QStringLiteral("Agent ") + id;
  agent.binary = id;
  agent.arguments = {QStringLiteral("{task}")};
  agent.keywords = std::move(keywords);
  agent.isEnabled = enabled;
  return agent;
}

inline ChatMessage makeMessage(MessageRole role, const QString& text) {
  ChatMessage message =
      test::chatMessage(role, text, role == MessageRole::user ? QStringLiteral("You") : QStringLiteral("Agent"));
  message.timestamp = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
  return message;
}

inline TaskItem makeTask(TaskState state, const QString& text = QStringLiteral("task")) {
  TaskItem task;
  task.id = QUuid::createUuid();
  task.text = text;
  task.agent = makeAgent(QStringLiteral("builtin-claude"));
  task.createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
  task.state = state;
  return task;
}

// Turns the event loop until `done` holds (background work finishing).
inline bool spinUntil(const std::function<bool()>& done, int rounds = 2000) {
  for (int i = 0; i < rounds && !done(); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!done()) QThread::msleep(1);
  }
  return done();
}

struct ViewModelFixture {
  TempHome home;
  ManualClock clock;
  std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
  std::shared_ptr<RecordingBadge> badge = std::make_shared<RecordingBadge>();
  std::shared_ptr<RecordingSound> sound = std::make_shared<RecordingSound>();
  std::shared_ptr<MemorySecretBackend> secrets = std::make_shared<MemorySecretBackend>();
  bool applicationActive = true;
  QMap<QByteArray, QByteArray> environment;
  // Changes the view model's surroundings before it is made.
  std::function<void(AppViewModelEnvironment&)> adjustEnvironment;
  // The default opener when empty.
  std::shared_ptr<SimulatorAppOpener> simulatorAppOpener;
  std::unique_ptr<AppViewModel> vm;

  ViewModelFixture() { setSecretBackend(secrets); }
  ~ViewModelFixture() {
    vm.reset();
    setSecretBackend(nullptr);
  }

  AppViewModel& make(bool restoreSession = false,
                     const std::function<void(ServiceProvider&)>& adjust = {}) {
    ServiceProvider services = ServiceProvider::live();
    if (adjust) adjust(services);
    AppViewModelEnvironment env;
    env.restoreSession = restoreSession;
    env.clock = &clock;
    env.notifier = notifier;
    env.badge = badge;
    env.sound = sound;
    env.simulatorAppOpener = simulatorAppOpener;
    env.isApplicationActive = [this] { return applicationActive; };
    env.environmentVariable = [this](const char* name) -> std::optional<QByteArray> {
      if (!environment.contains(name)) return std::nullopt;
      return environment.value(name);
    };
    if (adjustEnvironment) adjustEnvironment(env);
    vm = std::make_unique<AppViewModel>(std::move(services), std::move(env));
    return *vm;
  }

  // The view model made and its start over (the history as read at start-up
  // has landed), in `language`.
  AppViewModel& makeStarted(AppLanguage language) {
    AppViewModel& started = make();
    settle();
    started.sessionArchiveStore().waitForIdle();
    settle();
    started.setAppLanguage(language);
    return started;
  }

  // Lets the start-up tasks and queued deliveries run.
  void settle() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  }

  // Waits for the session file's writes to finish.
  void flushSession() { vm->sessionStore().waitForIdle(); }
};

// The texts of the system's notices in the chat under `author`.
inline QStringList noticesBy(const AppViewModel& vm, const QString& author) {
  QStringList out;
  for (const ChatMessage& m : vm.chat().messages())
    if (m.role == MessageRole::system && m.author == author) out << m.text;
  return out;
}

}  // namespace korvantis::test
