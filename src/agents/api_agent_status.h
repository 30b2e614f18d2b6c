#pragma once
// The last health check of an API agent and the class of its problem, with
// the short labels the sidebar and the API-agents sheet show.
#include <QDateTime>
#include <QString>
#include <optional>

namespace korvantis {

enum class ApiStatusErrorKind {
  noConnection,
  invalidKey,
  rateLimited,
  timeout,
  notFound,
  serverError,
  unknownProvider,
  nonHTTP,
  other
};

// The stored string (the case name) and back.
QString apiStatusErrorKindRawValue(ApiStatusErrorKind kind);
std::optional<ApiStatusErrorKind> apiStatusErrorKindFromRawValue(const QString& text);
// "No connection" / "Нет соединения", and so on.
QString apiStatusErrorKindLabel(ApiStatusErrorKind kind, bool english);

struct ApiAgentStatus {
  bool isOnline = false;                         // an HTTP answer of any status came
  std::optional<int> httpStatus;                 // its status code
  QDateTime lastCheckedAt;                       // when the check ended
  std::optional<QString> lastError;              // absent after a successful check
  std::optional<ApiStatusErrorKind> errorKind;   // absent after a successful check

  // The kind's label, else the error text, else "HTTP <code>", else "—".
  QString statusText(bool english) const;

  friend bool operator==(const ApiAgentStatus&, const ApiAgentStatus&) = default;
};

size_t qHash(const ApiAgentStatus& status, size_t seed = 0);

}  // namespace korvantis
