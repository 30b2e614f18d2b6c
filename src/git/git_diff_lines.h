#pragma once
// The typed lines of one file's diff, kept compact: the diff's text once,
// and for each line where its content lies in it, its kind and its numbers.
// A diff of tens of megabytes thus costs its text and a few words a line,
// not a string and an identifier of its own per line; a line is made whole
// (GitDiffLine) only when asked for. Copies share one store.
#include "git/git_diff_parser.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <QUuid>
#include <memory>
#include <optional>
#include <vector>

namespace korvantis {

class GitDiffLines {
 public:
  GitDiffLines() = default;
  // Lines given whole, in order (a few: a notice, a test's sample).
  GitDiffLines(const QList<GitDiffLine>& lines);  // NOLINT: a list of lines reads as lines

  // One line per line of the text, split at every line feed (empty lines
  // kept), typed and numbered as parseUnifiedDiff() says. The text is kept,
  // shared, not copied.
  static GitDiffLines parse(const QString& text);

  qsizetype size() const { return store_ ? qsizetype(store_->rows.size()) : 0; }
  bool isEmpty() const { return size() == 0; }

  GitDiffLineKind kind(qsizetype row) const { return store_->rows[size_t(row)].kind; }
  QStringView content(qsizetype row) const;
  std::optional<qint64> oldLine(qsizetype row) const { return number(store_->rows[size_t(row)].oldLine); }
  std::optional<qint64> newLine(qsizetype row) const { return number(store_->rows[size_t(row)].newLine); }
  // The line's identity: new for every parse, one per line.
  QUuid id(qsizetype row) const;
  // The line made whole.
  GitDiffLine at(qsizetype row) const;
  QList<GitDiffLine> toList() const;
  // Every line's content, together: what the text holds, without copying.
  qsizetype contentLength() const { return store_ ? store_->contentLength : 0; }
  // The hunk and meta lines (a diff's few headers), in order: where a view
  // lays out the rows that span the whole width, without going through every
  // line.
  const std::vector<qsizetype>& fullWidthRows() const;

  // Adds a line after the others (the notice of a cut diff).
  void append(const GitDiffLine& line);

 private:
  struct Row {
    qint64 oldLine = -1;  // -1: none
    qint64 newLine = -1;
    qsizetype start = 0;  // in the text; for a given line, its index among them
    qsizetype length = 0;
    GitDiffLineKind kind = GitDiffLineKind::context;
    bool given = false;
  };
  struct Store {
    QString text;
    QList<GitDiffLine> given;
    std::vector<Row> rows;
    std::vector<qsizetype> fullWidthRows;
    QUuid base;
    qsizetype contentLength = 0;
  };
  static std::optional<qint64> number(qint64 value) {
    return value < 0 ? std::nullopt : std::optional<qint64>(value);
  }
  Store& detached();
  static void add(Store& store, const Row& row);

  std::shared_ptr<Store> store_;
};

}  // namespace korvantis
