// Settings and agent setup under load.
//
// settings_sheets_during_stream: a reply of 20,000 chunks streams into the
// chat while the settings sheet (guardrails section, developer interface on)
// or the API agents sheet (30 accounts, three OpenRouter panels of 500
// models open) is shown over the window, against the same stream with no
// sheet: main-thread CPU time and the longest step. The window is a plain
// one, so that the chat's own drawing (measured by chat_streaming) does not
// hide what the sheets add.
//
// launcher_open: opening the CLI launcher with a 40-folder PATH (shown,
// everything looked up, laid out and drawn; the window makes it once and
// shows it again), against the same executable lookups alone.
//
// openrouter_panel_open: opening an OpenRouter panel of the API agents sheet
// over 5,000 models against opening it over 80.
#include "agents/agent_view_model.h"
#include "agents/api_agent_config.h"
#include "agents/provider_hosts.h"
#include "bench.h"
#include "orchestration/view_model_fixture.h"
#include "settings/api_agents_sheet_view.h"
#include "settings/cli_launcher_popover.h"
#include "settings/settings_sheet_view.h"
#include "support/scripted_http_server.h"
#include "ui/window/content_view_state.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace korvantis;

namespace {

double threadCpuMs() {
  timespec t {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Every provider host points at a local server that answers nothing useful,
// so no check or model list leaves the machine.
struct LocalProviders {
  test::ScriptedHttpServer server;
  LocalProviders() {
    for (ProviderHost host : {ProviderHost::anthropic, ProviderHost::openai, ProviderHost::openrouter,
                              ProviderHost::gemini, ProviderHost::telegram})
      setProviderBaseUrl(host, server.baseUrl());
  }
  ~LocalProviders() {
    for (ProviderHost host : {ProviderHost::anthropic, ProviderHost::openai, ProviderHost::openrouter,
                              ProviderHost::gemini, ProviderHost::telegram})
      setProviderBaseUrl(host, QUrl());
  }
};

ApiAgentConfig apiConfig(ApiProvider provider, int index) {
  ApiAgentConfig c;
  c.id = QUuid::createUuid();
  c.provider = provider;
  c.token = QStringLiteral("sk-bench-%1").arg(index);
  c.isEnabled = true;
  c.createdAt = c.updatedAt = QDateTime::currentDateTimeUtc();
  return c;
}

QStringList models(int count) {
  QStringList out;
  out.reserve(count);
  for (int i = 0; i < count; ++i) out << QStringLiteral("vendor-%1/модель-%2-instruct").arg(i % 37).arg(i);
  return out;
}

// 30 accounts, three of them OpenRouter with `modelCount` models each.
QList<ApiAgentConfig> thirtyAccounts(AgentViewModel& agents, int modelCount) {
  const ApiProvider others[] = {ApiProvider::anthropic, ApiProvider::openai, ApiProvider::googleGemini};
  QList<ApiAgentConfig> configs;
  QHash<QUuid, QStringList> lists;
  QHash<QUuid, ApiAgentStatus> statuses;
  for (int i = 0; i < 30; ++i) {
    ApiAgentConfig c = apiConfig(i % 10 == 0 ? ApiProvider::openrouter : others[i % 3], i);
    if (c.provider == ApiProvider::openrouter) {
      lists.insert(c.id, models(modelCount));
      c.selectedModels = {lists.value(c.id).at(1), lists.value(c.id).at(7)};
    }
    ApiAgentStatus status;
    status.isOnline = i % 4 != 0;
    status.lastCheckedAt = QDateTime::currentDateTimeUtc();
    statuses.insert(c.id, status);
    configs << c;
  }
  agents.setApiAgents(configs);
  agents.setApiAgentModels(lists);
  agents.setApiAgentStatuses(statuses);
  return configs;
}

}  // namespace

KORVANTIS_BENCH(settings_sheets_during_stream) {
  LocalProviders providers;
  constexpr int kChunks = 20000;
  enum class Sheet { none, settings, apiAgents };
  double longest[3] = {0, 0, 0};
  // Each stream gets a fresh view model and chat, so no round inherits the
  // one before.
  const auto stream = [&](Sheet which) {
    test::ViewModelFixture f;
    AppViewModel& vm = f.make();
    f.settle();
    vm.setAppLanguage(AppLanguage::ru);
    const QList<ApiAgentConfig> configs = thirtyAccounts(vm.agentVM(), 500);
    QWidget window;
    window.resize(900, 700);
    window.show();
    ContentViewState state;
    std::unique_ptr<QDialog> sheet;
    if (which == Sheet::settings) {
      auto* settings = new SettingsSheetView(vm, true, [] {}, f.clock, &window);
      settings->setSection(SettingsSheetView::Section::guardrails);
      sheet.reset(settings);
    } else if (which == Sheet::apiAgents) {
      auto* api = new ApiAgentsSheetView(vm, state, &window);
      for (const ApiAgentConfig& c : configs)
        if (c.provider == ApiProvider::openrouter) api->toggleOpenRouterPanel(c.id);
      sheet.reset(api);
    }
    if (sheet) sheet->show();
    settle();
    ChatMessage reply = test::makeMessage(MessageRole::assistant, QString());
    reply.author = QStringLiteral("Claude");
    vm.setIsSending(true);
    vm.chat().appendMessage(reply);
    settle();
    double& worst = longest[int(which)];
    const double start = threadCpuMs();
    for (int i = 0; i < kChunks; ++i) {
      const double before = threadCpuMs();
      vm.chat().appendToMessageText(reply.id, i % 50 == 49 ? QStringLiteral("строка %1\n").arg(i)
                                                           : QStringLiteral("слово%1 ").arg(i % 100));
      QApplication::processEvents();
      worst = std::max(worst, threadCpuMs() - before);
    }
    const double spent = threadCpuMs() - start;
    vm.setIsSending(false);
    sheet.reset();
    return spent;
  };
  QList<double> none, settings, api, settingsRatio, apiRatio;
  for (int round = 0; round < bench::kMinRounds; ++round) {
    // Rotate which of the three goes first.
    const Sheet order[3][3] = {{Sheet::none, Sheet::settings, Sheet::apiAgents},
                               {Sheet::settings, Sheet::apiAgents, Sheet::none},
                               {Sheet::apiAgents, Sheet::none, Sheet::settings}};
    double spent[3] = {};
    for (Sheet which : order[round % 3]) spent[int(which)] = stream(which);
    none << spent[0];
    settings << spent[1];
    api << spent[2];
    settingsRatio << spent[1] / spent[0];
    apiRatio << spent[2] / spent[0];
  }
  const bench::Figures baseline = bench::figuresOf(none);
  bench::report(QStringLiteral("settings_sheets_during_stream settings sheet shown vs none, main-thread CPU"),
                {bench::figuresOf(settings), baseline, bench::figuresOf(settingsRatio)}, QStringLiteral("ms"), 1.1);
  bench::report(QStringLiteral("settings_sheets_during_stream API agents sheet shown vs none, main-thread CPU"),
                {bench::figuresOf(api), baseline, bench::figuresOf(apiRatio)}, QStringLiteral("ms"), 1.1);
  std::printf("  longest step, CPU time: settings sheet %.2f ms, API agents sheet %.2f ms (goal < 16) %s;"
              " no sheet %.2f ms\n",
              longest[1], longest[2], std::max(longest[1], longest[2]) < 16 ? "OK" : "MISSED", longest[0]);
  std::fflush(stdout);
}

KORVANTIS_BENCH(launcher_open) {
  test::TempHome home;
  // 40 folders of ten files each; two catalogue agents sit in the last one,
  // npm and pip nowhere, so every other lookup walks the whole path.
  QTemporaryDir root;
  QStringList folders;
  for (int i = 0; i < 40; ++i) {
    const QString folder = root.filePath(QStringLiteral("bin%1").arg(i));
    QDir().mkpath(folder);
    for (int j = 0; j < 10; ++j) {
      QFile file(folder + QStringLiteral("/tool%1").arg(j));
      file.open(QIODevice::WriteOnly);
      file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    folders << folder;
  }
  for (const char* name : {"claude", "codex"}) {
    QFile file(folders.last() + QLatin1Char('/') + QLatin1String(name));
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n");
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  const QByteArray savedPath = qgetenv("PATH");
  qputenv("PATH", folders.join(QLatin1Char(':')).toLocal8Bit());

  ManualClock clock;
  AppViewModel vm{std::make_unique<AgentStore>()};
  settle();
  vm.setAppLanguage(AppLanguage::ru);
  ContentViewState state;
  state.setShowCliLauncher(true);
  // A selected entry that is not installed, so the detail and the Node.js
  // box are built too.
  CLIAgentTemplate gemini;
  for (const CLIAgentTemplate& entry : CLIAgentTemplate::all())
    if (entry.binary == QLatin1String("gemini")) gemini = entry;
  state.setCliSelectedAgent(gemini);
  QWidget anchor;
  anchor.resize(200, 30);
  anchor.show();
  settle();

  QStringList looked;
  const ExecutableLookup lookup = defaultExecutableLookup();
  const ExecutableLookup recording = [&](const QString& name) {
    looked << name;
    return lookup(name);
  };
  // As in the window: the launcher is made once, at its first opening, and
  // every opening shows it again, looks everything up and draws it.
  std::unique_ptr<CLILauncherPopover> popover;
  const auto open = [&] {
    if (!popover) popover = std::make_unique<CLILauncherPopover>(vm, state, clock, recording, &anchor);
    popover->open();
    QApplication::processEvents();  // laid out and drawn
  };
  const auto close = [&] {
    if (popover) popover->done(QDialog::Rejected);
    QApplication::processEvents();
  };
  QElapsedTimer first;
  first.start();
  open();
  const double firstMs = first.nsecsElapsed() / 1e6;
  close();
  if (qEnvironmentVariableIsSet("KORVANTIS_BENCH_DETAIL")) {
    for (int i = 0; i < 5; ++i) {
      QElapsedTimer t;
      t.start();
      popover->open();
      const double shown = t.nsecsElapsed() / 1e6;
      QApplication::processEvents();
      const double drawn = t.nsecsElapsed() / 1e6;
      close();
      std::printf("  shown %.2f ms, drawn %.2f ms, hidden %.2f ms\n", shown, drawn - shown,
                  t.nsecsElapsed() / 1e6 - drawn);
    }
  }
  looked.clear();
  open();
  close();
  const QStringList names = looked;
  const auto lookupsAlone = [&] {
    for (const QString& name : names) (void)lookup(name);
  };
  const bench::Pair pair = bench::measurePair(15, open, lookupsAlone, close);
  bench::report(QStringLiteral("launcher_open with a 40-folder PATH"), pair, QStringLiteral("ms"), 2.0,
                QStringLiteral("the same %1 executable lookups alone").arg(names.size()));
  // Opening after something it shows has changed (here the selection,
  // between two entries that need the same lookups) also rebuilds the grid
  // and the detail.
  CLIAgentTemplate other;
  for (const CLIAgentTemplate& entry : CLIAgentTemplate::all())
    if (entry.binary == QLatin1String("qwen")) other = entry;
  const auto select = [&] {
    state.setCliSelectedAgent(state.cliSelectedAgent()->id == other.id ? gemini : other);
  };
  select();
  const bench::Pair changed = bench::measurePair(15, open, lookupsAlone, [&] {
    if (!popover->isVisible()) return;
    close();
    select();
  });
  bench::printSpread("after a change of selection, parts rebuilt", changed.subject, changed.baseline);
  std::printf("  ratio %.2f (%.2f-%.2f); the first opening, which also makes the launcher: %.2f ms\n",
              changed.ratio.median, changed.ratio.min, changed.ratio.max, firstMs);
  std::fflush(stdout);
  qputenv("PATH", savedPath);
}

KORVANTIS_BENCH(openrouter_panel_open) {
  LocalProviders providers;
  test::ViewModelFixture f;
  AppViewModel& vm = f.make();
  f.settle();
  vm.setAppLanguage(AppLanguage::ru);
  ApiAgentConfig many = apiConfig(ApiProvider::openrouter, 1);
  ApiAgentConfig few = apiConfig(ApiProvider::openrouter, 2);
  many.selectedModels = few.selectedModels = {QStringLiteral("vendor-3/модель-3-instruct")};
  vm.agentVM().setApiAgents({many, few});
  vm.agentVM().setApiAgentModels({{many.id, models(5000)}, {few.id, models(80)}});
  ContentViewState state;
  ApiAgentsSheetView sheet(vm, state);
  sheet.resize(640, 520);
  sheet.show();
  settle();
  const auto closeAll = [&] {
    for (const QUuid& id : {many.id, few.id})
      if (sheet.isPanelOpen(id)) sheet.toggleOpenRouterPanel(id);
    settle();
  };
  const auto opening = [&](const QUuid& id) {
    return [&sheet, id] {
      sheet.toggleOpenRouterPanel(id);
      QApplication::processEvents();  // laid out and drawn
    };
  };
  for (const QUuid& id : {many.id, few.id}) {  // warm-up
    opening(id)();
    closeAll();
  }
  const bench::Pair pair = bench::measurePair(15, opening(many.id), opening(few.id), closeAll);
  bench::report(QStringLiteral("openrouter_panel_open over 5,000 models vs 80"), pair,
                QStringLiteral("ms"), 1.2);
}
