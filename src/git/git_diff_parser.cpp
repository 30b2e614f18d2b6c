#include "git_diff_parser.h"

#include "artifacts/diff_parser.h"
#include "base/ids.h"
#include "base/regex.h"

#include <QStringList>

namespace korvantis {

namespace {

const QRegularExpression& plusNumber() {
  static const QRegularExpression re = makeRegex(QStringLiteral("\\+(\\d+)"));
  return re;
}

const QRegularExpression& minusNumber() {
  static const QRegularExpression re = makeRegex(QStringLiteral("-(\\d+)"));
  return re;
}

// The digits of the leftmost match as a number: 1 when they do not fit
// 64 bits; unchanged when nothing matches.
void readCounter(const QRegularExpression& re, const QString& line, qint64& counter) {
  const QRegularExpressionMatch match = re.match(line);
  if (!match.hasMatch()) return;
  bool ok = false;
  const qint64 value = match.capturedView(1).toLongLong(&ok);
  counter = ok ? value : 1;
}

GitDiffLine makeLine(GitDiffLineKind kind, QString content, std::optional<qint64> oldLine = std::nullopt,
                     std::optional<qint64> newLine = std::nullopt) {
  return GitDiffLine{newUuid(), kind, std::move(content), oldLine, newLine};
}

}  // namespace

QList<GitDiffLine> parseUnifiedDiff(const QString& text) {
  const QStringList lines = text.split(QLatin1Char('\n'));
  QList<GitDiffLine> result;
  result.reserve(lines.size());
  qint64 oldLine = 0;
  qint64 newLine = 0;
  int bodyEnd = -1;  // lines before this index belong to the current hunk's body
  for (int i = 0; i < lines.size(); ++i) {
    const QString& line = lines.at(i);
    const QChar first = line.isEmpty() ? QChar() : line.at(0);
    if (i < bodyEnd) {
      if (first == QLatin1Char('+')) {
        result.append(makeLine(GitDiffLineKind::added, line.mid(1), std::nullopt, newLine++));
      } else if (first == QLatin1Char('-')) {
        result.append(makeLine(GitDiffLineKind::removed, line.mid(1), oldLine++));
      } else if (first == QLatin1Char('\\')) {
        result.append(makeLine(GitDiffLineKind::meta, line));
      } else {
        result.append(makeLine(GitDiffLineKind::context, first == QLatin1Char(' ') ? line.mid(1) : line,
                               oldLine++, newLine++));
      }
      continue;
    }
    if (line.startsWith(QLatin1String("@@"))) {
      readCounter(plusNumber(), line, newLine);
      readCounter(minusNumber(), line, oldLine);
      result.append(makeLine(GitDiffLineKind::hunk, line));
      // A header whose counts cannot be read (a conflict's "@@@") bounds nothing.
      bodyEnd = DiffParser::hunkBodyEndAt(lines, i, true).value_or(-1);
    } else if (first == QLatin1Char('+') && !line.startsWith(QLatin1String("+++"))) {
      result.append(makeLine(GitDiffLineKind::added, line.mid(1), std::nullopt, newLine++));
    } else if (first == QLatin1Char('-') && !line.startsWith(QLatin1String("---"))) {
      result.append(makeLine(GitDiffLineKind::removed, line.mid(1), oldLine++));
    } else if (line.startsWith(QLatin1String("diff ")) || line.startsWith(QLatin1String("index ")) ||
               line.startsWith(QLatin1String("--- ")) || line.startsWith(QLatin1String("+++ "))) {
      result.append(makeLine(GitDiffLineKind::meta, line));
    } else {
      result.append(makeLine(GitDiffLineKind::context, first == QLatin1Char(' ') ? line.mid(1) : line,
                             oldLine++, newLine++));
    }
  }
  return result;
}

}  // namespace korvantis
