#pragma once
// Rejoins the lines of agent output that a terminal broke by hard wrapping,
// leaving Markdown structure, sentence ends and fenced code where they are.
#include <QString>

namespace korvantis {

// One pass over the lines; never shortens the text except for the line feed
// before a joined line and that line's own leading and trailing blanks. A
// text it has joined is one it leaves as it is: joining twice is joining
// once.
QString rejoinWrappedLines(const QString& text);

// The reply-text form of the same joining, as the agent command service
// names it.
inline QString summarizeAgentOutput(const QString& text) { return rejoinWrappedLines(text); }

}  // namespace korvantis
