// The onboarding's ready step on screen for a whole cycle of its loop (mock
// window, messages, 30 confetti pieces flying out): the longest turn of the
// main thread against a 16 ms frame.
#include "bench.h"
#include "main_thread_steps.h"
#include "onboarding/onboarding_view.h"
#include "orchestration/app_view_model.h"
#include "support/temp_home.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>

using namespace korvantis;

KORVANTIS_BENCH(onboarding_ready_step) {
  test::TempHome home;
  AppViewModel vm(std::make_unique<AgentStore>());
  OnboardingView view(&vm, [] {});
  view.resize(1280, 820);
  view.show();
  for (int i = 0; i < 3; ++i) view.goNext();
  // Past the step change, then one cycle of 6.7 s and a little more.
  QElapsedTimer wait;
  wait.start();
  while (view.isChangingStep() && wait.elapsed() < 3000) QApplication::processEvents(QEventLoop::AllEvents, 5);
  bench::MainThreadSteps steps;
  QElapsedTimer timer;
  timer.start();
  QEventLoop loop;
  QTimer::singleShot(7200, &loop, &QEventLoop::quit);
  loop.exec();
  std::printf("  %lld probe runs in %.1f s\n", steps.turns(), timer.elapsed() / 1000.0);
  bench::report(QStringLiteral("onboarding_ready_step longest main-thread step"), steps.longestMs(), 16.0,
                QStringLiteral("ms"), 1.0);
}
