#include "git_diff_lines.h"

#include "base/ids.h"
#include "base/regex.h"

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

// A header whose counts bound its body: "@@ -a[,b] +c[,d] @@".
const QRegularExpression& countedHunkHeader() {
  static const QRegularExpression re = makeRegex(QStringLiteral("@@ -(\\d+)(?:,(\\d+))? \\+(\\d+)(?:,(\\d+))? @@"));
  return re;
}

// The number of the next line on one side. Counting stops at the top of
// the 64-bit range: a header near it numbers the lines up to it, and the
// lines after them get no number, never a wrapped one.
class LineCounter {
 public:
  qint64 take() {
    const qint64 value = next_;
    if (next_ >= 0) next_ = next_ < std::numeric_limits<qint64>::max() ? next_ + 1 : -1;
    return value;
  }
  // The digits of the leftmost match as the next number: 1 when they do not
  // fit 64 bits; unchanged when nothing matches.
  void read(const QRegularExpression& re, QStringView line) {
    const QRegularExpressionMatch match = re.match(line);
    if (!match.hasMatch()) return;
    bool ok = false;
    const qint64 value = match.capturedView(1).toLongLong(&ok);
    next_ = ok ? value : 1;
  }

 private:
  qint64 next_ = 0;  // -1: past the range
};

// What is left of a hunk's body by its header's counts: the body runs while
// they last (a "\ No newline" marker counts for neither side and stays in
// it), so that a removed line that reads "--- ..." stays a removed line.
class HunkBody {
 public:
  // A header whose counts cannot be read (a conflict's "@@@") bounds nothing.
  void open(QStringView header) {
    const QRegularExpressionMatch match = countedHunkHeader().match(header);
    open_ = match.hasMatch();
    if (!open_) return;
    // An absent count is one line; one that cannot be read counts for none.
    auto count = [&match](int group) {
      const QStringView digits = match.capturedView(group);
      if (digits.isEmpty()) return 1;
      bool ok = false;
      const int value = digits.toInt(&ok);
      return ok && value >= 0 ? value : 0;
    };
    oldLeft_ = count(2);
    newLeft_ = count(4);
  }
  // Whether the line belongs to the body; uses up the counts it takes.
  bool takes(QStringView line) {
    if (!open_) return false;
    const QChar first = line.isEmpty() ? QChar() : line.front();
    if (first == QLatin1Char('\\')) return true;
    if (oldLeft_ <= 0 && newLeft_ <= 0) {
      open_ = false;
      return false;
    }
    if (first != QLatin1Char('-')) --newLeft_;
    if (first != QLatin1Char('+')) --oldLeft_;
    return true;
  }

 private:
  bool open_ = false;
  int oldLeft_ = 0;
  int newLeft_ = 0;
};

}  // namespace

GitDiffLines::GitDiffLines(const QList<GitDiffLine>& lines) {
  for (const GitDiffLine& line : lines) append(line);
}

GitDiffLines::Store& GitDiffLines::detached() {
  if (!store_) {
    store_ = std::make_shared<Store>();
    store_->base = newUuid();
  } else if (store_.use_count() > 1) {
    store_ = std::make_shared<Store>(*store_);
  }
  return *store_;
}

GitDiffLines GitDiffLines::parse(const QString& text) {
  GitDiffLines lines;
  Store& store = lines.detached();
  store.text = text;
  store.rows.reserve(size_t(text.count(QLatin1Char('\n'))) + 1);
  LineCounter oldLine;
  LineCounter newLine;
  HunkBody body;
  qsizetype start = 0;
  while (true) {
    const qsizetype feed = text.indexOf(QLatin1Char('\n'), start);
    const qsizetype end = feed < 0 ? text.size() : feed;
    const QStringView line = QStringView(text).sliced(start, end - start);
    const QChar first = line.isEmpty() ? QChar() : line.front();
    Row row;
    row.start = start;
    row.length = line.size();
    // The line without its first character (a sign, or a context line's blank).
    auto signed_ = [&row] {
      ++row.start;
      --row.length;
    };
    if (body.takes(line)) {
      if (first == QLatin1Char('+')) {
        row.kind = GitDiffLineKind::added;
        signed_();
        row.newLine = newLine.take();
      } else if (first == QLatin1Char('-')) {
        row.kind = GitDiffLineKind::removed;
        signed_();
        row.oldLine = oldLine.take();
      } else if (first == QLatin1Char('\\')) {
        row.kind = GitDiffLineKind::meta;
      } else {
        if (first == QLatin1Char(' ')) signed_();
        row.oldLine = oldLine.take();
        row.newLine = newLine.take();
      }
    } else if (line.startsWith(QLatin1String("@@"))) {
      newLine.read(plusNumber(), line);
      oldLine.read(minusNumber(), line);
      row.kind = GitDiffLineKind::hunk;
      body.open(line);
    } else if (first == QLatin1Char('+') && !line.startsWith(QLatin1String("+++"))) {
      row.kind = GitDiffLineKind::added;
      signed_();
      row.newLine = newLine.take();
    } else if (first == QLatin1Char('-') && !line.startsWith(QLatin1String("---"))) {
      row.kind = GitDiffLineKind::removed;
      signed_();
      row.oldLine = oldLine.take();
    } else if (line.startsWith(QLatin1String("diff ")) || line.startsWith(QLatin1String("index ")) ||
               line.startsWith(QLatin1String("--- ")) || line.startsWith(QLatin1String("+++ "))) {
      row.kind = GitDiffLineKind::meta;
    } else {
      if (first == QLatin1Char(' ')) signed_();
      row.oldLine = oldLine.take();
      row.newLine = newLine.take();
    }
    add(store, row);
    if (feed < 0) break;
    start = feed + 1;
  }
  return lines;
}

QStringView GitDiffLines::content(qsizetype row) const {
  const Row& r = store_->rows[size_t(row)];
  if (r.given) return store_->given.at(r.start).content;
  return QStringView(store_->text).sliced(r.start, r.length);
}

QUuid GitDiffLines::id(qsizetype row) const {
  const Row& r = store_->rows[size_t(row)];
  if (r.given) return store_->given.at(r.start).id;
  // The store's own identity, told apart per line in bits that leave the
  // identifier's version and variant alone.
  QUuid id = store_->base;
  id.data1 ^= uint(quint64(row));
  id.data2 ^= ushort(quint64(row) >> 32);
  return id;
}

GitDiffLine GitDiffLines::at(qsizetype row) const {
  return GitDiffLine{id(row), kind(row), content(row).toString(), oldLine(row), newLine(row)};
}

QList<GitDiffLine> GitDiffLines::toList() const {
  QList<GitDiffLine> lines;
  lines.reserve(size());
  for (qsizetype i = 0; i < size(); ++i) lines.append(at(i));
  return lines;
}

void GitDiffLines::append(const GitDiffLine& line) {
  Store& store = detached();
  Row row;
  row.kind = line.kind;
  row.oldLine = line.oldLine.value_or(-1);
  row.newLine = line.newLine.value_or(-1);
  row.start = store.given.size();
  row.length = line.content.size();
  row.given = true;
  store.given.append(line);
  add(store, row);
}

void GitDiffLines::add(Store& store, const Row& row) {
  if (row.kind == GitDiffLineKind::hunk || row.kind == GitDiffLineKind::meta)
    store.fullWidthRows.push_back(qsizetype(store.rows.size()));
  store.contentLength += row.length;
  store.rows.push_back(row);
}

const std::vector<qsizetype>& GitDiffLines::fullWidthRows() const {
  static const std::vector<qsizetype> none;
  return store_ ? store_->fullWidthRows : none;
}

}  // namespace korvantis
