#include "git_diff_parser.h"

#include "artifacts/diff_parser.h"
#include "base/ids.h"
#include "base/regex.h"

#include <QStringList>
#include <limits>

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

// The number of the next line on one side. Counting stops at the top of
// the 64-bit range: a header near it numbers the lines up to it, and the
// lines after them get no number, never a wrapped one.
class LineCounter {
 public:
  std::optional<qint64> take() {
    const std::optional<qint64> value = next_;
    if (next_) next_ = *next_ < std::numeric_limits<qint64>::max() ? std::optional<qint64>(*next_ + 1) : std::nullopt;
    return value;
  }
  // The digits of the leftmost match as the next number: 1 when they do not
  // fit 64 bits; unchanged when nothing matches.
  void read(const QRegularExpression& re, const QString& line) {
    const QRegularExpressionMatch match = re.match(line);
    if (!match.hasMatch()) return;
    bool ok = false;
    const qint64 value = match.capturedView(1).toLongLong(&ok);
    next_ = ok ? value : 1;
  }

 private:
  std::optional<qint64> next_ = 0;
};

GitDiffLine makeLine(GitDiffLineKind kind, QString content, std::optional<qint64> oldLine = std::nullopt,
                     std::optional<qint64> newLine = std::nullopt) {
  return GitDiffLine{newUuid(), kind, std::move(content), oldLine, newLine};
}

}  // namespace

QList<GitDiffLine> parseUnifiedDiff(const QString& text) {
  const QStringList lines = text.split(QLatin1Char('\n'));
  QList<GitDiffLine> result;
  result.reserve(lines.size());
  LineCounter oldLine;
  LineCounter newLine;
  int bodyEnd = -1;  // lines before this index belong to the current hunk's body
  for (int i = 0; i < lines.size(); ++i) {
    const QString& line = lines.at(i);
    const QChar first = line.isEmpty() ? QChar() : line.at(0);
    if (i < bodyEnd) {
      if (first == QLatin1Char('+')) {
        result.append(makeLine(GitDiffLineKind::added, line.mid(1), std::nullopt, newLine.take()));
      } else if (first == QLatin1Char('-')) {
        result.append(makeLine(GitDiffLineKind::removed, line.mid(1), oldLine.take()));
      } else if (first == QLatin1Char('\\')) {
        result.append(makeLine(GitDiffLineKind::meta, line));
      } else {
        result.append(makeLine(GitDiffLineKind::context, first == QLatin1Char(' ') ? line.mid(1) : line,
                               oldLine.take(), newLine.take()));
      }
      continue;
    }
    if (line.startsWith(QLatin1String("@@"))) {
      newLine.read(plusNumber(), line);
      oldLine.read(minusNumber(), line);
      result.append(makeLine(GitDiffLineKind::hunk, line));
      // A header whose counts cannot be read (a conflict's "@@@") bounds nothing.
      bodyEnd = DiffParser::hunkBodyEndAt(lines, i, true).value_or(-1);
    } else if (first == QLatin1Char('+') && !line.startsWith(QLatin1String("+++"))) {
      result.append(makeLine(GitDiffLineKind::added, line.mid(1), std::nullopt, newLine.take()));
    } else if (first == QLatin1Char('-') && !line.startsWith(QLatin1String("---"))) {
      result.append(makeLine(GitDiffLineKind::removed, line.mid(1), oldLine.take()));
    } else if (line.startsWith(QLatin1String("diff ")) || line.startsWith(QLatin1String("index ")) ||
               line.startsWith(QLatin1String("--- ")) || line.startsWith(QLatin1String("+++ "))) {
      result.append(makeLine(GitDiffLineKind::meta, line));
    } else {
      result.append(makeLine(GitDiffLineKind::context, first == QLatin1Char(' ') ? line.mid(1) : line,
                             oldLine.take(), newLine.take()));
    }
  }
  return result;
}

}  // namespace korvantis
