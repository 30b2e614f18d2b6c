/*
 * Builds a repeatable session of mixed prose, code and emoji from a seed, and reduces a session to
 * counts, a SHA-256 and the draft. The random choices come from one generator, so adding, removing
 * or reordering a draw changes what is generated after it. The snapshot and the sealed file are
 * summed by separate loops that feed the same fields in the same order through one helper; a
 * change to either loop needs the same change in the other, or equal sessions stop comparing
 * equal.
 */
#include "stress_session.h"

#include "base/ids.h"
#include "model/local_agent.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <openssl/evp.h>
#include <cstring>
#include <iterator>
#include <memory>

namespace korvantis::stress {

namespace {

const char* const kWords[] = {
    "функция", "возвращает", "значение", "потока", "ошибку", "сборка", "проверка", "файл",
    "строку", "память", "очередь", "задача", "агент", "ответ", "сессия", "ключ", "диск",
    "буфер", "читает", "пишет", "поток", "вызов", "тест", "падает", "иногда", "после",
    "перезапуска", "the", "reader", "returns", "early", "while", "decoding", "elements",
    "of", "a", "large", "list", "and", "then", "frees", "its", "buffer", "slowly"};
const char* const kEmoji[] = {"🚀", "✅", "🔥", "👍🏽", "👨‍👩‍👧", "🧪", "⚠️", "📦", "🙂", "💾"};

// Code as agents write it: strings with quotes and escapes, brackets and
// braces inside strings, tabs, JSON inside the text.
const char* const kCode[] = {
    "```cpp\nstd::optional<QString> read(const QString& path) {\n  QFile f(path);\n"
    "  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;  // \"нет файла\"\n"
    "  return QString::fromUtf8(f.readAll()).replace(\"\\\\n\", \"\\n\");\n}\n```\n",
    "```json\n{\"messages\": [{\"id\": 1, \"text\": \"a \\\"quoted\\\" [text] {braces}\"}], "
    "\"taskQueue\": [], \"draftTask\": \"\\\\\"}\n```\n",
    "```bash\ngrep -rn \"TODO\\|FIXME\" src/ | awk -F: '{print $1}' | sort -u\t# tab\n"
    "printf '%s\\n' \"$HOME\" ]]]} {{{[\n```\n",
    "```python\ndef split(s: str) -> list[str]:\n    return [p for p in s.split(\"\\\\\") if p]  # 🐍\n```\n",
    "```diff\n--- a/src/main.cpp\n+++ b/src/main.cpp\n@@ -1,3 +1,4 @@\n-int x = 0;\n"
    "+int x = 1; // ✅ \"fixed\"\n \treturn {x, [y]};\n```\n",
    "```swift\nlet map: [String: [Int]] = [\"a\": [1, 2], \"b\": []]\nprint(\"\\(map)\")\r\n```\n"};

class TextMaker {
 public:
  explicit TextMaker(quint32 seed) : random_(seed) {}

  int below(int n) { return int(random_.bounded(n)); }

  QUuid id() {
    QByteArray bytes(16, Qt::Uninitialized);
    for (char& b : bytes) b = char(random_.bounded(256));
    // Version 4 goes in the high half of byte 6 and the RFC 4122 variant in the top two bits of
    // byte 8: 0xb7 becomes 0x47 in the first, 0xff becomes 0xbf in the second.
    bytes[6] = char((bytes[6] & 0x0f) | 0x40);
    bytes[8] = char((bytes[8] & 0x3f) | 0x80);
    return QUuid::fromRfc4122(bytes);
  }

  // Prose and code, about `size` UTF-8 bytes of it.
  QString text(qsizetype size) {
    QByteArray out;
    out.reserve(size + 1024);
    // Length is counted in UTF-8 bytes, where a Cyrillic letter takes two. Whole pieces are
    // appended, so the result can overshoot `size` but does not end in the middle of a character;
    // a size of 0 gives an empty string.
    while (out.size() < size) {
      const int kind = below(10);
      if (kind < 2) {
        out += kCode[below(int(std::size(kCode)))];
      } else {
        const int words = 8 + below(40);
        for (int i = 0; i < words; ++i) {
          if (i) out += ' ';
          out += kWords[below(int(std::size(kWords)))];
          if (below(12) == 0) out += kEmoji[below(int(std::size(kEmoji)))];
        }
        out += below(3) == 0 ? ".\n\n" : ". ";
      }
    }
    return QString::fromUtf8(out);
  }

 private:
  QRandomGenerator random_;
};

// The separator after each text keeps the boundaries in the hash: "ab", "c" and "a", "bc" would
// otherwise sum the same. An empty text still adds its separator.
void addField(QCryptographicHash& hash, const QString& text) {
  hash.addData(text.toUtf8());
  hash.addData(QByteArrayView("\x1f", 1));
}

}  // namespace

SessionSnapshot makeSession(quint32 seed, qsizetype bytes, int messages, int tasks) {
  TextMaker make(seed);
  SessionSnapshot s;
  s.draftTask = QStringLiteral("Проверь загрузку 🚀");
  s.selectedAgentID = QStringLiteral("builtin-codex");
  s.autoRoute = true;
  s.contextSummaries = {{QStringLiteral("builtin-codex"), make.text(2000)},
                        {QStringLiteral("builtin-claude"), make.text(1500)}};
  s.pinnedArtifactKeys = {QStringLiteral("diff|src/main.cpp|+int x = 1;")};
  // A fixed start, not the current time, keeps the timestamps the same from run to run.
  const QDateTime start(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
  // A quarter of the bytes go to the tasks, the rest to the messages; each
  // gets a share between a tenth and twice the mean, so that sizes vary.
  const qsizetype messageBytes = messages > 0 ? bytes * 3 / 4 / messages : 0;
  // Zero counts are caught before the division. For 1,200,000 bytes, 120 messages and 60 tasks the
  // means are 7,500 and 5,000 bytes.
  const qsizetype taskBytes = tasks > 0 ? bytes / 4 / tasks : 0;
  // A mean of 5,000 gives 500 + 5,000 * (0 to 189) / 100, that is 500 to 9,950 bytes; the floor of
  // 200 takes over for small means and for a mean of 0.
  const auto share = [&](qsizetype mean) { return qMax<qsizetype>(200, mean / 10 + mean * make.below(190) / 100); };
  const QStringList authors = {QStringLiteral("Вы"), QStringLiteral("Claude"), QStringLiteral("Codex"),
                               QStringLiteral("Gemini")};
  for (int i = 0; i < messages; ++i) {
    ChatMessage m;
    m.id = make.id();
    m.role = i % 2 ? MessageRole::assistant : MessageRole::user;
    m.author = authors[i % 2 ? 1 + make.below(3) : 0];
    m.timestamp = start.addSecs(i * 37);
    if (make.below(8) == 0) m.reaction = MessageReaction::thumbsUp;
    qsizetype size = share(messageBytes);
    if (m.role == MessageRole::user && make.below(4) == 0) {
      AttachedFile file;
      file.id = make.id();
      file.name = QStringLiteral("заметки-%1.md").arg(i);
      file.content = make.text(size / 2);
      file.size = file.content->toUtf8().size();
      m.attachments.append(file);
      // The body gets what the attachment left: of 1,001 bytes the file takes 500 and the text
      // 501.
      size -= size / 2;
    }
    m.text = make.text(size);
    s.messages.append(m);
  }
  const QList<LocalAgent>& agents = LocalAgent::builtInAgents();
  for (int i = 0; i < tasks; ++i) {
    TaskItem t;
    t.id = make.id();
    t.text = make.text(300);
    t.agent = agents.at(i % agents.size());
    t.createdAt = start.addSecs(i * 60);
    t.state = TaskState(make.below(4));
    t.statusDetail = taskStateRawValue(t.state);
    t.outputPreview = make.text(3000);
    t.progress = make.below(101) / 100.0;
    // This share covers the three artifacts alone, a third each; the 300 and 3,000 bytes of text
    // and preview above come on top of it.
    const qsizetype size = share(taskBytes);
    for (int a = 0; a < 3; ++a) {
      TaskArtifact artifact;
      artifact.id = make.id();
      artifact.kind = a == 0 ? ArtifactKind::diff : a == 1 ? ArtifactKind::file : ArtifactKind::log;
      artifact.title = QStringLiteral("src/модуль_%1.cpp").arg(i);
      artifact.content = make.text(size / 3);
      artifact.createdAt = t.createdAt.addSecs(a);
      t.artifacts.append(artifact);
    }
    s.taskQueue.append(t);
  }
  if (!s.taskQueue.isEmpty()) s.selectedTaskID = s.taskQueue.first().id;
  return s;
}

// Percent-encoding removes spaces and line breaks from the draft, so it cannot split into more
// fields or lines: "a b" is written as "a%20b".
QByteArray SessionSummary::line() const {
  return QByteArray::number(messages) + ' ' + QByteArray::number(tasks) + ' ' + checksum + ' ' +
         draft.toUtf8().toPercentEncoding();
}

std::optional<SessionSummary> SessionSummary::fromLine(const QByteArray& line) {
  const QList<QByteArray> fields = line.trimmed().split(' ');
  if (fields.size() != 4) return std::nullopt;
  SessionSummary s;
  bool ok1 = false, ok2 = false;
  s.messages = fields[0].toLongLong(&ok1);
  s.tasks = fields[1].toLongLong(&ok2);
  s.checksum = fields[2];
  s.draft = QString::fromUtf8(QByteArray::fromPercentEncoding(fields[3]));
  if (!ok1 || !ok2) return std::nullopt;
  return s;
}

// Roles, times, reactions, titles and task states are not hashed. An attachment without content
// adds nothing, whereas empty content adds a separator.
SessionSummary summarize(const SessionSnapshot& snapshot) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  for (const ChatMessage& m : snapshot.messages) {
    addField(hash, uuidText(m.id));
    addField(hash, m.author);
    addField(hash, m.text);
    for (const AttachedFile& file : m.attachments)
      if (file.content) addField(hash, *file.content);
  }
  for (const TaskItem& t : snapshot.taskQueue) {
    addField(hash, uuidText(t.id));
    addField(hash, t.text);
    addField(hash, t.outputPreview);
    for (const TaskArtifact& artifact : t.artifacts) addField(hash, artifact.content);
  }
  return {snapshot.messages.size(), snapshot.taskQueue.size(), hash.result().toHex(), snapshot.draftTask};
}

// `error` is written without a null check on each failure and left alone on success, so the caller
// must pass a valid pointer.
std::optional<SessionSummary> summarizeFileIndependently(const QString& path, const QByteArray& key,
                                                         QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("cannot open ") + path;
    return std::nullopt;
  }
  const QByteArray sealed = file.readAll();
  constexpr int kNonce = 12, kTag = 16;
  // A file of exactly 28 bytes passes with an empty text. The key length is checked because the
  // cipher call takes a bare pointer and reads 32 bytes from it.
  if (sealed.size() < kNonce + kTag || key.size() != 32) {
    *error = QStringLiteral("too short for a sealed file, or no key of 32 bytes");
    return std::nullopt;
  }
  // AES-256-GCM: nonce | text | tag, deciphered whole.
  const auto* in = reinterpret_cast<const unsigned char*>(sealed.constData());
  // In a file of 1,000 bytes the text is 972 bytes long and the tag starts at offset 984.
  const int textSize = int(sealed.size() - kNonce - kTag);
  QByteArray plain(textSize, Qt::Uninitialized);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int n = 0, last = 0;
  unsigned char tag[kTag];
  std::memcpy(tag, in + kNonce + textSize, kTag);
  // The order matters: the cipher is chosen first, the nonce length is set before key and nonce go
  // in, and the tag is set before the final call, which compares it. Until that call returns 1,
  // `plain` holds unauthenticated bytes and must not be used.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                         in) != 1 ||
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &n, in + kNonce, textSize) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + n, &last) != 1) {
    *error = QStringLiteral("does not open under the key");
    return std::nullopt;
  }
  QJsonParseError parsed;
  const QJsonDocument document = QJsonDocument::fromJson(plain, &parsed);
  if (!document.isObject()) {
    *error = QStringLiteral("not a JSON object: ") + parsed.errorString();
    return std::nullopt;
  }
  const QJsonObject object = document.object();
  QCryptographicHash hash(QCryptographicHash::Sha256);
  // A missing or non-array value becomes an empty array, so it shows up as a count of 0 rather
  // than an error.
  const QJsonArray messages = object.value(QStringLiteral("messages")).toArray();
  const QJsonArray tasks = object.value(QStringLiteral("taskQueue")).toArray();
  for (const QJsonValue& value : messages) {
    const QJsonObject m = value.toObject();
    // Parsing the id and printing it again gives it the same form as in `summarize`, however the
    // file spells it.
    addField(hash, uuidText(QUuid::fromString(m.value(QStringLiteral("id")).toString())));
    addField(hash, m.value(QStringLiteral("author")).toString());
    addField(hash, m.value(QStringLiteral("text")).toString());
    // The presence of the key stands for the optional content in `summarize`; an empty string is
    // still hashed.
    for (const QJsonValue& file : m.value(QStringLiteral("attachments")).toArray())
      if (file.toObject().contains(QStringLiteral("content")))
        addField(hash, file.toObject().value(QStringLiteral("content")).toString());
  }
  for (const QJsonValue& value : tasks) {
    const QJsonObject t = value.toObject();
    addField(hash, uuidText(QUuid::fromString(t.value(QStringLiteral("id")).toString())));
    addField(hash, t.value(QStringLiteral("text")).toString());
    addField(hash, t.value(QStringLiteral("outputPreview")).toString());
    for (const QJsonValue& artifact : t.value(QStringLiteral("artifacts")).toArray())
      addField(hash, artifact.toObject().value(QStringLiteral("content")).toString());
  }
  return SessionSummary{messages.size(), tasks.size(), hash.result().toHex(),
                        object.value(QStringLiteral("draftTask")).toString()};
}

}  // namespace korvantis::stress
