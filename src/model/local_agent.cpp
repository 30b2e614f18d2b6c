/*
 * Converts agent records to and from JSON, holds the catalogue of built-in agents and turns an
 * agent's argument template into the arguments for one task. Writing and reading each have one
 * field-by-field description, write and read. The catalogue's templates and buildArguments share
 * one placeholder constant, so both sides agree on which element the task replaces. The ids given
 * in the catalogue are spelled out again in agentColor, which picks a colour by them.
 */
#include "local_agent.h"

#include "base/json.h"

#include <QHash>
#include <QJsonArray>

namespace korvantis {

using namespace Qt::StringLiterals;

namespace {

const QString kTaskPlaceholder = QStringLiteral("{task}");

// The text parameters other than description and keywords are plain UTF-8 literals, converted
// here. Every agent made this way starts enabled.
LocalAgent builtIn(const char* id, const char* name, const char* binary, QStringList arguments,
                   const char* icon, const QString& description, QStringList keywords) {
  // Filled by position, so the values must follow the order of the fields in LocalAgent. Most are
  // QString: two swapped ones would still compile.
  return LocalAgent{QString::fromUtf8(id),       QString::fromUtf8(name), QString::fromUtf8(binary),
                    std::move(arguments),        QString::fromUtf8(icon), description,
                    std::move(keywords),         true};
}

QList<LocalAgent> makeBuiltInAgents() {
  // An id changed here must be changed in agentColor too, or the agent falls to the last colour
  // there. Some keywords are word stems: "архитект" begins both "архитектура" and "архитектор".
  return {
      builtIn("builtin-claude", "Claude", "claude", {QStringLiteral("-p"), kTaskPlaceholder},
              "text.magnifyingglass", QStringLiteral("Анализ, ревью, документация, объяснения"),
              {QStringLiteral("review"), QStringLiteral("ревью"), QStringLiteral("документа"),
               QStringLiteral("анализ"), QStringLiteral("security"), QStringLiteral("безопас"),
               QStringLiteral("объясни"), QStringLiteral("расскажи"), QStringLiteral("опиши"),
               QStringLiteral("сравни"), QStringLiteral("проверь"), QStringLiteral("почему"),
               QStringLiteral("переведи"), QStringLiteral("резюме"), QStringLiteral("summary")}),
      builtIn("builtin-codex", "Codex", "codex",
              {QStringLiteral("exec"), QStringLiteral("--skip-git-repo-check"),
               QStringLiteral("--ephemeral"), QStringLiteral("--color"), QStringLiteral("never"),
               kTaskPlaceholder},
              "chevron.left.forwardslash.chevron.right",
              QStringLiteral("Архитектура, рефакторинг, инженерные задачи"),
              {QStringLiteral("swift"), QStringLiteral("xcode"), QStringLiteral("macos"),
               QStringLiteral("архитект"), QStringLiteral("тест"), QStringLiteral("рефактор"),
               QStringLiteral("cli"), QStringLiteral("kotlin"), QStringLiteral("java"),
               QStringLiteral("typescript"), QStringLiteral("react"), QStringLiteral("dockerfile"),
               QStringLiteral("баг"), QStringLiteral("ошибк"), QStringLiteral("исправь"),
               QStringLiteral("почини"), QStringLiteral("дебаг"), QStringLiteral("debug")}),
      builtIn("builtin-gemini", "Gemini", "gemini",
              {QStringLiteral("-p"), kTaskPlaceholder, QStringLiteral("--yolo")}, "sparkles",
              QStringLiteral("UI, идеи, креатив, контент, дизайн"),
              {QStringLiteral("дизайн"), QStringLiteral("ui"), QStringLiteral("ux"),
               QStringLiteral("frontend"), QStringLiteral("анимац"), QStringLiteral("контент"),
               QStringLiteral("презента"), QStringLiteral("изображен"), QStringLiteral("вёрстк"),
               QStringLiteral("верстк"), QStringLiteral("layout"), QStringLiteral("придумай"),
               QStringLiteral("идея"), QStringLiteral("креатив"), QStringLiteral("текст для")}),
      builtIn("builtin-qwen", "Qwen", "qwen",
              {QStringLiteral("-p"), kTaskPlaceholder, QStringLiteral("--auth-type"),
               QStringLiteral("qwen-oauth")},
              "bolt.fill", QStringLiteral("Быстрый код, прототипы, скрипты, автоматизация"),
              {QStringLiteral("python"), QStringLiteral("скрипт"), QStringLiteral("прототип"),
               QStringLiteral("быстро"), QStringLiteral("автоматизац"), QStringLiteral("бот"),
               QStringLiteral("flask"), QStringLiteral("django"), QStringLiteral("fastapi"),
               QStringLiteral("bash"), QStringLiteral("shell"), QStringLiteral("парс"),
               QStringLiteral("pandas"), QStringLiteral("напиши код"),
               QStringLiteral("напиши функц")}),
      builtIn("builtin-glm5", "GLM 5", "glm", {QStringLiteral("-p"), kTaskPlaceholder},
              "brain.head.profile",
              QStringLiteral("Математика, логика, алгоритмы, глубокий reasoning"),
              {QStringLiteral("матем"), QStringLiteral("алгоритм"), QStringLiteral("логик"),
               QStringLiteral("reasoning"), QStringLiteral("доказ"), QStringLiteral("теорем"),
               QStringLiteral("оптимизац"), QStringLiteral("сложн"), QStringLiteral("глубок"),
               QStringLiteral("рассужд"), QStringLiteral("китайск"), QStringLiteral("chinese"),
               QStringLiteral("analysis")}),
  };
}

}  // namespace

QJsonObject LocalAgent::toJson() const { return JsonWriter::recordJson(*this); }

// The key lookups and their errors are left to read; this only puts a reader around the object.
std::optional<LocalAgent> LocalAgent::fromJson(const QJsonObject& object, QString* error) {
  JsonReader reader(object);
  return read(reader, error);
}

// Written in the order of the keys, as the compact text has them.
void LocalAgent::write(JsonWriter& w) const {
  // A new field goes in at its sorted place, not at the end: "icon", "id", "isEnabled" stand in
  // this order because c < d < s. It needs its line in read and in qHash as well.
  w.stringList("arguments"_L1, arguments);
  w.string("binary"_L1, binary);
  w.string("description"_L1, description);
  w.string("icon"_L1, icon);
  w.string("id"_L1, id);
  w.boolean("isEnabled"_L1, isEnabled);
  w.stringList("keywords"_L1, keywords);
  w.string("name"_L1, name);
}

std::optional<LocalAgent> LocalAgent::read(JsonReader& reader, QString* error) {
  LocalAgent agent;
  // Fields are looked up by key, so the order here need not match that of write.
  agent.id = reader.string(QStringLiteral("id"));
  agent.name = reader.string(QStringLiteral("name"));
  agent.binary = reader.string(QStringLiteral("binary"));
  agent.arguments = reader.stringList(QStringLiteral("arguments"));
  agent.icon = reader.string(QStringLiteral("icon"));
  agent.description = reader.string(QStringLiteral("description"));
  agent.keywords = reader.stringList(QStringLiteral("keywords"));
  agent.isEnabled = reader.boolean(QStringLiteral("isEnabled"));
  // One check after all the fields stands for a check on each: if the reader reports a failure,
  // the partly filled agent is dropped and never reaches the caller. The error text is touched
  // only on failure, and only when the caller passed a place for it.
  if (!reader.ok()) {
    if (error) *error = reader.error();
    return std::nullopt;
  }
  return agent;
}

// Gives exactly one argument per template element, in template order. For Codex and the task "fix
// a b" the result is exec, --skip-git-repo-check, --ephemeral, --color, never, "fix a b": the
// spaces do not split the task. An empty task still yields an empty argument, and a template
// without the placeholder ignores the task.
QStringList LocalAgent::buildArguments(const QString& task) const {
  QStringList result;
  result.reserve(arguments.size());
  for (const QString& element : arguments)
    result.append(element == kTaskPlaceholder ? task : element);
  return result;
}

const QList<LocalAgent>& LocalAgent::builtInAgents() {
  // Built on the first call; the language makes concurrent first callers wait for it.
  static const QList<LocalAgent> agents = makeBuiltInAgents();
  return agents;
}

// Covers the same eight fields that operator== compares, so equal agents hash alike. Two agents
// that differ only in isEnabled are therefore different keys.
size_t qHash(const LocalAgent& agent, size_t seed) {
  return qHashMulti(seed, agent.id, agent.name, agent.binary, agent.arguments, agent.icon,
                    agent.description, agent.keywords, agent.isEnabled);
}

QColor agentColor(const LocalAgent& agent) {
  const QString& id = agent.id;
  // Components are fractions of 1: 0.851, 0.467, 0.024 is about 217, 119, 6 out of 255. These two
  // agents share the colour.
  if (id == QLatin1String("builtin-claude") || id == QLatin1String("builtin-qwen"))
    return QColor::fromRgbF(0.851f, 0.467f, 0.024f);
  if (id == QLatin1String("builtin-codex")) return QColor::fromRgbF(0.133f, 0.773f, 0.369f);
  if (id == QLatin1String("builtin-glm5")) return QColor::fromRgbF(0.659f, 0.333f, 0.969f);
  return QColor::fromRgbF(0.388f, 0.4f, 0.945f);  // builtin-gemini and every other agent
}

}  // namespace korvantis
