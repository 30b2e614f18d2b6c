#include "regex.h"

namespace korvantis {

// The Unicode option is added to the caller's options, never replacing them.
QRegularExpression makeRegex(const QString& pattern, QRegularExpression::PatternOptions options) {
  return QRegularExpression(pattern, options | QRegularExpression::UseUnicodePropertiesOption);
}

}  // namespace korvantis
