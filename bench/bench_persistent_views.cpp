// The persistent agents' sidebar panel: one agent's state change costs the
// same with 200 rows as with 5, and touches one row only; a manual run
// streaming into the chat costs the same with the panel shown as hidden.
#include "bench.h"
#include "orchestration/app_view_model.h"
#include "persistent/agentic_loop.h"
#include "persistent/persistent_agent_manager.h"
#include "persistent/persistent_agents_panel.h"
#include "support/temp_home.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QSet>
#include <cstdio>
#include <ctime>

using namespace korvantis;

namespace {

// Counts the paint events of the panel's widgets and which rows they hit.
struct PaintCounter : QObject {
  QWidget* panel = nullptr;
  int paints = 0;
  QSet<QObject*> rowsPainted;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (widget && (widget == panel || panel->isAncestorOf(widget))) {
        ++paints;
        for (QObject* o = widget; o && o != panel; o = o->parent())
          if (qobject_cast<PersistentAgentRow*>(o)) rowsPainted.insert(o);
      }
    }
    return false;
  }
};

QList<PersistentAgentConfig> agents(int count) {
  QList<PersistentAgentConfig> out;
  for (int i = 0; i < count; ++i) {
    PersistentAgentConfig c;
    c.id = QUuid::createUuid();
    c.name = QStringLiteral("Агент %1 🚀").arg(i);
    c.role = QStringLiteral("Watch");
    c.backendType = i % 2 ? AgentBackendType::api : AgentBackendType::cli;
    c.triggers = {AgentTrigger::cron(300, QStringLiteral("5 min"))};
    c.createdAt = QDateTime::currentDateTimeUtc();
    out << c;
  }
  return out;
}

void settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

double threadCpuMs() {
  timespec t {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// A sidebar-wide scroll area holding the panel, shown.
struct Shown {
  QScrollArea area;
  PersistentAgentsPanel* panel;
  explicit Shown(AppViewModel& vm) : panel(new PersistentAgentsPanel(vm)) {
    area.setWidgetResizable(true);
    area.setWidget(panel);
    area.resize(300, 800);
    area.show();
    settle();
  }
};

}  // namespace

// One state change (the first agent, on screen in both, toggles between idle
// and working) with 200 agents against the same change with 5, each drawn.
KORVANTIS_BENCH(persistent_panel_state_change) {
  test::TempHome home;
  AppViewModel vm{std::make_unique<AgentStore>()};
  while (!vm.persistentAgentsStarted) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  PersistentAgentManager& manager = vm.persistentAgentManager();
  constexpr int kChanges = 200;
  PaintCounter counter;
  qApp->installEventFilter(&counter);

  const auto changes = [&](const QList<PersistentAgentConfig>& list) {
    const QUuid first = list.first().id;
    for (int i = 0; i < kChanges; ++i) {
      manager.setState(first, i % 2 ? PersistentAgentState::idle : PersistentAgentState::working);
      settle();
    }
  };
  const QList<PersistentAgentConfig> many = agents(200), few = agents(5);
  Shown shown(vm);
  counter.panel = shown.panel;
  bool manyLoaded = false;
  const auto load = [&](bool wantMany) {
    manager.setPersistentAgentStates({});
    manager.setPersistentAgents(wantMany ? many : few);
    manyLoaded = wantMany;
    settle();
  };
  QList<double> subject, baseline;
  int rowsTouched = 0, fewestRowsTouched = 1 << 30;
  for (int round = 0; round < bench::kMinRounds; ++round) {
    for (bool wantMany : {true, false}) {
      load(wantMany);
      counter.rowsPainted.clear();
      QElapsedTimer t;
      t.start();
      changes(manyLoaded ? many : few);
      (wantMany ? subject : baseline) << t.nsecsElapsed() / 1e6 / kChanges;
      if (wantMany) {
        rowsTouched = std::max(rowsTouched, int(counter.rowsPainted.size()));
        fewestRowsTouched = std::min(fewestRowsTouched, int(counter.rowsPainted.size()));
      }
    }
  }
  qApp->removeEventFilter(&counter);
  bench::Pair pair{bench::figuresOf(subject), bench::figuresOf(baseline), {}};
  QList<double> ratios;
  for (qsizetype i = 0; i < subject.size(); ++i) ratios << subject[i] / baseline[i];
  pair.ratio = bench::figuresOf(ratios);
  bench::report(QStringLiteral("persistent_panel_state_change 200 vs 5 agents"), pair, QStringLiteral("ms/change"), 1.5);
  std::printf("  rows repainted for %d changes of one agent's state with 200 agents: %d-%d (goal 1) %s\n", kChanges,
              fewestRowsTouched, rowsTouched, rowsTouched == 1 ? "OK" : "MISSED");
  std::fflush(stdout);
}

// A manual run's 5,000 pieces go into the chat while the panel holds 50
// agents, shown against hidden: main-thread time, the panel's paints and
// the longest step.
KORVANTIS_BENCH(persistent_panel_during_stream) {
  test::TempHome home;
  const QList<PersistentAgentConfig> list = agents(50);
  constexpr int kPieces = 5000;
  int panelPaints = 0;
  double longestShown = 0, longestHidden = 0;
  // Each stream gets a fresh view model, so that no round inherits the
  // chat, output and session work of the one before.
  const auto stream = [&](bool panelShown) {
    AppViewModel vm{std::make_unique<AgentStore>()};
    while (!vm.persistentAgentsStarted) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    PersistentAgentManager& manager = vm.persistentAgentManager();
    manager.setPersistentAgents(list);
    Shown shown(vm);
    shown.area.setVisible(panelShown);
    PaintCounter counter;
    counter.panel = shown.panel;
    qApp->installEventFilter(&counter);
    ChatMessage message;
    message.id = QUuid::createUuid();
    message.role = MessageRole::assistant;
    message.author = list.first().name;
    message.text = QStringLiteral("starting...");
    message.timestamp = QDateTime::currentDateTimeUtc();
    vm.postAgentChatMessage(message);
    manager.setState(list.first().id, PersistentAgentState::working);
    settle();
    counter.paints = 0;
    double& longest = panelShown ? longestShown : longestHidden;
    const double start = threadCpuMs();
    for (int i = 0; i < kPieces; ++i) {
      const double before = threadCpuMs();
      vm.formatLoopEvent(LoopEvent{LoopEvent::TextChunk{QStringLiteral("p%1 ").arg(i, 4, 10, QChar('0'))}}, message.id);
      QCoreApplication::processEvents();
      longest = std::max(longest, threadCpuMs() - before);
    }
    const double spent = threadCpuMs() - start;
    if (panelShown) panelPaints = std::max(panelPaints, counter.paints);
    qApp->removeEventFilter(&counter);
    manager.setState(list.first().id, PersistentAgentState::idle);
    settle();
    return spent;
  };
  QList<double> subject, baseline, ratios;
  for (int round = 0; round < bench::kMinRounds; ++round) {
    // Alternate which of the two goes first.
    if (round % 2) {
      baseline << stream(false);
      subject << stream(true);
    } else {
      subject << stream(true);
      baseline << stream(false);
    }
    ratios << subject.last() / baseline.last();
  }
  const bench::Pair pair{bench::figuresOf(subject), bench::figuresOf(baseline), bench::figuresOf(ratios)};
  bench::report(QStringLiteral("persistent_panel_during_stream shown vs hidden, main-thread CPU"), pair,
                QStringLiteral("ms"), 1.05);
  std::printf("  panel paints during 5,000 pieces: %d (goal 0) %s\n", panelPaints, panelPaints == 0 ? "OK" : "MISSED");
  std::printf("  longest step, CPU time: panel shown %.2f ms (goal < 16) %s; panel hidden %.2f ms\n", longestShown,
              longestShown < 16 ? "OK" : "MISSED", longestHidden);
  std::fflush(stdout);
}
