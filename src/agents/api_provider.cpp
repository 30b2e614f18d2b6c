#include "api_provider.h"

#include "base/text.h"

namespace korvantis {

QList<ApiProvider> allApiProviders() {
  return {ApiProvider::openai, ApiProvider::anthropic, ApiProvider::googleGemini,
          ApiProvider::openrouter, ApiProvider::unknown};
}

QString apiProviderRawValue(ApiProvider provider) {
  switch (provider) {
    case ApiProvider::openai: return QStringLiteral("openai");
    case ApiProvider::anthropic: return QStringLiteral("anthropic");
    case ApiProvider::googleGemini: return QStringLiteral("googleGemini");
    case ApiProvider::openrouter: return QStringLiteral("openrouter");
    case ApiProvider::unknown: break;
  }
  return QStringLiteral("unknown");
}

std::optional<ApiProvider> apiProviderFromRawValue(const QString& text) {
  for (ApiProvider p : allApiProviders())
    if (apiProviderRawValue(p) == text) return p;
  return std::nullopt;
}

QString apiProviderDisplayName(ApiProvider provider) {
  switch (provider) {
    case ApiProvider::openai: return QStringLiteral("OpenAI");
    case ApiProvider::anthropic: return QStringLiteral("Anthropic");
    case ApiProvider::googleGemini: return QStringLiteral("Gemini API");
    case ApiProvider::openrouter: return QStringLiteral("OpenRouter");
    case ApiProvider::unknown: break;
  }
  return QStringLiteral("Unknown API");
}

ApiProvider apiProviderDetect(const QString& token) {
  const QString t = trimmedWhitespace(token);
  const auto starts = [&t](const char* prefix) {
    return t.startsWith(QLatin1String(prefix), Qt::CaseSensitive);
  };
  if (starts("sk-or-v1-") || starts("sk-or-")) return ApiProvider::openrouter;
  if (starts("sk-") || starts("sk-proj-"))
    return starts("sk-ant-") ? ApiProvider::anthropic : ApiProvider::openai;
  if (starts("anthropic-")) return ApiProvider::anthropic;
  if (starts("AIza")) return ApiProvider::googleGemini;
  return ApiProvider::unknown;
}

}  // namespace korvantis
