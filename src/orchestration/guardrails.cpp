#include "guardrails.h"

#include "base/regex.h"

#include <QMutex>

#include <memory>
#include <unordered_map>
#include <unicode/uregex.h>

namespace korvantis {

namespace {

constexpr auto kNoCheck = QRegularExpression::DontCheckSubjectStringMatchOption;

QList<GuardrailRule> makeTable(GuardrailKind kind,
                               std::initializer_list<std::pair<const char*, const char*>> rows) {
  QList<GuardrailRule> table;
  for (const auto& [pattern, label] : rows)
    table.append({kind, QString::fromUtf8(pattern), QString::fromUtf8(label)});
  return table;
}

// A rule compiled once. A rule of the form "head.*tail" is matched as its
// two halves, so that a long line with many heads is not scanned to its end
// once per head. A rule with a word boundary is matched by ICU, whose "\b"
// is the one the rules are written for: it passes over combining marks and
// format characters, and takes superscript and circled digits for no word
// characters (PCRE2's differs on all four).
struct CompiledRule {
  bool valid = false;
  QRegularExpression whole;
  QRegularExpression head;
  QRegularExpression tail;
  bool split = false;
  std::shared_ptr<URegularExpression> icu;
};

std::shared_ptr<URegularExpression> compileIcu(const QString& pattern) {
  UErrorCode status = U_ZERO_ERROR;
  URegularExpression* re = uregex_open(reinterpret_cast<const UChar*>(pattern.utf16()),
                                       int32_t(pattern.size()), 0, nullptr, &status);
  if (U_FAILURE(status)) {
    if (re) uregex_close(re);
    return nullptr;
  }
  return std::shared_ptr<URegularExpression>(re, &uregex_close);
}

// A compiled ICU expression is not for two threads at once: each match
// works on a clone of it.
bool icuMatches(const URegularExpression& rule, const QString& text) {
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<URegularExpression, void (*)(URegularExpression*)> re(
      uregex_clone(&rule, &status), &uregex_close);
  if (U_FAILURE(status) || !re) return false;
  uregex_setText(re.get(), reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), &status);
  const bool found = U_SUCCESS(status) && uregex_find(re.get(), 0, &status);
  return found && U_SUCCESS(status);
}

// The rules are compiled once, by the first thread to need them; what is
// handed out stays where it is while other rules are added.
const CompiledRule& compiled(const GuardrailRule& rule) {
  static QMutex mutex;
  static std::unordered_map<QString, CompiledRule> cache;
  QMutexLocker locker(&mutex);
  auto it = cache.find(rule.pattern);
  if (it != cache.end()) return it->second;
  CompiledRule c;
  if (rule.pattern.contains(QLatin1String("\\b"))) {
    c.icu = compileIcu(rule.pattern);
    c.valid = c.icu != nullptr;
    return cache.emplace(rule.pattern, c).first->second;
  }
  const qsizetype star = rule.pattern.indexOf(QLatin1String(".*"));
  if (star > 0 && rule.pattern.indexOf(QLatin1String(".*"), star + 2) < 0) {
    c.head = makeRegex(rule.pattern.left(star));
    c.tail = makeRegex(rule.pattern.mid(star + 2));
    c.split = c.head.isValid() && c.tail.isValid();
    c.valid = c.split;
  }
  if (!c.split) {
    c.whole = makeRegex(rule.pattern);
    c.valid = c.whole.isValid();
  }
  if (c.valid) {
    c.whole.optimize();
    c.head.optimize();
    c.tail.optimize();
  }
  return cache.emplace(rule.pattern, c).first->second;
}

// head.*tail has a match when some head ends at e and some tail starts at
// s >= e with no line break in between. A head that ends later on the same
// line can only help (the heads here end in white space and the tails begin
// with a character that is not), so the first tail at or after each head's
// greedy end decides. Heads, tails and line breaks are each found moving
// forward only: one pass over the text.
bool splitMatches(const CompiledRule& rule, const QString& text) {
  qsizetype tailStart = -1;  // first tail found at or after the last search point
  qsizetype breakPos = -1;   // first line break at or after the last head end
  qsizetype breakFrom = -1;
  auto heads = rule.head.globalMatch(text, 0, QRegularExpression::NormalMatch, kNoCheck);
  while (heads.hasNext()) {
    const QRegularExpressionMatch head = heads.next();
    const qsizetype end = head.capturedEnd();
    if (tailStart < end) {
      const QRegularExpressionMatch tail =
          rule.tail.match(text, end, QRegularExpression::NormalMatch, kNoCheck);
      if (!tail.hasMatch()) return false;  // no tail anywhere further on
      tailStart = tail.capturedStart();
    }
    if (breakFrom < 0 || (breakPos >= 0 && breakPos < end)) {
      breakPos = -1;
      for (qsizetype i = end; i < text.size(); ++i) {
        if (isGuardrailLineBreak(text.at(i))) {
          breakPos = i;
          break;
        }
      }
      breakFrom = end;
    }
    if (breakPos < 0 || tailStart < breakPos) return true;
  }
  return false;
}

// Lone surrogates would upset the matcher once the subject check is off;
// they are replaced, which cannot change a hit of the rules.
QString wellFormed(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      ++i;
      continue;
    }
    if (c.isSurrogate()) {
      QString copy = text;
      for (qsizetype j = i; j < copy.size(); ++j) {
        const QChar d = copy.at(j);
        if (d.isHighSurrogate() && j + 1 < copy.size() && copy.at(j + 1).isLowSurrogate()) {
          ++j;
        } else if (d.isSurrogate()) {
          copy[j] = QChar::ReplacementCharacter;
        }
      }
      return copy;
    }
  }
  return text;
}

bool matchesWellFormed(const GuardrailRule& rule, const QString& text) {
  const CompiledRule& c = compiled(rule);
  if (!c.valid) return false;  // a rule that does not compile is skipped
  if (c.icu) return icuMatches(*c.icu, text);
  if (c.split) return splitMatches(c, text);
  return c.whole.match(text, 0, QRegularExpression::NormalMatch, kNoCheck).hasMatch();
}

}  // namespace

bool isGuardrailLineBreak(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

const QList<GuardrailRule>& secretPatterns() {
  static const QList<GuardrailRule> table =
      makeTable(GuardrailKind::secret, {
                                           {"sk-[A-Za-z0-9]{20,}", "API key (sk-)"},
                                           {"sk-ant-[A-Za-z0-9]{20,}", "Anthropic key"},
                                           {"AIza[0-9A-Za-z_\\-]{30,}", "Google API key"},
                                           {"(?:password|secret|token)\\s*[:=]\\s*\\S{6,}",
                                            "credential value"},
                                       });
  return table;
}

const QList<GuardrailRule>& destructiveCommandPatterns() {
  static const QList<GuardrailRule> table = makeTable(
      GuardrailKind::destructiveCommand,
      {
          {"rm\\s+-rf\\s+/", "rm -rf /"},
          {"rm\\s+-rf\\s+~", "rm -rf ~"},
          {"\\bmkfs\\b", "mkfs"},
          {"\\bdd\\s+if=", "dd if="},
          {":\\(\\)\\s*\\{\\s*:\\s*\\|\\s*:\\s*&\\s*\\}\\s*;\\s*:", "fork bomb"},
      });
  return table;
}

const QList<GuardrailRule>& networkExfiltrationPatterns() {
  static const QList<GuardrailRule> table =
      makeTable(GuardrailKind::networkExfiltration, {
                                                        {"curl\\s+.*\\|\\s*sh", "curl pipe to sh"},
                                                        {"wget\\s+.*\\|\\s*sh", "wget pipe to sh"},
                                                        {"\\bnc\\s+-e\\b", "nc -e"},
                                                        {"bash\\s+-i\\s+>&\\s*/dev/tcp",
                                                         "reverse shell"},
                                                    });
  return table;
}

const QList<GuardrailRule>& guardrailRules() {
  static const QList<GuardrailRule> all =
      secretPatterns() + destructiveCommandPatterns() + networkExfiltrationPatterns();
  return all;
}

QString guardrailMessage(GuardrailKind kind, const QString& label, AppLanguage language) {
  switch (kind) {
    case GuardrailKind::secret:
      return bilingual(language, QStringLiteral("Guardrail: secret detected (%1). Task blocked."),
                       QStringLiteral("Guardrail: обнаружен секрет (%1). Задача заблокирована."))
          .arg(label);
    case GuardrailKind::destructiveCommand:
      return bilingual(
                 language,
                 QStringLiteral("Guardrail: destructive command detected (%1). Task blocked."),
                 QStringLiteral(
                     "Guardrail: обнаружена деструктивная команда (%1). Задача заблокирована."))
          .arg(label);
    case GuardrailKind::networkExfiltration:
      return bilingual(
                 language,
                 QStringLiteral("Guardrail: network exfiltration detected (%1). Task blocked."),
                 QStringLiteral(
                     "Guardrail: обнаружена сетевая эксфильтрация (%1). Задача заблокирована."))
          .arg(label);
  }
  return QString();
}

bool guardrailRuleMatches(const GuardrailRule& rule, const QString& text) {
  return matchesWellFormed(rule, wellFormed(text));
}

void prepareGuardrails() {
  for (const GuardrailRule& rule : guardrailRules()) compiled(rule);
}

std::optional<QString> checkGuardrails(const QString& text, AppLanguage language) {
  if (text.isEmpty()) return std::nullopt;
  const QString subject = wellFormed(text);
  for (const GuardrailRule& rule : guardrailRules()) {
    if (matchesWellFormed(rule, subject)) return guardrailMessage(rule.kind, rule.label, language);
  }
  return std::nullopt;
}

}  // namespace korvantis
