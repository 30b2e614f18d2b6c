#pragma once
// The text protocol through which an agent without native tool calling learns
// about the tools and asks for them: the prompt block that lists the tools,
// and the parser of the <tool_call> blocks in the agent's reply.
#include "agents/mcp_records.h"

#include <utility>

namespace korvantis {

// The tool list and the calling instructions as one block of text.
QString makeToolsPrompt(const QList<MCPTool>& tools);

// Every well-formed <tool_call>{...}</tool_call> block of the reply, in text
// order. Blocks with invalid JSON, no object or no string "tool" are skipped.
QList<MCPToolCall> parseToolCalls(const QString& text);

// Where the objects of the <tool_call> blocks stand: for each block, the index
// of its "{" and the length up to and including its "}". One pass over the text.
QList<std::pair<qsizetype, qsizetype>> findToolCallObjects(const QString& text);

}  // namespace korvantis
