#include "mcp_text_protocol.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace korvantis {

QString makeToolsPrompt(const QList<MCPTool>& tools) {
  QStringList lines;
  lines << QStringLiteral("Available tools:");
  for (const MCPTool& tool : tools) {
    lines << QStringLiteral("- ") + tool.name + QStringLiteral(": ") + tool.description;
    for (const MCPToolParam& p : tool.parameters) {
      lines << QStringLiteral("    - ") + p.name + QStringLiteral(" (") + p.type +
                   (p.required ? QStringLiteral(", required") : QString()) + QStringLiteral("): ") +
                   p.description;
    }
  }
  lines << QString() << QStringLiteral("To use a tool, output exactly:")
        << QStringLiteral("<tool_call>")
        << QStringLiteral(R"({"tool": "tool_name", "arguments": {"param": "value"}})")
        << QStringLiteral("</tool_call>");
  return lines.join(QLatin1Char('\n'));
}

namespace {

const QString kOpenTag = QStringLiteral("<tool_call>");
const QString kCloseTag = QStringLiteral("</tool_call>");

// A block is "<tool_call>", white space, an object from "{" to the first "}"
// that is followed by white space and "</tool_call>", white space and the
// closing tag; blocks do not overlap. This is the lazy pattern
//   <tool_call>\s*(\{[\s\S]*?\})\s*</tool_call>
// found left to right, scanned by hand so that a reply full of unclosed
// openings costs one pass instead of one pass per opening.
struct Block {
  qsizetype objectStart = -1;  // index of "{"
  qsizetype objectEnd = -1;    // index after "}"
  qsizetype blockEnd = -1;     // index after "</tool_call>"
};

// The next occurrence of a tag at or after `from`: a vectorised search for
// its "<", then a comparison, so that prose without tags is passed over at
// the speed of a plain character search.
qsizetype findTag(const QString& text, const QString& tag, qsizetype from) {
  for (;;) {
    const qsizetype pos = text.indexOf(QLatin1Char('<'), from);
    if (pos < 0) return -1;
    if (QStringView(text).sliced(pos).startsWith(tag)) return pos;
    from = pos + 1;
  }
}

// The first closing tag after the "{" at `brace` that is preceded (after
// white space) by a "}" standing after the brace; absent when there is none.
std::optional<Block> closeBlock(const QString& text, qsizetype brace) {
  qsizetype from = brace + 1;
  for (;;) {
    const qsizetype close = findTag(text, kCloseTag, from);
    if (close < 0) return std::nullopt;
    qsizetype e = close;
    while (e > brace + 1 && text.at(e - 1).isSpace()) --e;
    if (e > brace + 1 && text.at(e - 1) == QLatin1Char('}'))
      return Block{brace, e, close + kCloseTag.size()};
    from = close + kCloseTag.size();
  }
}

}  // namespace

QList<std::pair<qsizetype, qsizetype>> findToolCallObjects(const QString& text) {
  QList<std::pair<qsizetype, qsizetype>> objects;
  qsizetype pos = 0;
  for (;;) {
    const qsizetype open = findTag(text, kOpenTag, pos);
    if (open < 0) break;
    qsizetype brace = open + kOpenTag.size();
    while (brace < text.size() && text.at(brace).isSpace()) ++brace;
    if (brace >= text.size() || text.at(brace) != QLatin1Char('{')) {
      pos = open + 1;
      continue;
    }
    const std::optional<Block> block = closeBlock(text, brace);
    // No closing tag fits this opening, so none fits a later one either:
    // a later brace only narrows the choice.
    if (!block) break;
    objects.append({block->objectStart, block->objectEnd - block->objectStart});
    pos = block->blockEnd;
  }
  return objects;
}

QList<MCPToolCall> parseToolCalls(const QString& text) {
  QList<MCPToolCall> calls;
  for (const auto& [start, length] : findToolCallObjects(text)) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.mid(start, length).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) continue;
    const QJsonObject object = doc.object();
    const QJsonValue tool = object.value(QStringLiteral("tool"));
    if (!tool.isString()) continue;
    MCPToolCall call;
    call.tool = tool.toString();
    const QJsonValue args = object.value(QStringLiteral("arguments"));
    if (args.isObject()) call.arguments = toolArgumentsFromJson(args.toObject());
    calls.append(call);
  }
  return calls;
}

}  // namespace korvantis
