#pragma once
// The version record of the update host ("GET /api/version") and the
// comparison of version strings.
#include <QByteArray>
#include <QString>
#include <optional>

namespace korvantis {

struct VersionResponse {
  QString version;                      // "version", required
  std::optional<QString> downloadUrl;   // "download_url"
  std::optional<QString> releaseNotes;  // "release_notes"
  std::optional<QString> whatsNew;      // "whats_new"
  // "sha256": the package's SHA-256 as 64 hexadecimal digits.
  std::optional<QString> sha256;

  // A JSON object whose "version" is a string and whose other known keys are
  // strings, null or absent; other keys are ignored. Anything else: none.
  static std::optional<VersionResponse> fromJson(const QByteArray& body);
};

// True when `candidate` is the higher version. Both are split at ".", empty
// pieces dropped, each piece read as a signed 64-bit decimal (an optional
// sign, then digits only); a piece that does not read is dropped, so the
// ones after it move up. Missing positions count as 0.
bool isNewerVersion(const QString& candidate, const QString& current);

// A digest given as 64 hexadecimal digits, in lower case; none otherwise.
std::optional<QByteArray> sha256HexDigest(const QString& text);

}  // namespace korvantis
