/*
 * Filters finished tasks and archived sessions by a search text, picks the messages of a session
 * that match, and cuts the line a hit shows. Texts and queries are brought to the same lowered,
 * composed form, so matching is a plain substring test and a query must have been through
 * historyQuery first. The forms and the last result of each filter live in the HistorySearchIndex
 * the caller passes in, where a list counts as unchanged while its data address and size stay the
 * same. Results are positions in the caller's list and mean nothing for another one.
 */
#include "history_query.h"

#include "artifacts/text_lines.h"
#include "base/text.h"

#include <algorithm>

namespace korvantis {

namespace {

// Texts of letters below the combining marks, and of the Cyrillic block,
// are composed already: only others go through the normalisation.
bool mayNeedComposing(const QString& text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u >= 0x0300 && (u < 0x0400 || u > 0x04FF)) return true;
  }
  return false;
}

}  // namespace

// Lowering comes first and the check looks at its result, since lowering can itself bring in
// combining marks.
QString historySearchForm(const QString& text) {
  QString lowered = text.toLower();
  return mayNeedComposing(lowered) ? lowered.normalized(QString::NormalizationForm_C) : lowered;
}

// Trimming a text of nothing but whitespace leaves an empty query, which the filters take as no
// filter.
QString historyQuery(const QString& searchText) { return historySearchForm(trimmedWhitespace(searchText)); }

bool historyTextMatches(const QString& text, const QString& query) {
  return query.isEmpty() || historySearchForm(text).contains(query);
}

namespace {

// Implicitly shared copies have one buffer, so the address settles the usual case and the
// characters are compared only when it differs.
bool sameText(const QString& a, const QString& b) {
  return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

bool isFinished(const TaskItem& task) { return task.state == TaskState::done || task.state == TaskState::failed; }

}  // namespace

const QString& HistorySearchIndex::formOf(QHash<QUuid, CachedText>& cache, const QUuid& id, const QString& text) {
  CachedText& entry = cache[id];
  // A null form marks an entry that was just created. A null result is therefore replaced by a
  // non-null one below, or an empty text would be worked out again at every call.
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
  // Holding a share of the list makes its address a reliable sign: the caller's next change has to
  // detach to a new buffer, and the old one can't be freed and reused meanwhile.
  queue_ = queue;
  queueKnown_ = true;
  // The forms and the last result go by position in the old queue, so both are dropped along with
  // it.
  formsKnown_ = false;
  lastTasks = LastFilter();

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
  // Bookmarked tasks come first, then the newest; a task without a valid date counts as created at
  // 0, and ties keep their queue order. Positions 0 (created 500), 1 (bookmarked, 100) and 2 (900)
  // come out as 1, 2, 0.
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.bookmarked != b.bookmarked) return a.bookmarked;
    return a.created > b.created;
  });
  finishedOrder_.clear();
  finishedOrder_.reserve(qsizetype(keys.size()));
  for (const Key& k : keys) finishedOrder_.append(k.position);
}

const std::vector<HistorySearchIndex::TaskForms>& HistorySearchIndex::taskForms(const QList<TaskItem>& queue) {
  // Has to come before the test of formsKnown_, which it clears when the queue is another one.
  followQueue(queue);
  if (formsKnown_) return taskForms_;
  // Worked out when a query first needs them, by task and text.
  formsKnown_ = true;
  taskForms_.clear();
  taskForms_.reserve(size_t(queue.size()));
  QHash<QUuid, CachedText> texts, names;
  // Unfinished tasks get forms too, so that a position in the queue is also the index into
  // taskForms_.
  for (const TaskItem& task : queue) {
    TaskForms forms{formOf(taskTexts_, task.id, task.text), formOf(agentNames_, task.id, task.agent.name)};
    texts.insert(task.id, taskTexts_.value(task.id));
    names.insert(task.id, agentNames_.value(task.id));
    taskForms_.push_back(std::move(forms));
  }
  // Only the tasks still queued are remembered.
  taskTexts_ = std::move(texts);
  agentNames_ = std::move(names);
  return taskForms_;
}

const QList<int>& HistorySearchIndex::finishedOrder(const QList<TaskItem>& queue) {
  followQueue(queue);
  return finishedOrder_;
}

const HistorySearchIndex::SessionForms& HistorySearchIndex::sessionForms(const ArchivedSession& session) {
  const QList<ChatMessage>& messages = session.snapshot->messages;
  CachedSession& cached = sessions_[session.id];
  // The null title form tells a new entry from a known session without messages, as both have an
  // empty list.
  const bool sameMessages = cached.messages.constData() == messages.constData() &&
                            cached.messages.size() == messages.size() && !cached.forms.title.isNull();
  if (!sameMessages) {
    // The refilled list of forms may land in the same buffer with the same size, so narrowedFrom
    // could not tell that the remembered hits are stale.
    lastHits.remove(session.id);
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

namespace {

// The positions to look at: the last result when the query only grew since
// (a text that holds the longer query holds the shorter one), else all.
const QList<int>* narrowedFrom(const HistorySearchIndex::LastFilter& last, const void* list, qsizetype size,
                               const QString& query) {
  // After "ab" gave positions 2 and 5, "abc" looks at those two only, while "b" looks at all
  // again. An empty last query means nothing is remembered, and it must be ruled out because every
  // query starts with it.
  if (last.list == list && last.size == size && !last.query.isEmpty() && query.startsWith(last.query))
    return &last.result;
  return nullptr;
}

}  // namespace

QList<int> filterHistoryTasks(const QList<TaskItem>& queue, const QString& query, HistorySearchIndex& index) {
  // The reference stays good through taskForms below: the queue is the same, so followQueue
  // returns early and the order is not rebuilt.
  const QList<int>& order = index.finishedOrder(queue);
  if (query.isEmpty()) return order;
  const std::vector<HistorySearchIndex::TaskForms>& forms = index.taskForms(queue);
  const QList<int>* from = narrowedFrom(index.lastTasks, queue.constData(), queue.size(), query);
  QList<int> kept;
  for (const int i : from ? *from : order) {
    const HistorySearchIndex::TaskForms& f = forms[size_t(i)];
    if (f.text.contains(query) || f.agentName.contains(query)) kept.append(i);
  }
  // Replaced only after the loop, because `from` may point at the very result that is overwritten
  // here.
  index.lastTasks = {query, kept, queue.constData(), queue.size()};
  return kept;
}

QList<int> filterHistorySessions(const QList<ArchivedSession>& sessions, const QString& query,
                                 HistorySearchIndex& index) {
  QList<int> kept;
  if (query.isEmpty()) {
    for (int i = 0; i < sessions.size(); ++i) kept.append(i);
    return kept;
  }
  // The list is kept, so that its identity stays meaningful.
  if (index.sessionList_.constData() != sessions.constData() || index.sessionList_.size() != sessions.size()) {
    // The positions remembered for the former list say nothing about this one.
    index.sessionList_ = sessions;
    index.lastSessions = HistorySearchIndex::LastFilter();
  }
  const QList<int>* from = narrowedFrom(index.lastSessions, sessions.constData(), sessions.size(), query);
  QList<int> all;
  if (!from) {
    for (int i = 0; i < sessions.size(); ++i) all.append(i);
    from = &all;
  }
  for (const int i : *from) {
    // Forms are made only for the sessions still in question, so a query that grew doesn't touch
    // those already ruled out.
    const HistorySearchIndex::SessionForms& forms = index.sessionForms(sessions.at(i));
    if (forms.title.contains(query) ||
        std::any_of(forms.messages.cbegin(), forms.messages.cend(),
                    [&query](const QString& text) { return text.contains(query); }))
      kept.append(i);
  }
  index.lastSessions = {query, kept, sessions.constData(), sessions.size()};
  return kept;
}

HistoryCut historySearchHits(const ArchivedSession& session, const QString& query, HistorySearchIndex& index) {
  HistoryCut cut;
  if (query.isEmpty()) return cut;
  // Must precede taking `last`: sessionForms may remove this session's entry from lastHits, which
  // would leave the reference dangling.
  const QStringList& messages = index.sessionForms(session).messages;
  HistorySearchIndex::LastFilter& last = index.lastHits[session.id];
  const QList<int>* from = narrowedFrom(last, messages.constData(), messages.size(), query);
  QList<int> matching;
  const auto consider = [&](int i) {
    if (messages.at(i).contains(query)) matching.append(i);
  };
  if (from)
    for (const int i : *from) consider(i);
  else
    for (int i = 0; i < messages.size(); ++i) consider(i);
  // Only the messages count here, so a session found by its title alone gives an empty cut. With a
  // limit of 5, 12 matches would show 5 and leave 7 as more.
  cut.shown = matching.mid(0, kHistoryHitLines);
  cut.more = std::max<int>(0, int(matching.size()) - kHistoryHitLines);
  // The whole list of matches is remembered, not just the shown part, as a longer query may match
  // only among the rest.
  last = {query, std::move(matching), messages.constData(), messages.size()};
  return cut;
}

HistoryCut historySessionMessages(const QList<ChatMessage>& messages) {
  HistoryCut cut;
  int shown = 0;
  for (int i = 0; i < messages.size(); ++i) {
    // System messages are neither shown nor counted in `more`.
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

namespace {

// Of a long line, a hit shows this many characters before the match.
constexpr int kHitLeadCharacters = 30;
// Code units looked at on either side of a match: more than the shown
// characters take in any text but a pathological one.
constexpr qsizetype kHitSpan = 2000;

bool isBlankOrTab(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// The place in `text` of the unit at `formAt` of its search form, near
// enough for a hit line: lowering and composing change nothing across a
// point before a plain ASCII unit, so the text is walked in pieces that end
// at such points, and a place inside a piece is given as the piece's start.
qsizetype textPlace(QStringView text, qsizetype formAt) {
  // A piece is one unit and the non-ASCII units after it. For "e", a combining acute and "x", the
  // form has 2 units: the first piece takes 2 units of text and 1 of form, so place 1 of the form
  // gives 2, the "x". A place beyond the form gives the end of the text.
  qsizetype at = 0, formPosition = 0;
  while (at < text.size()) {
    qsizetype end = at + 1;
    while (end < text.size() && text.at(end).unicode() >= 0x80) ++end;
    const qsizetype length =
        end == at + 1 && text.at(at).unicode() < 0x80 ? 1 : historySearchForm(text.mid(at, end - at).toString()).size();
    if (formPosition + length > formAt) return at;
    formPosition += length;
    at = end;
  }
  return text.size();
}

QString withoutTrailingWhitespace(const QString& text) {
  qsizetype end = text.size();
  while (end > 0 && text.at(end - 1).isSpace()) --end;
  return text.left(end);
}

}  // namespace

// `form`, when given, must be the search form of `text`. `fromMessageStart` is false when `text`
// begins somewhere inside the message, so that its first line may lack its beginning.
QString historyHitLine(const QString& text, const QString& query, const QString* form, bool fromMessageStart) {
  const QString ownForm = form ? QString() : historySearchForm(text);
  const QString& f = form ? *form : ownForm;
  const qsizetype at = query.isEmpty() ? -1 : f.indexOf(query);
  if (at < 0) return historyHitText(text);
  // As many line feeds stand before the match in the form as in the text.
  const qsizetype feeds = QStringView(f).left(at).count(u'\n');
  qsizetype lineStart = 0;
  // Each step moves past one line feed: in "ab\ncd\nef" a match on "ef" has 2 before it, and
  // lineStart goes 0, 3, 6.
  for (qsizetype k = 0; k < feeds; ++k) lineStart = text.indexOf(QLatin1Char('\n'), lineStart) + 1;
  qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), lineStart);
  if (lineEnd < 0) lineEnd = text.size();
  const QStringView line = QStringView(text).mid(lineStart, lineEnd - lineStart);
  // Without a line feed before it the match may stand at 0, and a search back from -1 would start
  // at the end of the form instead.
  const qsizetype formLineStart = feeds == 0 ? 0 : f.lastIndexOf(QLatin1Char('\n'), at - 1) + 1;
  qsizetype formLineEnd = f.indexOf(QLatin1Char('\n'), at);
  if (formLineEnd < 0) formLineEnd = f.size();
  const qsizetype inForm = at - formLineStart;
  // Lines of equal length share their offsets, which spares the walk. The bound keeps the later
  // cuts inside the line.
  const qsizetype match =
      std::min(line.size(), formLineEnd - formLineStart == line.size() ? inForm : textPlace(line, inForm));

  // Indentation is left out, but never beyond the match.
  qsizetype lead = 0;
  while (lead < match && isBlankOrTab(line.at(lead))) ++lead;
  // A query that itself holds a line feed can run past this line, hence the bound.
  const qsizetype matchEnd = std::min(line.size(), match + std::max<qsizetype>(1, query.size()));
  // The line is shown from its beginning when that beginning is known to be there and the match
  // still fits in the characters shown.
  if ((feeds > 0 || fromMessageStart) && !hasMoreGraphemesThan(line.mid(lead, matchEnd - lead), kHistoryHitCharacters))
    return withoutTrailingWhitespace(firstGraphemes(line.mid(lead, kHitSpan).toString(), kHistoryHitCharacters));
  // Bounds the text split into graphemes on a very long line: with the match at 5000 and no
  // indentation, it starts at 3000.
  const qsizetype from = std::max(lead, match - kHitSpan);
  const QString shown = lastGraphemes(line.mid(from, match - from).toString(), kHitLeadCharacters) +
                        line.mid(match, kHitSpan).toString();
  // The ellipsis takes up one of the characters, so the text gets one fewer.
  return QStringLiteral("…") + withoutTrailingWhitespace(firstGraphemes(shown, kHistoryHitCharacters - 1));
}
QString historyMessageText(const QString& text) { return firstGraphemes(text, kHistoryMessageCharacters); }

}  // namespace korvantis
