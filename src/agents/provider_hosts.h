#pragma once
// Where the AI providers (and the Telegram Bot API) are reached. Each base
// URL is a setting ("providerHosts/<name>") with the public host as default,
// so a proxy or a local test server can stand in.
#include <QString>
#include <QUrl>

namespace korvantis {

enum class ProviderHost { anthropic, openai, openrouter, gemini, telegram };

// The setting's name below "providerHosts/": "anthropic", "openai", "openrouter", "gemini",
// "telegram".
QString providerHostKey(ProviderHost host);
// The public base URL, e.g. "https://api.openai.com".
QUrl providerDefaultBaseUrl(ProviderHost host);

// The configured base URL. A setting that is not an https URL, or an http URL
// on a loopback address, is ignored in favour of the default: tokens never
// travel unencrypted to another machine.
QUrl providerBaseUrl(ProviderHost host);
// Writes the setting; an empty URL removes it.
void setProviderBaseUrl(ProviderHost host, const QUrl& url);

// The base URL with `path` (starting with "/", already percent-encoded where
// needed) appended to the base URL's own path.
QUrl providerEndpoint(ProviderHost host, const QString& encodedPath);

}  // namespace korvantis
