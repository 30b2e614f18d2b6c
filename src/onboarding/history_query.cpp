#include "history_query.h"

#include "base/text.h"

#include <algorithm>

namespace korvantis {

QString historySearchForm(const QString& text) {
  return text.toLower().normalized(QString::NormalizationForm_C);
}

QString historyQuery(const QString& searchText) { return historySearchForm(trimmedWhitespace(searchText)); }

bool historyTextMatches(const QString& text, const QString& query) {
  return query.isEmpty() || historySearchForm(text).contains(query);
}

namespace {

bool sameText(const QString& a, const QString& b) {
  return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

bool isFinished(const TaskItem& task) { return task.state == TaskState::done || task.state == TaskState::failed; }

}  // namespace

const QString& HistorySearchIndex::formOf(QHash<QUuid, CachedText>& cache, const QUuid& id, const QString& text) {
  CachedText& entry = cache[id];
  if (entry.form.isNull() || !sameText(entry.text, text)) {
    entry.text = text;
    entry.form = historySearchForm(text);
    if (entry.form.isNull()) entry.form = QLatin1String("");
  }
  return entry.form;
}

void HistorySearchIndex::followQueue(const QList<TaskItem>& queue) {
  // The same list (not copied since): what was worked out still holds.
  if (queueKnown_ && queue.constData() == queue_.constData() && queue.size() == queue_.size()) return;
  queue_ = queue;
  queueKnown_ = true;
  taskForms_.clear();
  taskForms_.reserve(size_t(queue.size()));
  QHash<QUuid, CachedText> texts, names;
  for (const TaskItem& task : queue) {
    TaskForms forms{formOf(taskTexts_, task.id, task.text), formOf(agentNames_, task.id, task.agent.name)};
    texts.insert(task.id, taskTexts_.value(task.id));
    names.insert(task.id, agentNames_.value(task.id));
    taskForms_.push_back(std::move(forms));
  }
  // Only the tasks still queued are remembered.
  taskTexts_ = std::move(texts);
  agentNames_ = std::move(names);

  struct Key {
    int position;
    bool bookmarked;
    qint64 created;
  };
  std::vector<Key> keys;
  for (int i = 0; i < queue.size(); ++i) {
    const TaskItem& task = queue.at(i);
    if (isFinished(task))
      keys.push_back({i, task.isBookmarked, task.createdAt.isValid() ? task.createdAt.toMSecsSinceEpoch() : 0});
  }
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.bookmarked != b.bookmarked) return a.bookmarked;
    return a.created > b.created;
  });
  finishedOrder_.clear();
  finishedOrder_.reserve(qsizetype(keys.size()));
  for (const Key& k : keys) finishedOrder_.append(k.position);
}

const std::vector<HistorySearchIndex::TaskForms>& HistorySearchIndex::taskForms(const QList<TaskItem>& queue) {
  followQueue(queue);
  return taskForms_;
}

const QList<int>& HistorySearchIndex::finishedOrder(const QList<TaskItem>& queue) {
  followQueue(queue);
  return finishedOrder_;
}

const HistorySearchIndex::SessionForms& HistorySearchIndex::sessionForms(const ArchivedSession& session) {
  const QList<ChatMessage>& messages = session.snapshot->messages;
  CachedSession& cached = sessions_[session.id];
  const bool sameMessages = cached.messages.constData() == messages.constData() &&
                            cached.messages.size() == messages.size() && !cached.forms.title.isNull();
  if (!sameMessages) {
    cached.messages = messages;
    cached.forms.messages.clear();
    cached.forms.messages.reserve(messages.size());
    for (const ChatMessage& m : messages) cached.forms.messages.append(historySearchForm(m.text));
  }
  if (cached.forms.title.isNull() || !sameText(cached.title, session.title)) {
    cached.title = session.title;
    cached.forms.title = historySearchForm(session.title);
    if (cached.forms.title.isNull()) cached.forms.title = QLatin1String("");
  }
  return cached.forms;
}

QList<int> filterHistoryTasks(const QList<TaskItem>& queue, const QString& query, HistorySearchIndex& index) {
  const QList<int>& order = index.finishedOrder(queue);
  if (query.isEmpty()) return order;
  const std::vector<HistorySearchIndex::TaskForms>& forms = index.taskForms(queue);
  QList<int> kept;
  for (const int i : order) {
    const HistorySearchIndex::TaskForms& f = forms[size_t(i)];
    if (f.text.contains(query) || f.agentName.contains(query)) kept.append(i);
  }
  return kept;
}

QList<int> filterHistorySessions(const QList<ArchivedSession>& sessions, const QString& query,
                                 HistorySearchIndex& index) {
  QList<int> kept;
  for (int i = 0; i < sessions.size(); ++i) {
    if (query.isEmpty()) {
      kept.append(i);
      continue;
    }
    const HistorySearchIndex::SessionForms& forms = index.sessionForms(sessions.at(i));
    if (forms.title.contains(query) ||
        std::any_of(forms.messages.cbegin(), forms.messages.cend(),
                    [&query](const QString& text) { return text.contains(query); }))
      kept.append(i);
  }
  return kept;
}

HistoryCut historySearchHits(const ArchivedSession& session, const QString& query, HistorySearchIndex& index) {
  HistoryCut cut;
  if (query.isEmpty()) return cut;
  const QStringList& messages = index.sessionForms(session).messages;
  int hits = 0;
  for (int i = 0; i < messages.size(); ++i) {
    if (!messages.at(i).contains(query)) continue;
    if (++hits <= kHistoryHitLines) cut.shown.append(i);
  }
  cut.more = std::max(0, hits - kHistoryHitLines);
  return cut;
}

HistoryCut historySessionMessages(const QList<ChatMessage>& messages) {
  HistoryCut cut;
  int shown = 0;
  for (int i = 0; i < messages.size(); ++i) {
    if (messages.at(i).role == MessageRole::system) continue;
    if (++shown <= kHistoryMessageLines) cut.shown.append(i);
  }
  cut.more = std::max(0, shown - kHistoryMessageLines);
  return cut;
}

QString historyMoreHitsText(int count, AppLanguage language) {
  const QString n = QString::number(count);
  return bilingual(language, QStringLiteral("and ") + n + QStringLiteral(" more…"),
                   QStringLiteral("и ещё ") + n + QStringLiteral("…"));
}

QString historyMoreMessagesText(int count, AppLanguage language) {
  const QString n = QString::number(count);
  return bilingual(language, n + QStringLiteral(" more messages…"),
                   QStringLiteral("ещё ") + n + QStringLiteral(" сообщений…"));
}

QString historyHitText(const QString& text) { return firstGraphemes(text, kHistoryHitCharacters); }
QString historyMessageText(const QString& text) { return firstGraphemes(text, kHistoryMessageCharacters); }

}  // namespace korvantis
