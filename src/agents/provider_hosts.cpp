/*
 * Works out the URL for a provider request from a stored setting or a built-in default.
 * providerEndpoint() is the last step: it takes the base from providerBaseUrl(), which reads the
 * setting anew on each call, and appends the request path. Settings are checked when read and not
 * when written, so a value edited outside the program passes the same test.
 */
#include "provider_hosts.h"

#include "model/app_support.h"

#include <QHostAddress>

namespace korvantis {

// The result is part of the stored setting's name, so changing a string here would orphan saved
// values. A new provider needs its own case here and in providerDefaultBaseUrl(), or it falls
// through to the Gemini values.
QString providerHostKey(ProviderHost host) {
  switch (host) {
    case ProviderHost::anthropic: return QStringLiteral("anthropic");
    case ProviderHost::openai: return QStringLiteral("openai");
    case ProviderHost::openrouter: return QStringLiteral("openrouter");
    case ProviderHost::telegram: return QStringLiteral("telegram");
    case ProviderHost::gemini: break;
  }
  return QStringLiteral("gemini");
}

QUrl providerDefaultBaseUrl(ProviderHost host) {
  switch (host) {
    case ProviderHost::anthropic: return QUrl(QStringLiteral("https://api.anthropic.com"));
    case ProviderHost::openai: return QUrl(QStringLiteral("https://api.openai.com"));
    case ProviderHost::openrouter: return QUrl(QStringLiteral("https://openrouter.ai"));
    case ProviderHost::telegram: return QUrl(QStringLiteral("https://api.telegram.org"));
    case ProviderHost::gemini: break;
  }
  return QUrl(QStringLiteral("https://generativelanguage.googleapis.com"));
}

namespace {

QString settingName(ProviderHost host) {
  return QStringLiteral("providerHosts/") + providerHostKey(host);
}

// Apart from "localhost", only literal IP addresses can match. No name is looked up, so a host
// name that resolves to this machine is refused.
bool isLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

// User info, query and fragment are refused because the result must serve as a plain prefix for
// request paths. A path and a port are allowed, and http passes only for a loopback host.
bool acceptable(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty() || url.hasQuery() || url.hasFragment() ||
      !url.userInfo().isEmpty())
    return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

}  // namespace

QUrl providerBaseUrl(ProviderHost host) {
  const QString text = openSettings()->value(settingName(host)).toString().trimmed();
  if (!text.isEmpty()) {
    const QUrl url(text, QUrl::StrictMode);
    if (acceptable(url)) return url;
  }
  return providerDefaultBaseUrl(host);
}

// An unacceptable URL is still stored, but providerBaseUrl() ignores it and returns the default.
void setProviderBaseUrl(ProviderHost host, const QUrl& url) {
  auto settings = openSettings();
  if (url.isEmpty())
    settings->remove(settingName(host));
  else
    settings->setValue(settingName(host), url.toString());
  saveSettings(*settings);
}

QUrl providerEndpoint(ProviderHost host, const QString& encodedPath) {
  QUrl url = providerBaseUrl(host);
  // Encoded form keeps escapes such as %2F from turning into separators. Trailing slashes go
  // because the appended path brings its own: "/proxy/" and "/v1/models" give "/proxy/v1/models".
  QString base = url.path(QUrl::FullyEncoded);
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  url.setPath(base + encodedPath, QUrl::TolerantMode);
  return url;
}

}  // namespace korvantis
