#pragma once
// The AI providers an API agent can belong to, with their stored values,
// display names and the guess from a pasted token.
#include <QList>
#include <QString>
#include <optional>

namespace korvantis {

enum class ApiProvider { openai, anthropic, googleGemini, openrouter, unknown };

// Every case, in the order of the enumeration.
QList<ApiProvider> allApiProviders();
// The stored string ("openai", "anthropic", "googleGemini", "openrouter", "unknown").
QString apiProviderRawValue(ApiProvider provider);
// The case for a stored string; absent for any other text.
std::optional<ApiProvider> apiProviderFromRawValue(const QString& text);
// "OpenAI", "Anthropic", "Gemini API", "OpenRouter", "Unknown API".
QString apiProviderDisplayName(ApiProvider provider);
// The provider a token most likely belongs to, judged by its prefix after
// trimming white space and line breaks; `unknown` when nothing matches.
ApiProvider apiProviderDetect(const QString& token);

}  // namespace korvantis
