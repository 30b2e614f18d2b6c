/*
 * Parses into the compact GitDiffLines form, then expands that into a list.
 */
#include "git_diff_parser.h"

#include "git/git_diff_lines.h"

namespace korvantis {

QList<GitDiffLine> parseUnifiedDiff(const QString& text) { return GitDiffLines::parse(text).toList(); }

}  // namespace korvantis
