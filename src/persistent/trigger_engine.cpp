/*
 * Keeps, for each agent, the timers, file watches and bus subscriptions that can wake it, all in
 * one sources_ entry. registerAgent fills that entry from the trigger list and unregisterAgent
 * takes it apart, so registering again starts from nothing. A source copies handler_ when it is
 * made, so setHandler has to come before registerAgent to reach it. The destructor still
 * unsubscribes from the bus, which must therefore outlive the engine.
 */
#include "trigger_engine.h"

#include "base/ids.h"
#include "base/log.h"

#include <QPointer>
#include <QSet>
#include <cmath>

namespace korvantis {

struct TriggerEngine::FileSource {
  QString path;
  std::optional<quint64> watch;
  ScheduledCallHandle pending;
};

namespace {

qint64 intervalMs(double seconds) {
  if (!(seconds >= TriggerEngine::kMinimumIntervalSeconds)) seconds = TriggerEngine::kMinimumIntervalSeconds;
  // Far beyond any real interval, and still a whole number of milliseconds.
  return qint64(std::min(seconds * 1000.0, 1e15));
}

// Sleeps before each call, so the first wake-up comes one full interval after registration. The
// handler is awaited, so a 10 s run on a 60 s timer puts the calls 70 s apart instead of
// overlapping them. Parameters are taken by value because the coroutine outlives the registerAgent
// call that starts it.
QCoro::Task<> runTimer(Clock* clock, CancelToken token, QUuid agentID, qint64 ms, QString label,
                       TriggerEngine::Handler handler) {
  const QString reason = TriggerEngine::cronReason(label);
  for (;;) {
    if (token.isCancelled()) co_return;
    const bool elapsed = co_await sleepFor(*clock, ms, token);
    if (!elapsed || token.isCancelled()) co_return;
    if (handler) co_await handler(agentID, reason);
  }
}

QCoro::Task<> deliverCompletion(AgentMessage message, QUuid watched, QUuid owner,
                                TriggerEngine::Handler handler) {
  if (message.from != watched || message.type != AgentMessageType::taskCompleted || !handler) co_return;
  co_await handler(owner, TriggerEngine::completionReason(watched));
}

}  // namespace

TriggerEngine::TriggerEngine(MessageBus& bus, Clock& clock, QObject* parent)
    : QObject(parent), bus_(&bus), clock_(&clock), files_(new FileWatchHub(this)) {}

TriggerEngine::~TriggerEngine() {
  // A copy of the keys, since unregisterAgent erases from sources_ during the loop.
  const QList<QUuid> agents = sources_.keys();
  for (const QUuid& agent : agents) unregisterAgent(agent);
}

QString TriggerEngine::cronReason(const QString& label) { return QStringLiteral("cron: ") + label; }

QString TriggerEngine::fileReason(const QString& path) { return QStringLiteral("file changed: ") + path; }

QString TriggerEngine::completionReason(const QUuid& finishedAgentID) {
  return QStringLiteral("agent ") + uuidText(finishedAgentID).left(8) + QStringLiteral(" completed");
}

void TriggerEngine::registerAgent(const QUuid& agentID, const QList<AgentTrigger>& triggers) {
  unregisterAgent(agentID);
  for (const AgentTrigger& trigger : triggers) {
    if (const AgentTrigger::Cron* cron = trigger.asCron()) {
      CancelToken token;
      sources_[agentID].timers.append(token);
      runTimer(clock_, token, agentID, intervalMs(cron->intervalSeconds), cron->label, handler_);
    } else if (const AgentTrigger::FileChanged* file = trigger.asFileChanged()) {
      watchFile(agentID, file->path);
    } else if (const AgentTrigger::AgentCompleted* completed = trigger.asAgentCompleted()) {
      const QUuid watched = completed->agentID;
      if (wouldCloseCycle(agentID, watched)) {
        logLine(QStringLiteral("[Agents] agent %1 does not wait for agent %2: that would close a cycle")
                    .arg(uuidText(agentID), uuidText(watched)));
        continue;
      }
      const Handler handler = handler_;
      const QUuid subscription = bus_->subscribe(agentID, [watched, agentID, handler](AgentMessage message) {
        return deliverCompletion(std::move(message), watched, agentID, handler);
      });
      // The edge in waitsFor is stored only together with a subscription, so a refused trigger has
      // no effect on later cycle checks.
      Sources& sources = sources_[agentID];
      sources.subscriptions.append(subscription);
      sources.waitsFor.append(watched);
    }
  }
}

void TriggerEngine::unregisterAgent(const QUuid& agentID) {
  const auto it = sources_.find(agentID);
  if (it == sources_.end()) return;
  // Taken out first: a timer ending on its cancellation runs no code here.
  const Sources sources = std::move(*it);
  sources_.erase(it);
  for (const CancelToken& timer : sources.timers) timer.cancel();
  for (const std::shared_ptr<FileSource>& file : sources.files) {
    if (file->watch) files_->unwatch(*file->watch);
    if (file->pending) file->pending->cancel();
  }
  for (const QUuid& subscription : sources.subscriptions) bus_->unsubscribe(subscription);
}

bool TriggerEngine::watchFile(const QUuid& agentID, const QString& path) {
  auto source = std::make_shared<FileSource>();
  source->path = path;
  const Handler handler = handler_;
  // The callback holds the source weakly: once unregisterAgent has dropped it, a late event finds
  // nothing and makes no call.
  std::weak_ptr<FileSource> weak = source;
  QPointer<TriggerEngine> self(this);
  source->watch = files_->watch(path, [self, weak, agentID, handler] {
    const std::shared_ptr<FileSource> file = weak.lock();
    if (!self || !file || file->pending) return;
    // The first event of a burst opens the window; the rest fold into it.
    file->pending = self->clock_->schedule(kFileEventWindowMs, self, [weak, agentID, handler] {
      const std::shared_ptr<FileSource> fired = weak.lock();
      if (!fired) return;
      // Cleared before the call, so that an event during the handler's run can open a new window.
      // Events at 0, 50 and 150 ms give one call at 200 ms; one at 250 ms gives another at 450 ms.
      fired->pending.reset();
      if (handler) handler(agentID, fileReason(fired->path));  // runs on; not awaited
    });
  });
  if (!source->watch) return false;
  sources_[agentID].files.append(std::move(source));
  return true;
}

// Walks along waitsFor, starting at the watched agent. If A waits for B and B now asks for A, the
// walk goes from A to B, which is the owner, and answers true. An agent watching itself matches on
// the first step.
bool TriggerEngine::wouldCloseCycle(const QUuid& owner, const QUuid& watched) const {
  // Does `watched` already wait, directly or through others, for `owner`?
  QList<QUuid> queue{watched};
  QSet<QUuid> seen;
  while (!queue.isEmpty()) {
    const QUuid agent = queue.takeLast();
    if (agent == owner) return true;
    if (seen.contains(agent)) continue;
    seen.insert(agent);
    const auto it = sources_.constFind(agent);
    if (it != sources_.constEnd()) queue.append(it->waitsFor);
  }
  return false;
}

int TriggerEngine::timerCount(const QUuid& agentID) const {
  const auto it = sources_.constFind(agentID);
  return it == sources_.constEnd() ? 0 : int(it->timers.size());
}

int TriggerEngine::fileWatchCount(const QUuid& agentID) const {
  const auto it = sources_.constFind(agentID);
  return it == sources_.constEnd() ? 0 : int(it->files.size());
}

int TriggerEngine::subscriptionCount(const QUuid& agentID) const {
  const auto it = sources_.constFind(agentID);
  return it == sources_.constEnd() ? 0 : int(it->subscriptions.size());
}

}  // namespace korvantis
