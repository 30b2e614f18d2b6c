#include "history_archive_index.h"

#include "base/json.h"
#include "base/json_text.h"
#include "model/archive_messages.h"
#include "model/large_json.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <algorithm>

namespace korvantis {

namespace {

// The indexes of all searches together keep at most this much; the least
// recently used go first.
constexpr qsizetype kCacheBytes = 64 * 1024 * 1024;
constexpr int kMinFilterBits = 4096;
constexpr int kMaxFilterBits = 32768;

std::atomic<qsizetype> stretchesDecoded{0};

quint32 gramHash(quint64 key) { return quint32((key * 0x9E3779B97F4A7C15ULL) >> 32); }
quint32 pairHash(char16_t a, char16_t b) { return gramHash((quint64(2) << 48) | (quint64(a) << 16) | b); }
quint32 tripleHash(char16_t a, char16_t b, char16_t c) {
  return gramHash((quint64(3) << 48) | (quint64(a) << 32) | (quint64(b) << 16) | c);
}

bool hasBit(const QByteArray& filter, quint32 hash) {
  const quint32 bit = hash & quint32(filter.size() * 8 - 1);
  return (uchar(filter.constData()[bit >> 3]) >> (bit & 7)) & 1;
}

// Adds the pairs and triples of `text` that start at [from, to).
void addGrams(QByteArray& filter, QStringView text, qsizetype from, qsizetype to) {
  uchar* const bits = reinterpret_cast<uchar*>(filter.data());
  const quint32 mask = quint32(filter.size()) * 8 - 1;
  const auto set = [bits, mask](quint32 hash) {
    const quint32 bit = hash & mask;
    bits[bit >> 3] |= uchar(1u << (bit & 7));
  };
  const char16_t* const u = text.utf16();
  const qsizetype n = text.size();
  const qsizetype bothEnd = std::min(to, n - 2);  // where a triple still fits
  qsizetype p = from;
  for (; p < bothEnd; ++p) {
    set(pairHash(u[p], u[p + 1]));
    set(tripleHash(u[p], u[p + 1], u[p + 2]));
  }
  for (; p < to; ++p)
    if (p + 1 < n) set(pairHash(u[p], u[p + 1]));
}

// Where the stretch that starts at `from` of a string's written content
// ends: after about kStretchBytes, before a plain ASCII character that is no
// part of an escape. Lower case and composition change nothing across such
// a point, so that the search forms of the stretches, one after the other,
// are the search form of the whole text.
qsizetype stretchEnd(QByteArrayView content, qsizetype from) {
  const qsizetype n = content.size();
  qsizetype i = from;
  while (i < n) {
    const auto c = uchar(content[i]);
    if (i - from >= HistoryArchiveIndex::kStretchBytes && c < 0x80 && c != '\\') return i;
    if (c == '\\')
      i += i + 1 < n && content[i + 1] == 'u' ? 6 : 2;
    else
      ++i;
  }
  return n;
}

// The lower case of each UTF-16 unit as QString::toLower gives it (which
// maps each character on its own), for the units it maps to one unit.
// `several` marks the others (and the surrogates): a text holding one is
// lowered by QString itself.
struct LowerTable {
  char16_t unit[0x10000];
  bool several[0x10000];
};

const LowerTable& lowerTable() {
  static const LowerTable* const table = [] {
    auto* t = new LowerTable;
    for (uint c = 0; c < 0x10000; ++c) {
      const auto u = char16_t(c);
      t->unit[c] = u;
      t->several[c] = QChar::isSurrogate(u);
      if (t->several[c]) continue;
      const QString lowered = QString(QChar(u)).toLower();
      if (lowered.size() == 1)
        t->unit[c] = lowered.front().unicode();
      else
        t->several[c] = true;
    }
    return t;
  }();
  return *table;
}

int hexDigit(uchar c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Noncharacters and surrogates: how the readers take them is theirs to say.
bool isOddUnit(char16_t u) { return QChar::isSurrogate(u) || (u >= 0xFDD0 && u <= 0xFDEF) || u >= 0xFFFE; }

// The search form of a string's written content in one pass: unescaped,
// decoded from UTF-8 and lowered unit by unit into `out`, then composed
// where historySearchForm would compose it. False for what this pass leaves
// to the ordinary reader and historySearchForm (anything but well-formed
// text of the basic plane whose units each lower to one unit); `out` is
// then undefined.
bool quickSearchForm(QByteArrayView content, QString& out) {
  const LowerTable& lower = lowerTable();
  out.resize(content.size());  // at most one unit per byte
  char16_t* d = reinterpret_cast<char16_t*>(out.data());
  char16_t* const start = d;
  const auto* p = reinterpret_cast<const uchar*>(content.data());
  const uchar* const end = p + content.size();
  bool composing = false;
  while (p < end) {
    // Plain ASCII, the bulk of most texts, lowers on its own.
    while (p < end && *p >= 0x20 && *p < 0x80 && *p != '\\') {
      const uchar c = *p++;
      *d++ = char16_t(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
    }
    if (p == end) break;
    const uchar c = *p;
    char16_t u;
    if (c == '\\') {
      if (end - p < 2) return false;
      switch (p[1]) {
        case '"': u = '"'; break;
        case '\\': u = '\\'; break;
        case '/': u = '/'; break;
        case 'b': u = 0x08; break;
        case 'f': u = 0x0C; break;
        case 'n': u = 0x0A; break;
        case 'r': u = 0x0D; break;
        case 't': u = 0x09; break;
        case 'u': {
          if (end - p < 6) return false;
          int value = 0;
          for (int k = 2; k < 6; ++k) {
            const int digit = hexDigit(p[k]);
            if (digit < 0) return false;
            value = value * 16 + digit;
          }
          u = char16_t(value);
          p += 4;
          break;
        }
        default: return false;
      }
      p += 2;
    } else if (c >= 0xC2 && c <= 0xDF) {
      if (end - p < 2 || (p[1] & 0xC0) != 0x80) return false;
      u = char16_t(((c & 0x1F) << 6) | (p[1] & 0x3F));
      p += 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      const uchar lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
      if (end - p < 3 || p[1] < lo || p[1] > hi || (p[2] & 0xC0) != 0x80) return false;
      u = char16_t(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
      p += 3;
    } else {
      return false;  // a control, four bytes (a pair of surrogates), or not UTF-8
    }
    if (isOddUnit(u) || lower.several[u]) return false;
    const char16_t l = lower.unit[u];
    composing |= l >= 0x0300 && (l < 0x0400 || l > 0x04FF);
    *d++ = l;
  }
  out.truncate(d - start);
  if (composing) out = out.normalized(QString::NormalizationForm_C);
  return true;
}

// The text of a string's written content, decoded as the messages' reader
// decodes it; absent when it does not decode.
std::optional<QString> decodeContent(QByteArrayView content) {
  QByteArray wrapped;
  wrapped.reserve(content.size() + 8);
  wrapped.append("{\"t\":\"");
  wrapped.append(content.data(), content.size());
  wrapped.append("\"}");
  thread_local JsonTextTree tree;
  if (tree.read(wrapped, kMaxElementDepth)) {
    const qsizetype member = tree.member(0, u"t");
    std::optional<QString> text;
    if (member >= 0 && tree.at(member).type == QJsonValue::String) text = tree.at(member).string;
    tree.clear();
    return text;
  }
  const std::optional<QJsonObject> object = parseJsonObject(wrapped);
  if (!object || !object->value(QStringLiteral("t")).isString()) return std::nullopt;
  return object->value(QStringLiteral("t")).toString();
}

QString placeKey(const ArchivedSnapshot::Place& place) {
  const ArchivedSnapshot::FileStamp& s = place.stamp;
  return QStringLiteral("%1\n%2:%3:%4:%5:%6:%7")
      .arg(place.path)
      .arg(s.device)
      .arg(s.inode)
      .arg(s.size)
      .arg(s.modifiedNs)
      .arg(place.offset)
      .arg(place.length);
}

struct Slot {
  QMutex reading;  // one reader per file; the others wait for its index
  bool read = false;
  std::shared_ptr<const HistoryArchiveIndex> index;
  quint64 used = 0;
};

struct Cache {
  QMutex mutex;
  QHash<QString, std::shared_ptr<Slot>> slots;
  quint64 clock = 0;
  qsizetype bytes = 0;

  static Cache& instance() {
    static Cache cache;
    return cache;
  }
  // Drops the least recently used until the rest fit. Under the mutex.
  void trim() {
    while (bytes > kCacheBytes) {
      auto oldest = slots.end();
      for (auto it = slots.begin(); it != slots.end(); ++it)
        if ((*it)->read && (*it)->index && (oldest == slots.end() || (*it)->used < (*oldest)->used)) oldest = it;
      if (oldest == slots.end()) return;
      bytes -= (*oldest)->index->size();
      slots.erase(oldest);
    }
  }
};

}  // namespace

// Reads stretches from the indexed file, which is opened on first use and
// must still be the one indexed.
class HistoryArchiveIndex::Reader {
 public:
  explicit Reader(const ArchivedSnapshot::Place& place) : place_(place) {}

  // `counted`: a read to find a match (not one for a hit's line).
  std::optional<QString> text(qint64 begin, qint64 end, bool counted = true) {
    if (!opened_) {
      opened_ = true;
      file_.setFileName(place_.path);
      good_ = file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered) &&
              ArchivedSnapshot::FileStamp::of(file_.handle()) == place_.stamp;
    }
    if (!good_ || !file_.seek(begin)) return std::nullopt;
    const QByteArray bytes = file_.read(end - begin);
    if (bytes.size() != end - begin) return std::nullopt;
    if (counted) stretchesDecoded.fetch_add(1, std::memory_order_relaxed);
    return decodeContent(bytes);
  }

 private:
  const ArchivedSnapshot::Place& place_;
  QFile file_;
  bool opened_ = false;
  bool good_ = false;
};

qsizetype HistoryArchiveIndex::stretchesRead() { return stretchesDecoded.load(); }

void HistoryArchiveIndex::clearCache() {
  Cache& cache = Cache::instance();
  QMutexLocker lock(&cache.mutex);
  cache.slots.clear();
  cache.bytes = 0;
}

std::shared_ptr<const HistoryArchiveIndex> HistoryArchiveIndex::of(const ArchivedSnapshot& snapshot,
                                                                   const std::atomic<bool>& abandon) {
  const std::optional<ArchivedSnapshot::Place> place = snapshot.filePlace();
  if (!place) return nullptr;
  const QString key = placeKey(*place);
  Cache& cache = Cache::instance();
  std::shared_ptr<Slot> slot;
  {
    QMutexLocker lock(&cache.mutex);
    std::shared_ptr<Slot>& entry = cache.slots[key];
    if (!entry) entry = std::make_shared<Slot>();
    entry->used = ++cache.clock;
    if (entry->read) return entry->index;
    slot = entry;
  }
  QMutexLocker reading(&slot->reading);
  {
    QMutexLocker lock(&cache.mutex);
    if (slot->read) return slot->index;
  }
  std::shared_ptr<const HistoryArchiveIndex> index = read(*place, abandon);
  if (!index && abandon.load()) return nullptr;  // left for a later search
  QMutexLocker lock(&cache.mutex);
  slot->read = true;
  slot->index = index;
  if (index && cache.slots.value(key) == slot) {
    cache.bytes += index->size();
    cache.trim();
  }
  return index;
}

std::shared_ptr<const HistoryArchiveIndex> HistoryArchiveIndex::read(const ArchivedSnapshot::Place& place,
                                                                     const std::atomic<bool>& abandon) {
  QFile file(place.path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ||
      ArchivedSnapshot::FileStamp::of(file.handle()) != place.stamp || !file.seek(place.offset))
    return nullptr;
  const QByteArray text = file.read(place.length);
  if (text.size() != place.length) return nullptr;
  const std::optional<QList<QByteArrayView>> elements = archivedMessageTexts(text);
  if (!elements) return nullptr;
  auto index = std::make_shared<HistoryArchiveIndex>();
  index->place_ = place;
  index->size_ = sizeof(HistoryArchiveIndex) + place.path.size() * 2;
  for (const QByteArrayView element : *elements) {
    if (abandon.load(std::memory_order_relaxed)) return nullptr;
    Message message;
    // A long text is read in stretches, each decoded on its own; the rest
    // of the message is read with the head of its text only.
    const std::optional<QByteArrayView> written = archivedMessageText(element);
    bool cut = written && written->size() > kKeptBytes && written->front() == '"' && written->back() == '"';
    if (cut) {
      const std::optional<ChatMessage> head = readMessageHead(element, kHistoryHitCharacters);
      // As the messages are searched one by one: those after one that does
      // not read are not looked at.
      if (!head) break;
      message.role = head->role;
      const QByteArrayView content = written->sliced(1, written->size() - 2);
      const qint64 base = place.offset + (content.data() - text.constData());
      QString tail;  // the last two units of the previous stretch's form
      QString form;  // of the stretch at hand (its room serves the next)
      for (qsizetype from = 0; from < content.size();) {
        if (abandon.load(std::memory_order_relaxed)) return nullptr;
        const qsizetype to = stretchEnd(content, from);
        const QByteArrayView bytes = content.sliced(from, to - from);
        if (!quickSearchForm(bytes, form)) {
          const std::optional<QString> piece = decodeContent(bytes);
          if (!piece) {
            cut = false;
            break;
          }
          form = historySearchForm(*piece);
        }
        Stretch stretch;
        stretch.begin = base + from;
        stretch.end = base + to;
        stretch.formLength = form.size();
        const int bits = int(std::clamp<quint64>(qNextPowerOfTwo(quint64(2 * form.size())), kMinFilterBits, kMaxFilterBits));
        stretch.filter = QByteArray(bits / 8, '\0');
        addGrams(stretch.filter, form, 0, form.size());
        if (!message.stretches.isEmpty() && !tail.isEmpty()) {
          // Pairs and triples that start in the previous stretch and end here.
          const QString across = tail + form.first(std::min<qsizetype>(2, form.size()));
          addGrams(message.stretches.last().filter, across, 0, tail.size());
        }
        tail = form.right(2);
        message.stretches.append(std::move(stretch));
        from = to;
      }
      // A text that does not decode fails its message, as a whole reading would.
      if (!cut) break;
    } else {
      const std::optional<ChatMessage> decoded = readMessage(element);
      if (!decoded) break;
      message.role = decoded->role;
      message.form = historySearchForm(decoded->text);
      if (written && written->size() >= 2 && written->front() == '"' && written->back() == '"') {
        message.textBegin = place.offset + (written->data() + 1 - text.constData());
        message.textEnd = message.textBegin + written->size() - 2;
      }
    }
    index->size_ += sizeof(Message) + message.form.size() * 2;
    for (const Stretch& s : message.stretches) index->size_ += sizeof(Stretch) + s.filter.size();
    index->messages_.append(std::move(message));
  }
  return index;
}

qsizetype HistoryArchiveIndex::reachOf(const QList<Stretch>& stretches, qsizetype b, qsizetype queryLength) {
  qsizetype last = b;
  for (qsizetype reach = 0; last + 1 < stretches.size() && reach < queryLength - 1;)
    reach += stretches[++last].formLength;
  return last;
}

std::optional<qsizetype> HistoryArchiveIndex::matchingStretch(const Message& message, const QString& query,
                                                              const QList<quint32>& grams, Reader& reader,
                                                              const std::atomic<bool>& stop, bool* stopped) const {
  if (message.stretches.isEmpty()) return message.form.contains(query) ? std::optional<qsizetype>(0) : std::nullopt;
  const QList<Stretch>& stretches = message.stretches;
  const qsizetype n = stretches.size();
  for (qsizetype b = 0; b < n; ++b) {
    if (stop.load(std::memory_order_relaxed)) {
      *stopped = true;
      return std::nullopt;
    }
    // The stretches that a match starting in this one can reach: each of
    // its pairs or triples starts in one of them.
    const qsizetype last = reachOf(stretches, b, query.size());
    bool candidate = true;
    for (const quint32 gram : grams) {
      bool held = false;
      for (qsizetype s = b; s <= last && !held; ++s) held = hasBit(stretches[s].filter, gram);
      if (!held) {
        candidate = false;
        break;
      }
    }
    if (!candidate) continue;
    const std::optional<QString> text = reader.text(stretches[b].begin, stretches[last].end);
    if (!text) return std::nullopt;
    // What was read is a piece of the message: a match anywhere in it is one.
    if (historySearchForm(*text).contains(query)) return b;
  }
  return std::nullopt;
}

QString HistoryArchiveIndex::hitLine(const Message& message, qsizetype stretch, const QString& query,
                                     Reader& reader) const {
  if (message.stretches.isEmpty()) {
    // Read again for its letters as written; failing that, as the search
    // compares them.
    if (message.textEnd > message.textBegin)
      if (const std::optional<QString> text = reader.text(message.textBegin, message.textEnd, false))
        return historyHitLine(*text, query);
    return historyHitLine(message.form, query, &message.form);
  }
  // The stretches of the match and one more on each side: more than a hit
  // line shows before and after its match. No match starts in the one
  // before, so the first match in the piece is the message's first.
  const QList<Stretch>& stretches = message.stretches;
  const qsizetype from = std::max<qsizetype>(0, stretch - 1);
  const qsizetype to = std::min(stretches.size() - 1, reachOf(stretches, stretch, query.size()) + 1);
  const std::optional<QString> piece = reader.text(stretches[from].begin, stretches[to].end, false);
  return piece ? historyHitLine(*piece, query, nullptr, from == 0) : QString();
}

int HistoryArchiveIndex::search(const QString& query, const std::atomic<bool>& stop, HistoryHits* hits,
                                bool* stopped) const {
  *stopped = false;
  // The query's pairs (a query of two) or triples; a single character has none.
  QList<quint32> grams;
  if (query.size() == 2) {
    grams.append(pairHash(query[0].unicode(), query[1].unicode()));
  } else if (query.size() >= 3) {
    for (qsizetype p = 0; p + 2 < query.size(); ++p) {
      const quint32 h = tripleHash(query[p].unicode(), query[p + 1].unicode(), query[p + 2].unicode());
      if (!grams.contains(h)) grams.append(h);
    }
  }
  Reader reader(place_);
  int matching = 0;
  for (const Message& message : messages_) {
    const std::optional<qsizetype> stretch = matchingStretch(message, query, grams, reader, stop, stopped);
    if (!stretch) {
      if (*stopped) return matching;
      continue;
    }
    if (++matching <= kHistoryHitLines) hits->lines.append({message.role, hitLine(message, *stretch, query, reader)});
  }
  hits->more = std::max(0, matching - kHistoryHitLines);
  return matching;
}

}  // namespace korvantis
