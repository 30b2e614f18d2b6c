#pragma once
// Every regular expression of the program is built here, so that \w, \b and
// character classes follow Unicode (Cyrillic included).
#include <QRegularExpression>

namespace korvantis {

QRegularExpression makeRegex(const QString& pattern,
                             QRegularExpression::PatternOptions options = {});

}  // namespace korvantis
