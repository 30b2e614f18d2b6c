#pragma once
// The guardrail scan that a task passes before it leaves the program: secrets,
// commands that destroy a machine and commands that open it to the network.
// Thirteen rules in three tables, tried in order; the first hit blocks.
#include "model/app_language.h"

#include <QList>
#include <QString>
#include <optional>

namespace korvantis {

enum class GuardrailKind { secret, destructiveCommand, networkExfiltration };

struct GuardrailRule {
  GuardrailKind kind;
  // The whole expression, case-sensitive; "." never matches a line break.
  QString pattern;
  QString label;
};

// The three tables in scan order: secrets, destructive commands, network
// exfiltration.
const QList<GuardrailRule>& secretPatterns();
const QList<GuardrailRule>& destructiveCommandPatterns();
const QList<GuardrailRule>& networkExfiltrationPatterns();
// All thirteen in scan order.
const QList<GuardrailRule>& guardrailRules();

// The blocking message of a kind with the rule's label, in the language.
QString guardrailMessage(GuardrailKind kind, const QString& label, AppLanguage language);

// True when the rule finds a match anywhere in the text.
bool guardrailRuleMatches(const GuardrailRule& rule, const QString& text);

// The message of the first rule that matches, or absent for a clean text.
// The text is scanned as it stands (no case folding, no normalising). Time
// grows linearly with the text, also for long lines full of near-misses.
std::optional<QString> checkGuardrails(const QString& text, AppLanguage language);

// Compiles the rules now, on the calling thread (any), rather than at the
// first check: a send then does not wait for it.
void prepareGuardrails();

// True for the characters at which "." stops: LF, VT, FF, CR, NEL, LS, PS.
bool isGuardrailLineBreak(QChar c);

}  // namespace korvantis
