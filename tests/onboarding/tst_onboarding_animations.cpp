// The onboarding's demonstration loops on a virtual clock: the states of
// the welcome, agents and ready steps at each time of their cycles, the
// typed characters, the confetti of a seeded source, and what stopping and
// restarting a loop leave behind.
#include "onboarding/agents_step_animation.h"
#include "onboarding/ready_step_animation.h"
#include "onboarding/welcome_step_animation.h"

#include <QSignalSpy>
#include <QTest>

using namespace korvantis;

namespace {

using WelcomeFlags = WelcomeStepAnimation::Flags;

// "H" hub, "0".."4" agents, "A" arrows, "R" result, "P" pulse.
WelcomeFlags welcome(const QString& code) {
  WelcomeFlags f;
  for (int i = 0; i < 5; ++i) f.showAgents[size_t(i)] = code.contains(QChar(u'0' + i));
  f.showHub = code.contains(u'H');
  f.showArrows = code.contains(u'A');
  f.showResult = code.contains(u'R');
  f.hubPulse = code.contains(u'P');
  return f;
}

QString describe(const WelcomeFlags& f) {
  QString s;
  if (f.showHub) s += u'H';
  for (int i = 0; i < 5; ++i)
    if (f.showAgents[size_t(i)]) s += QChar(u'0' + i);
  if (f.showArrows) s += u'A';
  if (f.showResult) s += u'R';
  if (f.hubPulse) s += u'P';
  return s;
}

// "S" sidebar, "C" chat, "I" input, "1" user message, "2" first reply, "D" done.
QString describe(const ReadyStepAnimation::State& s) {
  QString out;
  if (s.showMockSidebar) out += u'S';
  if (s.showMockChat) out += u'C';
  if (s.showMockInput) out += u'I';
  if (s.showMockMsg1) out += u'1';
  if (s.showMockMsg2) out += u'2';
  if (s.showMockDone) out += u'D';
  return out;
}

}  // namespace

class OnboardingAnimationsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The welcome cycle of 5.15 s, and the start of the next one.
  void welcomeCycle_data() {
    QTest::addColumn<QList<int>>("times");
    QTest::addColumn<QStringList>("states");
    QTest::newRow("cycle") << QList<int>{0, 199, 200, 499, 500, 650, 800, 950, 1100, 1249, 1250, 1750, 4249, 4250,
                                         4650, 5149, 5150, 5350}
                           << QStringList{"", "", "H", "H", "H0", "H01", "H012", "H0123", "H01234", "H01234",
                                          "H01234A", "H01234ARP", "H01234ARP", "H", "", "", "", "H"};
  }
  void welcomeCycle() {
    QFETCH(QList<int>, times);
    QFETCH(QStringList, states);
    ManualClock clock;
    WelcomeStepAnimation step(&clock);
    QList<Motion> motions;
    connect(&step, &WelcomeStepAnimation::changed, this, [&motions](Motion m) { motions << m; });
    step.startAnimationLoop();
    int now = 0;
    for (int i = 0; i < times.size(); ++i) {
      clock.advance(times[i] - now);
      now = times[i];
      QCOMPARE(describe(step.flags()), states[i]);
    }
    // Hub spring, five agent springs, lines, result spring, the pulse three times
    // to and fro, the fade-out, the hub's fade-out.
    QCOMPARE(motions.value(0), Motion::spring(0.5, 0.7));
    QCOMPARE(motions.value(1), Motion::spring(0.45, 0.7));
    QCOMPARE(motions.value(6), Motion::easeInOut(0.6));
    QCOMPARE(motions.value(7), Motion::spring(0.5, 0.7));
    QCOMPARE(motions.value(8), Motion::easeInOut(0.8).repeated(3, true));
    QCOMPARE(motions.value(9), Motion::easeOut(0.6));
    QCOMPARE(motions.value(10), Motion::easeOut(0.3));
    QCOMPARE(welcome("H01234ARP").showAgents[4], true);
  }

  // The agents stage: each cycle types its command one character per 25 ms,
  // four entries in turn, 5.0 + 4.825 + 4.7 + 4.55 s, then the first again.
  void agentsCycles() {
    ManualClock clock;
    AgentsStepAnimation step(&clock);
    const QList<AgentsStepAnimation::AgentDemo>& demos = AgentsStepAnimation::agentDemos();
    QCOMPARE(demos.size(), 4);
    QCOMPARE(demos[0].cmd.size(), 40);
    QCOMPARE(demos[3].cmd, QStringLiteral("pip install aider-chat"));
    step.startAgentsAnimLoop();
    qint64 start = 0;
    const QList<qint64> lengths = {5000, 4825, 4700, 4550};
    for (int k = 0; k < 5; ++k) {
      const auto at = [&](qint64 ms) { clock.advance(start + ms - clock.monotonicMs()); };
      const QString cmd = demos[k % 4].cmd;
      at(0);
      QCOMPARE(step.state().currentAgentDemo, k % 4);
      QVERIFY(step.state().terminalText.isEmpty() && !step.state().showTerminal && !step.state().showInstalled);
      at(199);
      QVERIFY(!step.state().showTerminal);
      at(200);
      QVERIFY(step.state().showTerminal);
      at(599);
      QVERIFY(step.state().terminalText.isEmpty());
      for (int c = 0; c < cmd.size(); ++c) {
        at(600 + 25 * c);
        QCOMPARE(step.state().terminalText, cmd.left(c + 1));
      }
      const qint64 typed = 600 + 25 * cmd.size();
      at(typed + 399);
      QVERIFY(!step.state().showInstalled);
      at(typed + 400);
      QVERIFY(step.state().showInstalled && !step.state().showAgentCard);
      at(typed + 1000);
      QVERIFY(step.state().showAgentCard && step.state().showTerminal);
      at(typed + 2800);
      QVERIFY(!step.state().showAgentCard && !step.state().showTerminal);
      QVERIFY(step.state().showInstalled);  // until the next cycle clears it
      QCOMPARE(typed + 3400, lengths[k % 4]);
      start += lengths[k % 4];
    }
  }

  // The ready cycle of 6.7 s, with 30 confetti pieces from a seeded source.
  void readyCycle() {
    ManualClock clock;
    QRandomGenerator random(1234);
    ReadyStepAnimation step(&clock, &random);
    QList<ReadyStepAnimation::State> bursts;
    connect(&step, &ReadyStepAnimation::changed, this, [&](Motion m) {
      if (!step.state().confettiParticles.isEmpty() && bursts.size() < 2 &&
          (bursts.isEmpty() || bursts.last().confettiParticles != step.state().confettiParticles))
        bursts << step.state();
      Q_UNUSED(m);
    });
    step.startReadyAnimLoop();
    const QList<QPair<int, QString>> table = {{0, ""},      {299, ""},     {300, "S"},   {600, "SCI"},
                                              {1000, "SCI1"}, {1800, "SCI12"}, {2800, "SCI12D"}, {5999, "SCI12D"},
                                              {6000, ""},   {6699, ""},    {6700, ""},   {7000, "S"}};
    for (const auto& [time, state] : table) {
      clock.advance(time - clock.monotonicMs());
      QCOMPARE(describe(step.state()), state);
      if (time == 2800) QVERIFY(step.state().confettiParticles.isEmpty());
      if (time == 5999 || time == 6699) QCOMPARE(step.state().confettiParticles.size(), 30);
      if (time == 6700) QVERIFY(step.state().confettiParticles.isEmpty());
    }
    QCOMPARE(bursts.size(), 2);
    const QList<QColor> palette = ReadyStepAnimation::confettiPalette();
    QCOMPARE(palette.size(), 6);
    for (const auto& p : bursts[0].confettiParticles) {  // placed at the centre
      QCOMPARE(p.x, 0.0);
      QCOMPARE(p.y, 0.0);
      QCOMPARE(p.opacity, 1.0);
      QVERIFY(p.size >= 3 && p.size <= 7);
      QVERIFY(palette.contains(p.color));
    }
    QSet<QUuid> ids;
    for (const auto& p : bursts[1].confettiParticles) {  // after the burst
      QCOMPARE(p.opacity, 0.0);
      QVERIFY(p.x >= -180 && p.x <= 180);
      QVERIFY(p.y >= -120 && p.y <= 120);
      ids.insert(p.id);
    }
    QCOMPARE(ids.size(), 30);
    // The same seed draws the same pieces.
    QRandomGenerator again(1234);
    ReadyStepAnimation other(&clock, &again);
    other.spawnConfetti();
    QCOMPARE(other.state().confettiParticles.first().size, bursts[1].confettiParticles.first().size);
    QCOMPARE(other.state().confettiParticles.first().x, bursts[1].confettiParticles.first().x);
  }

  // Stopping resets the state at once, leaves no timer, and the loop that
  // was running changes nothing more.
  void stopResetsAndTheStaleLoopIsSilent() {
    ManualClock clock;
    ReadyStepAnimation ready(&clock);
    WelcomeStepAnimation welcome(&clock);
    AgentsStepAnimation agents(&clock);
    ready.startReadyAnimLoop();
    welcome.startAnimationLoop();
    agents.startAgentsAnimLoop();
    clock.advance(5000 + 1000);  // agents: second entry, typing
    QCOMPARE(agents.state().currentAgentDemo, 1);
    QVERIFY(!ready.state().confettiParticles.isEmpty());
    QSignalSpy readyChanges(&ready, &ReadyStepAnimation::changed);
    QSignalSpy welcomeChanges(&welcome, &WelcomeStepAnimation::changed);
    QSignalSpy agentChanges(&agents, &AgentsStepAnimation::changed);
    ready.stopReadyAnimLoop();
    welcome.stopAnimationLoop();
    agents.stopAgentsAnimLoop();
    QCOMPARE(readyChanges.size(), 1);  // the reset only
    QCOMPARE(welcomeChanges.size(), 1);
    QCOMPARE(agentChanges.size(), 1);
    QCOMPARE(ready.state(), ReadyStepAnimation::State());
    QCOMPARE(welcome.flags(), WelcomeFlags());
    QVERIFY(agents.state().terminalText.isEmpty() && !agents.state().showTerminal);
    QCOMPARE(agents.state().currentAgentDemo, 1);  // kept
    QVERIFY(!ready.isLoopRunning() && !welcome.isLoopRunning() && !agents.isLoopRunning());
    QCOMPARE(clock.pendingCount(), 0);
    clock.advance(20000);
    QCOMPARE(readyChanges.size(), 1);
    QCOMPARE(welcomeChanges.size(), 1);
    QCOMPARE(agentChanges.size(), 1);

    // Coming back starts from the beginning: the first entry again.
    agents.startAgentsAnimLoop();
    QCOMPARE(agents.state().currentAgentDemo, 0);
  }

  // A second start replaces the running loop: one loop, from its start.
  void startReplacesTheRunningLoop() {
    ManualClock clock;
    ReadyStepAnimation ready(&clock);
    ready.startReadyAnimLoop();
    clock.advance(2000);
    QCOMPARE(describe(ready.state()), QStringLiteral("SCI12"));
    ready.startReadyAnimLoop();
    QCOMPARE(describe(ready.state()), QString());
    QCOMPARE(clock.pendingCount(), 1);
    clock.advance(300);
    QCOMPARE(describe(ready.state()), QStringLiteral("S"));
    clock.advance(2700);
    QCOMPARE(ready.state().confettiParticles.size(), 30);
  }

  // Springs settle and overshoot, eases end where they should.
  void motions() {
    QCOMPARE(Motion::none().totalMs(), 0);
    QCOMPARE(Motion::easeOut(0.3).totalMs(), 300);
    QCOMPARE(Motion::easeOut(0.3).progressAt(300), 1.0);
    QVERIFY(Motion::easeOut(0.3).progressAt(150) > 0.5);      // fast start
    QVERIFY(Motion::easeInOut(0.6).progressAt(100) < 0.2);    // slow start
    const Motion spring = Motion::spring(0.5, 0.7);
    double peak = 0;
    for (qint64 t = 0; t < spring.totalMs(); t += 5) peak = std::max(peak, spring.progressAt(t));
    QVERIFY(peak > 1.0 && peak < 1.1);
    QVERIFY(std::abs(spring.progressAt(spring.totalMs() - 1) - 1.0) < 0.01);
    const Motion pulse = Motion::easeInOut(0.8).repeated(3, true);
    QCOMPARE(pulse.totalMs(), 2400);
    QVERIFY(pulse.progressAt(800) > 0.99 || pulse.progressAt(800) < 0.01);
    QVERIFY(pulse.progressAt(1200) < 0.6 && pulse.progressAt(1200) > 0.4);
    QCOMPARE(pulse.progressAt(2400), 1.0);
  }
};

QTEST_GUILESS_MAIN(OnboardingAnimationsTest)
#include "tst_onboarding_animations.moc"
