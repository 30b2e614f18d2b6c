// Tool records, the tools prompt and the <tool_call> parser.
#include "agents/builtin_file_system_server.h"
#include "agents/builtin_git_server.h"
#include "agents/builtin_shell_server.h"
#include "agents/image_generation_server.h"
#include "agents/mcp_records.h"
#include "agents/mcp_text_protocol.h"
#include "base/regex.h"

#include <QJsonDocument>
#include <QTest>

using namespace korvantis;

// Checks the text form of tool use from both ends: the prompt that lists tools to a model, and the
// parser that reads calls back out of an answer. The parser is tested twice, once for the tool
// names and arguments it yields and once for the ranges its scanner finds, which are compared with
// a regular expression. Tool, call and result records also go through JSON and back. Where a test
// has a _data slot, Qt runs the test once per row of it; declaring the metatype lets argument maps
// travel in those rows.
Q_DECLARE_METATYPE(korvantis::MCPArguments)

namespace {
// Shared by the prompt test, which expects these words literally, and the records test, which
// takes the first parameter out of it; a change here must keep both in step.
MCPTool readFileTool() {
  return {QStringLiteral("read_file"), QStringLiteral("Read file contents"),
          {{QStringLiteral("path"), QStringLiteral("string"), QStringLiteral("File path (relative or absolute)"), true}}};
}

// The protocol's pattern, for comparing the hand-written scanner with it.
QList<QPair<qsizetype, QString>> regexObjects(const QString& text) {
  QList<QPair<qsizetype, QString>> found;
  // The lazy body ends at the first closing brace that has only whitespace between it and a
  // closing tag, not at the brace that balances the first. In "{ a } b </tool_call> c}
  // </tool_call>" the b rules out the first brace, so the object runs on to "c}".
  const QRegularExpression re = makeRegex(QStringLiteral(R"(<tool_call>\s*(\{[\s\S]*?\})\s*</tool_call>)"));
  // Matching resumes after the previous match, so an opening tag inside a found object never
  // starts a match of its own.
  auto it = re.globalMatch(text);
  while (it.hasNext()) {
    const auto m = it.next();
    // Group 1 leaves out the tags and the whitespace around the object, so its start is the offset
    // of the opening brace in the whole text.
    found.append({m.capturedStart(1), m.captured(1)});
  }
  return found;
}
}  // namespace

class McpTextProtocolTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // With no tools the heading is followed directly by the blank line, and the call instructions
  // are still given.
  void promptForEmptyToolList() {
    QCOMPARE(makeToolsPrompt({}),
             QStringLiteral("Available tools:\n\nTo use a tool, output exactly:\n<tool_call>\n"
                            "{\"tool\": \"tool_name\", \"arguments\": {\"param\": \"value\"}}\n</tool_call>"));
  }

  void promptListsToolsAndParameters() {
    // A tool without parameters must give its own line and nothing indented below it.
    const MCPTool status{QStringLiteral("git_status"), QStringLiteral("Show git status of the project"), {}};
    const MCPTool search{QStringLiteral("search_files"), QStringLiteral("Search for files matching a pattern"),
                         {{QStringLiteral("pattern"), QStringLiteral("string"), QStringLiteral("Filename pattern"), true},
                          {QStringLiteral("path"), QStringLiteral("string"), QStringLiteral("Search root"), false}}};
    // Tools appear in the order of this list, not sorted by name.
    const QString prompt = makeToolsPrompt({readFileTool(), status, search});
    QVERIFY(prompt.startsWith(QStringLiteral(
        "Available tools:\n- read_file: Read file contents\n    - path (string, required): File path (relative or absolute)\n"
        "- git_status: Show git status of the project\n"
        "- search_files: Search for files matching a pattern\n"
        "    - pattern (string, required): Filename pattern\n"
        "    - path (string): Search root\n\nTo use a tool, output exactly:\n")));
    // The example call between the two checked ends is not compared here; the empty-list test
    // compares it in full.
    QVERIFY(prompt.endsWith(QStringLiteral("</tool_call>")));
  }

  // Every built-in tool as the model is shown it: names, descriptions,
  // parameter names, types, required marks and descriptions, in order.
  void builtinToolLists_data() {
    QTest::addColumn<QList<MCPTool>>("tools");
    QTest::addColumn<QString>("listing");
    QTest::newRow("shell") << BuiltinShellServer("/tmp").tools()
                           << "- run_command: Execute a shell command and return output\n"
                              "    - command (string, required): Shell command to run\n"
                              "    - cwd (string): Working directory (optional)";
    QTest::newRow("file system") << BuiltinFileSystemServer("/tmp").tools()
                                 << "- read_file: Read file contents\n"
                                    "    - path (string, required): File path (relative or absolute)\n"
                                    "- write_file: Write content to a file (creates if needed)\n"
                                    "    - path (string, required): File path\n"
                                    "    - content (string, required): Content to write\n"
                                    "- list_directory: List files and folders in a directory\n"
                                    "    - path (string): Directory path (default: working dir)\n"
                                    "- search_files: Search for files matching a pattern\n"
                                    "    - pattern (string, required): Filename pattern (e.g. *.swift)\n"
                                    "    - path (string): Search root (default: working dir)";
    QTest::newRow("git") << BuiltinGitServer("/tmp").tools()
                         << "- git_status: Show git status of the project\n"
                            "- git_diff: Show unstaged changes\n"
                            "    - staged (boolean): Show staged changes instead\n"
                            "- git_log: Show recent commits\n"
                            "    - count (integer): Number of commits (default 10)\n"
                            "- git_branch: List branches or switch branch\n"
                            "    - name (string): Branch name to switch to (omit to list)\n"
                            "- git_commit: Stage all and commit with message\n"
                            "    - message (string, required): Commit message\n"
                            "- git_stage: Stage a file for commit\n"
                            "    - path (string, required): File path to stage\n"
                            "- git_unstage: Unstage a file\n"
                            "    - path (string, required): File path to unstage\n"
                            "- git_push: Push commits to remote";
    QTest::newRow("image") << BuiltinImageGenServer("key").tools()
                           << "- generate_image: Generate an image using DALL-E 3 from a text prompt\n"
                              "    - prompt (string, required): Text description of the image to generate\n"
                              "    - size (string): Image size: 1024x1024, 1792x1024, or 1024x1792 (default 1024x1024)";
  }
  void builtinToolLists() {
    QFETCH(QList<MCPTool>, tools);
    QFETCH(QString, listing);
    // Starts with two line breaks because the listings in the rows end without one.
    const QString trailer = QStringLiteral(
        "\n\nTo use a tool, output exactly:\n<tool_call>\n"
        "{\"tool\": \"tool_name\", \"arguments\": {\"param\": \"value\"}}\n</tool_call>");
    // Comparing the whole prompt makes an added tool, a changed word or a different order fail.
    QCOMPARE(makeToolsPrompt(tools), "Available tools:\n" + listing + trailer);
  }

  // Entry n of both expected lists describes the same call. Args() means no call at all, while
  // Args{{}} means one call whose arguments are empty.
  void parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("tools");
    QTest::addColumn<QList<MCPArguments>>("arguments");
    using Args = QList<MCPArguments>;
    const MCPArguments pathA{{QStringLiteral("path"), QStringLiteral("a.txt")}};
    QTest::newRow("no tags") << "just text {\"tool\": \"x\"}" << QStringList() << Args();
    QTest::newRow("one block") << R"(<tool_call>{"tool": "read_file", "arguments": {"path": "a.txt"}}</tool_call>)"
                               << QStringList{"read_file"} << Args{pathA};
    QTest::newRow("two blocks in order")
        << "a <tool_call>{\"tool\": \"t1\"}</tool_call> b <tool_call>{\"tool\": \"t2\"}</tool_call>"
        << QStringList{"t1", "t2"} << Args{{}, {}};
    QTest::newRow("line breaks around object")
        << "<tool_call>\n  {\"tool\": \"read_file\", \"arguments\": {\"path\": \"a.txt\"}}\n</tool_call>"
        << QStringList{"read_file"} << Args{pathA};
    // The tags are matched case-sensitively.
    QTest::newRow("upper-case tags") << R"(<TOOL_CALL>{"tool": "x"}</TOOL_CALL>)" << QStringList() << Args();
    // The brace after 1 is followed by a comma and the one after 2 by another brace, so only the
    // last ends the object. The nested value becomes compact JSON text, which drops the space
    // after its colon.
    QTest::newRow("nested object captured whole")
        << R"(<tool_call>{"tool": "t", "arguments": {"opts": {"a": 1}, "n": 2}}</tool_call>)"
        << QStringList{"t"} << Args{{{"opts", "{\"a\":1}"}, {"n", "2"}}};
    // Blocks are decoded separately, so a bad one costs only itself.
    QTest::newRow("invalid json skipped, next kept")
        << "<tool_call>{\"tool\": oops}</tool_call><tool_call>{\"tool\": \"ok\"}</tool_call>"
        << QStringList{"ok"} << Args{{}};
    QTest::newRow("no tool") << R"(<tool_call>{"arguments": {}}</tool_call>)" << QStringList() << Args();
    // The name must be a JSON string; 5 is not turned into "5" but drops the call.
    QTest::newRow("number as tool") << R"(<tool_call>{"tool": 5}</tool_call>)" << QStringList() << Args();
    QTest::newRow("empty tool name kept") << R"(<tool_call>{"tool": ""}</tool_call>)" << QStringList{""} << Args{{}};
    // Arguments that are not an object leave the call in place with none, unlike a bad tool name.
    QTest::newRow("string arguments") << R"(<tool_call>{"tool": "t", "arguments": "x"}</tool_call>)"
                                      << QStringList{"t"} << Args{{}};
    // Booleans become 1 and 0, null becomes the word, and arrays become compact JSON. The last
    // number exceeds 32 bits and must keep its digits without an exponent.
    QTest::newRow("values as text")
        << R"(<tool_call>{"tool": "t", "arguments": {"count": 5, "staged": true, "off": false, "f": 2.5, "z": null, "l": [1, "a"], "big": 12345678901234}}</tool_call>)"
        << QStringList{"t"}
        << Args{{{"count", "5"}, {"staged", "1"}, {"off", "0"}, {"f", "2.5"}, {"z", "null"}, {"l", "[1,\"a\"]"},
                 {"big", "12345678901234"}}};
    // The brace inside the string is followed by " x", not by the closing tag, so the object goes
    // on past it.
    QTest::newRow("brace not followed by closing tag")
        << "<tool_call>{\"tool\": \"t\", \"arguments\": {\"code\": \"} x\"}}\n</tool_call>"
        << QStringList{"t"} << Args{{{"code", "} x"}}};
    // The first opening takes everything up to b's closing brace as one object. That is not valid
    // JSON, and b has been used up with it, so no call is left.
    QTest::newRow("unclosed then closed")
        << "<tool_call>{\"tool\": \"a\" <tool_call>{\"tool\": \"b\"}</tool_call>"
        << QStringList() << Args();
    // Only whitespace may stand between the tag and the opening brace, so the bracket rules the
    // block out although an object lies inside.
    QTest::newRow("top-level array") << "<tool_call>[{\"tool\": \"t\"}]</tool_call>" << QStringList() << Args();
    QTest::newRow("unicode and utf-8") << "<tool_call>{\"tool\": \"t\", \"arguments\": {\"p\": \"файл 👍\"}}</tool_call>"
                                       << QStringList{"t"} << Args{{{"p", "файл 👍"}}};
  }

  void parse() {
    QFETCH(QString, text);
    QFETCH(QStringList, tools);
    QFETCH(QList<MCPArguments>, arguments);
    const QList<MCPToolCall> calls = parseToolCalls(text);
    QStringList names;
    QList<MCPArguments> args;
    for (const MCPToolCall& c : calls) {
      names << c.tool;
      args << c.arguments;
    }
    // Names come first: if they differ the test returns here, before the arguments are compared.
    QCOMPARE(names, tools);
    QCOMPARE(args, arguments);
  }

  // The scanner finds exactly the objects the lazy pattern finds.
  void scannerAgreesWithPattern_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << "<tool_call>{\"tool\": \"a\"}</tool_call>";
    QTest::newRow("empty object") << "<tool_call>{}</tool_call>";
    // The first closing brace comes after x, so the object holds a closing tag: "{</tool_call>x}".
    QTest::newRow("brace only") << "<tool_call>{</tool_call>x}</tool_call>";
    QTest::newRow("spaces") << "<tool_call> \t\n{ } \n</tool_call>";
    QTest::newRow("later brace") << "<tool_call>{ a } b </tool_call> c} </tool_call>";
    // The x keeps the first block from matching, and the search must still find {1} in the second.
    QTest::newRow("no brace then block") << "<tool_call>x</tool_call><tool_call>{1}</tool_call>";
    QTest::newRow("nested openings") << "<tool_call>{<tool_call>{}</tool_call>";
    // Three openings and a closing brace, but no closing tag, so nothing is found.
    QTest::newRow("unclosed") << "<tool_call>{ <tool_call>{ <tool_call>{ }";
    QTest::newRow("tag inside object") << "<tool_call>{\"a\": \"</tool_call>\"}</tool_call>";
    // The extra angle bracket after the first closing brace means no closing tag follows it
    // directly; the object ends at the next brace.
    QTest::newRow("stray angle brackets") << "<<tool_call><tool_call>{ <a> }<</tool_call> } </tool_call><";
    // Each repeat holds two objects, {} and {}}, so ten are expected, many alike in text and told
    // apart by offset.
    QTest::newRow("many") << QString("<tool_call>{}</tool_call> <tool_call>{}}</tool_call>").repeated(5);
  }
  void scannerAgreesWithPattern() {
    QFETCH(QString, text);
    QList<QPair<qsizetype, QString>> ours;
    // The scanner gives a start and a length; cutting the text out again lets both position and
    // content be compared.
    for (const auto& [start, length] : findToolCallObjects(text)) ours.append({start, text.mid(start, length)});
    QCOMPARE(ours, regexObjects(text));
  }

  void recordsRoundTripAndRequireEveryKey() {
    const MCPTool tool = readFileTool();
    // Reading returns an optional, so a refused record fails this comparison as well as a changed
    // one.
    QCOMPARE(MCPTool::fromJson(tool.toJson()), std::optional<MCPTool>(tool));
    const MCPToolCall call{QStringLiteral("read_file"), {{QStringLiteral("path"), QStringLiteral("a")}}};
    QCOMPARE(MCPToolCall::fromJson(call.toJson()), std::optional<MCPToolCall>(call));
    const MCPToolResult result{QStringLiteral("t"), true, QStringLiteral("out")};
    QCOMPARE(MCPToolResult::fromJson(result.toJson()), std::optional<MCPToolResult>(result));
    // QJsonObject returns its keys sorted, hence the alphabetical order; an extra key would fail
    // too.
    QCOMPARE(result.toJson().keys(), (QStringList{"output", "success", "tool"}));

    QJsonObject noRequired = tool.parameters.first().toJson();
    noRequired.remove(QStringLiteral("required"));
    // A missing flag makes the parameter unreadable instead of counting as false.
    QVERIFY(!MCPToolParam::fromJson(noRequired));
    QJsonObject numberArgument = call.toJson();
    // Replaces the valid arguments, so the number is the only fault. The record demands string
    // values, whereas the text parser turns 5 into "5".
    numberArgument.insert(QStringLiteral("arguments"), QJsonObject{{QStringLiteral("n"), 5}});
    QVERIFY(!MCPToolCall::fromJson(numberArgument));
    // All three keys are present; success has the wrong type, and the text "yes" is not taken as
    // true.
    QVERIFY(!MCPToolResult::fromJson(QJsonObject{{QStringLiteral("tool"), QStringLiteral("t")},
                                                 {QStringLiteral("success"), QStringLiteral("yes")},
                                                 {QStringLiteral("output"), QString()}}));
  }
};

// Runs with a core application, without a GUI. The moc output is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(McpTextProtocolTest)
#include "tst_mcp_text_protocol.moc"
