/*
 * Turns stored settings and build macros into the values an update run works with. A base URL that
 * fails the checks becomes an empty URL, and updateEndpoint passes that emptiness on, so testing
 * the final URL is enough. Settings are looked up on every call; nothing is kept here between
 * calls.
 */
#include "update_settings.h"

#include "base/paths.h"
#include "model/app_support.h"

#include <QDir>

#ifndef KORVANTIS_UPDATE_BASE_URL
#define KORVANTIS_UPDATE_BASE_URL ""
#endif
#ifndef KORVANTIS_UPDATE_KEY_DIGEST
#define KORVANTIS_UPDATE_KEY_DIGEST ""
#endif
#ifndef KORVANTIS_UPDATE_KEY_DIGEST_BACKUP
#define KORVANTIS_UPDATE_KEY_DIGEST_BACKUP ""
#endif

namespace korvantis {

namespace {

bool acceptable(const QUrl& url) {
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() && !url.hasQuery() &&
         !url.hasFragment() && url.userInfo().isEmpty();
}

}  // namespace

QUrl updateBaseUrl() {
  const auto settings = openSettings();
  const QString key = QString::fromLatin1(kUpdateBaseUrlSetting);
  // A setting that is present but blank still wins over the build's default and ends as an empty
  // URL.
  const QString text = (settings->contains(key) ? settings->value(key).toString()
                                                : QString::fromUtf8(KORVANTIS_UPDATE_BASE_URL))
                           .trimmed();
  const QUrl url(text, QUrl::StrictMode);
  return acceptable(url) ? url : QUrl();
}

QString updateInstallFolder() {
  const QString stored = openSettings()->value(QString::fromLatin1(kUpdateInstallFolderSetting)).toString().trimmed();
  // A relative path would depend on the working directory, so it gives way to the default just as
  // a blank one does.
  if (!stored.isEmpty() && QDir::isAbsolutePath(stored)) return QDir::cleanPath(stored);
  return homeFolder() + QStringLiteral("/.local/opt/Korvantis");
}

QStringList updateKeyDigests() {
  QStringList digests;
  for (const char* digest : {KORVANTIS_UPDATE_KEY_DIGEST, KORVANTIS_UPDATE_KEY_DIGEST_BACKUP})
    if (*digest) digests << QString::fromLatin1(digest);
  return digests;
}

QUrl updateEndpoint(const QUrl& base, const QString& path) {
  if (!base.isValid() || base.isEmpty()) return QUrl();
  QUrl url = base;
  QString prefix = url.path();
  while (prefix.endsWith(QLatin1Char('/'))) prefix.chop(1);
  // `path` must bring its own leading slash: base path "/api/" with "/version" gives
  // "/api/version".
  url.setPath(prefix + path);
  return url;
}

}  // namespace korvantis
