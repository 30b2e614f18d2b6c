/*
 * Holds the texts of the health check problems in one table and picks the line to show for a
 * status. Conversion to the stored string, back from it and to a label all read that table, so a
 * new kind needs one row there.
 */
#include "api_agent_status.h"

#include <QHash>

namespace korvantis {

namespace {

struct KindText {
  ApiStatusErrorKind kind;
  const char* raw;
  const char* english;
  const char* russian;
};

// The `other` row has to stay last, because textOf falls back to the final row for a kind it does
// not find.
const KindText kKinds[] = {
    {ApiStatusErrorKind::noConnection, "noConnection", "No connection", "Нет соединения"},
    {ApiStatusErrorKind::invalidKey, "invalidKey", "Invalid key", "Неверный ключ"},
    {ApiStatusErrorKind::rateLimited, "rateLimited", "Rate limited", "Лимит запросов"},
    {ApiStatusErrorKind::timeout, "timeout", "Timeout", "Таймаут"},
    {ApiStatusErrorKind::notFound, "notFound", "Not found (404)", "Не найдено (404)"},
    {ApiStatusErrorKind::serverError, "serverError", "Server error", "Ошибка сервера"},
    {ApiStatusErrorKind::unknownProvider, "unknownProvider", "Unknown provider",
     "Неизвестный провайдер"},
    {ApiStatusErrorKind::nonHTTP, "nonHTTP", "No response", "Нет ответа"},
    {ApiStatusErrorKind::other, "other", "Error", "Ошибка"},
};

const KindText& textOf(ApiStatusErrorKind kind) {
  for (const KindText& k : kKinds)
    if (k.kind == kind) return k;
  return kKinds[std::size(kKinds) - 1];
}

}  // namespace

QString apiStatusErrorKindRawValue(ApiStatusErrorKind kind) {
  return QString::fromLatin1(textOf(kind).raw);
}

// The comparison is exact and case-sensitive. Unknown text gives nullopt and not `other`, which
// leaves the choice to the caller.
std::optional<ApiStatusErrorKind> apiStatusErrorKindFromRawValue(const QString& text) {
  for (const KindText& k : kKinds)
    if (text == QLatin1String(k.raw)) return k.kind;
  return std::nullopt;
}

QString apiStatusErrorKindLabel(ApiStatusErrorKind kind, bool english) {
  const KindText& k = textOf(kind);
  return QString::fromUtf8(english ? k.english : k.russian);
}

QString ApiAgentStatus::statusText(bool english) const {
  // The kind wins over the stored error text because its label can follow the requested language;
  // lastError was worded when the check ran.
  if (errorKind) return apiStatusErrorKindLabel(*errorKind, english);
  if (lastError && !lastError->isEmpty()) return *lastError;
  if (httpStatus) return QStringLiteral("HTTP ") + QString::number(*httpStatus);
  return QStringLiteral("\u2014");
}

// The has_value flags keep an absent error apart from an empty one. errorKind needs no flag, since
// -1 lies below all enum values.
size_t qHash(const ApiAgentStatus& s, size_t seed) {
  return qHashMulti(seed, s.isOnline, s.httpStatus.value_or(-1), s.httpStatus.has_value(),
                    s.lastCheckedAt, s.lastError.value_or(QString()), s.lastError.has_value(),
                    s.errorKind ? int(*s.errorKind) : -1);
}

}  // namespace korvantis
