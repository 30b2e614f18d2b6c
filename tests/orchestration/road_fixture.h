#pragma once
// A view model for tests of the road of a task: private home, in-memory
// secrets, an injected clock, and a scripted runner in place of the agents'
// process runner (and another for the test loop).
#include "base/ids.h"
#include "view_model_fixture.h"

#include <QCoroSignal>
#include <QTest>
#include <QHash>
#include <memory>

namespace korvantis::test {

// Turns the event loop and moves the clock on in small steps (the live
// output drains on the clock) until `done` holds.
inline bool runUntil(ManualClock& clock, const std::function<bool()>& done, int rounds = 3000) {
  for (int i = 0; i < rounds; ++i) {
    if (done()) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    clock.advance(20);
    if (!done()) QThread::msleep(1);
  }
  return done();
}

// Holds runs until released (a token that is "cancelled" to open it).
using Gate = CancelToken;

// Answers runs from a script keyed by the command's file name ("" for any):
// streams the chunks, waits at the gate when there is one (a cancellation
// ends the wait with commandCancelled), then gives the outcome.
class ScriptedRunner : public ProcessRunning {
 public:
  struct Script {
    Script() = default;
    Script(QStringList c, ProcessRunOutcome o, std::shared_ptr<Gate> g = {})
        : chunks(std::move(c)), outcome(std::move(o)), gate(std::move(g)) {}
    QStringList chunks;
    ProcessRunOutcome outcome = ProcessRunOutcome::success({});
    std::shared_ptr<Gate> gate;
  };
  struct Call {
    QString command;
    QStringList arguments;
    double timeout = 0;
  };
  QHash<QString, Script> scripts;
  QList<Call> calls;
  QStringList finished;  // command names in the order their runs ended

  static ProcessRunOutcome output(const QString& out, qint32 code = 0, const QString& err = {}) {
    return ProcessRunOutcome::success({out, err, code});
  }

  QCoro::Task<ProcessRunOutcome> run(QString command, QStringList arguments, double timeout,
                                     CancelToken cancel) override {
    const ProcessOutputHandler none;
    const ProcessRunOutcome outcome = co_await runStreaming(command, arguments, timeout, none, cancel);
    co_return outcome;
  }
  QCoro::Task<ProcessRunOutcome> runStreaming(QString command, QStringList arguments,
                                              double timeout, ProcessOutputHandler onOutput,
                                              CancelToken cancel) override {
    calls.append({command, arguments, timeout});
    const QString name = command.section(QLatin1Char('/'), -1);
    const Script script = scripts.value(name, scripts.value(QString()));
    for (const QString& chunk : script.chunks)
      if (onOutput) onOutput(chunk, false);
    if (script.gate && !script.gate->isCancelled() && !cancel.isCancelled()) {
      // Whichever comes first: the gate opens or the run is cancelled.
      CancelToken either;
      QObject::connect(script.gate->state(), &CancelState::cancelled, either.state(),
                       [either] { either.cancel(); });
      QObject::connect(cancel.state(), &CancelState::cancelled, either.state(),
                       [either] { either.cancel(); });
      co_await qCoro(either.state(), &CancelState::cancelled);
    }
    if (cancel.isCancelled()) {
      finished << name;
      co_return ProcessRunOutcome::failure(ProcessRunnerError::commandCancelled);
    }
    finished << name;
    co_return script.outcome;
  }
};

// An API agent of no known provider, which needs no server.
inline ApiAgentConfig unknownProviderAgent() {
  ApiAgentConfig api;
  api.id = newUuid();
  api.provider = ApiProvider::unknown;
  return api;
}

struct RoadFixture : ViewModelFixture {
  std::shared_ptr<ScriptedRunner> runner = std::make_shared<ScriptedRunner>();
  std::shared_ptr<ScriptedRunner> qaRunner = std::make_shared<ScriptedRunner>();

  // The API agents are stored before the view model starts, which loads them.
  explicit RoadFixture(const QList<ApiAgentConfig>& apiAgents = {}) {
    if (!apiAgents.isEmpty()) ApiAgentStore::saveNow(apiAgents);
    make(false, [this](ServiceProvider& services) {
      services.commandService = std::make_unique<AgentCommandService>(runner);
      services.qaRunner = qaRunner;
    });
  }

  static LocalAgent agent(const QString& name, const QStringList& keywords = {},
                          bool enabled = true) {
    LocalAgent a;
    a.id = QStringLiteral("agent-") + name;
    a.name = name;
    a.binary = name;
    a.arguments = {QStringLiteral("-p"), QStringLiteral("{task}")};
    a.keywords = keywords;
    a.isEnabled = enabled;
    return a;
  }

  // Waits until the stored API agents are loaded, then takes English and one
  // CLI agent "coder".
  void useCoderBesideApiAgents() {
    QTRY_VERIFY(!vm->agentVM().apiAgents().isEmpty());
    vm->setAppLanguage(AppLanguage::en);
    vm->agentVM().setLocalAgents({agent(QStringLiteral("coder"))});
  }

  QStringList texts() const {
    QStringList list;
    for (const ChatMessage& m : vm->chat().messages()) list << m.author + QStringLiteral(": ") + m.text;
    return list;
  }
};

// The one CLI agent "coder", chosen for the tasks sent.
inline void useCoder(AppViewModel& vm) {
  const LocalAgent coder = RoadFixture::agent(QStringLiteral("coder"));
  vm.agentVM().setLocalAgents({coder});
  vm.agentVM().setSelectedAgent(coder);
}

}  // namespace korvantis::test
