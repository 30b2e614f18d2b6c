#pragma once
// Where updates come from and go to. The update host's base URL and the
// install folder are settings; the accepted key digests of the host are
// values of the build (a current one and a backup), never settings.
#include <QString>
#include <QStringList>
#include <QUrl>

namespace korvantis {

// Setting names.
inline constexpr const char* kUpdateBaseUrlSetting = "UpdateManager.baseURL";
inline constexpr const char* kUpdateInstallFolderSetting = "UpdateManager.installFolder";

// The base URL of the update host: the setting when present, else the
// build's default (empty unless the build names one). Only an https URL with
// a host and without query, fragment or user info counts; anything else
// gives an empty URL, with which the check ends silently.
QUrl updateBaseUrl();
// The folder that holds the installed program (bin/korvantis): the setting
// when present, else "Korvantis" in the user's local "opt" folder.
QString updateInstallFolder();
// The accepted digests of the update host's key, from the build.
QStringList updateKeyDigests();

// The base URL with `path` appended to its own path.
QUrl updateEndpoint(const QUrl& base, const QString& path);

}  // namespace korvantis
