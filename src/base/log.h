#pragma once
// Diagnostic lines: the literal text, one line, on standard error.
#include <QString>
#include <functional>

namespace korvantis {

// Writes `line` and a line break to standard error; thread-safe.
void logLine(const QString& line);

// Tests capture the lines; an empty function restores standard error.
void setLogSink(std::function<void(const QString&)> sink);

}  // namespace korvantis
