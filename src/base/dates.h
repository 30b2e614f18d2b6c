#pragma once
// Dates as stored: ISO 8601 text in UTC with whole seconds ("2025-03-01T09:30:00Z"),
// or seconds since 2001-01-01T00:00:00Z as a number, for stores that use that form.
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <optional>

namespace korvantis {

QString isoDateText(const QDateTime& when);
// Strict: "YYYY-MM-DDTHH:MM:SSZ" or with a "+HH:MM"/"-HH:MM" offset; fractional
// seconds, missing zone and anything else give absent. The result is in UTC,
// and a date whose year in UTC falls outside 1 to 9999 is refused too, since
// isoDateText could not write it back in a form that reads again.
std::optional<QDateTime> parseIsoDate(const QString& text);

double referenceSeconds(const QDateTime& when);
// Absent for a value that is not finite or lies outside the years 1 to 9999.
std::optional<QDateTime> fromReferenceSeconds(double seconds);

// Now, truncated to whole seconds, in UTC (what survives a round trip through isoDateText).
QDateTime nowWholeSeconds();

// Times as shown: the short time style, hours and minutes written the
// locale's way ("17:37", "5:37 PM"). The locale's own short format may name
// the seconds too (the C locale's does); they are left out.
QString shortTimeText(const QTime& time, const QLocale& locale = QLocale());
// The abbreviated date and the short time of the moment in local time:
// "1 Mar 2025, 17:37".
QString dateAndShortTimeText(const QDateTime& when, const QLocale& locale = QLocale());

}  // namespace korvantis
