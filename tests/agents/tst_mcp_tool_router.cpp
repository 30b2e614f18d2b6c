// The tool router: registration, listing, routing and the provider schemas.
#include "agents/mcp_tool_router.h"
#include "support/test_main.h"

#include <QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace korvantis;

namespace {

// A server that answers every call with its own label, after an optional wait
// on a token (to show that calls run outside the router's lock).
class LabelServer : public MCPServer {
 public:
  LabelServer(QString label, QList<MCPTool> tools) : label_(std::move(label)), tools_(std::move(tools)) {}
  QList<MCPTool> tools() const override { return tools_; }
  QCoro::Task<MCPToolResult> call(QString tool, MCPArguments arguments, CancelToken) const override {
    // The wait ends when the token's signal is emitted while the call is suspended here, so a test
    // has to start the call first and cancel the gate afterwards.
    if (gate) co_await qCoro(gate->state(), &CancelState::cancelled);
    // The result tells who answered and what arrived: server A asked for "one" with x set to v
    // gives the tool "A:one" and the output "v".
    co_return MCPToolResult{label_ + QLatin1Char(':') + tool, true, arguments.value(QStringLiteral("x"))};
  }
  // Unset means the call answers at once. A test sets it before routing a call, since call() looks
  // at it when it starts.
  std::optional<CancelToken> gate;

 private:
  QString label_;
  QList<MCPTool> tools_;
};

// The description is derived from the name, so tool("git_status") is described as "git_status
// tool", which the expected schema in schemas() relies on.
MCPTool tool(const QString& name, QList<MCPToolParam> params = {}) {
  return MCPTool{name, name + QStringLiteral(" tool"), std::move(params)};
}

QStringList names(const QList<MCPTool>& tools) {
  QStringList n;
  for (const MCPTool& t : tools) n << t.name;
  return n;
}

}  // namespace

class McpToolRouterTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void emptyRouter() {
    MCPToolRouter router;
    QVERIFY(router.allTools().isEmpty());
    QVERIFY(router.anthropicToolSchemas().isEmpty());
    QVERIFY(router.openAIToolSchemas().isEmpty());
    const MCPToolResult r = test::await(router.callTool(MCPToolCall{QStringLiteral("nope"), {}}));
    // An unknown name gives an ordinary result rather than an exception: the name asked for comes
    // back marked as failed, with the reason as output.
    QCOMPARE(r, (MCPToolResult{QStringLiteral("nope"), false, QStringLiteral("Unknown tool: nope")}));
    QCOMPARE(test::await(router.callTool(MCPToolCall{})).output, QStringLiteral("Unknown tool: "));
  }

  void laterServerWinsOnlyItsNames() {
    MCPToolRouter router;
    auto first = std::make_shared<LabelServer>(QStringLiteral("A"), QList<MCPTool>{tool("one"), tool("two")});
    auto second = std::make_shared<LabelServer>(QStringLiteral("B"), QList<MCPTool>{tool("two"), tool("three")});
    router.registerServer(first);
    // Registering the same server again must not list its tools twice.
    router.registerServer(first);
    QCOMPARE(names(router.allTools()), (QStringList{"one", "two"}));
    router.registerServer(second);
    // The name "two" keeps its place in the list although it is now routed to server B; "three" is
    // added at the end.
    QCOMPARE(names(router.allTools()), (QStringList{"one", "two", "three"}));

    MCPToolCall call{QStringLiteral("one"), {{QStringLiteral("x"), QStringLiteral("v")}}};
    QCOMPARE(test::await(router.callTool(call)), (MCPToolResult{QStringLiteral("A:one"), true, QStringLiteral("v")}));
    call.tool = QStringLiteral("two");
    QCOMPARE(test::await(router.callTool(call)).tool, QStringLiteral("B:two"));
  }

  void callsRunOutsideTheLock() {
    MCPToolRouter router;
    auto slow = std::make_shared<LabelServer>(QStringLiteral("S"), QList<MCPTool>{tool("slow")});
    slow->gate = CancelToken();
    router.registerServer(slow);
    // A QCoro::Task starts running at once, so this call is already under way when the second
    // server is registered. It is kept to be awaited at the end.
    auto pending = router.callTool(MCPToolCall{QStringLiteral("slow"), {}});
    // While that call waits, the table is free for registration and listing.
    router.registerServer(std::make_shared<LabelServer>(QStringLiteral("F"), QList<MCPTool>{tool("fast")}));
    QCOMPARE(names(router.allTools()), (QStringList{"slow", "fast"}));
    QCOMPARE(test::await(router.callTool(MCPToolCall{QStringLiteral("fast"), {}})).tool, QStringLiteral("F:fast"));
    // Here the token is a release signal, not a cancelled request: the server then answers
    // normally. Without it the await below would never finish.
    slow->gate->cancel();
    QCOMPARE(test::await(std::move(pending)).tool, QStringLiteral("S:slow"));
  }

  void schemas() {
    MCPToolRouter router;
    const QList<MCPTool> tools{
        tool("git_status"),
        MCPTool{QStringLiteral("git_log"), QStringLiteral("Show recent commits"),
                {{QStringLiteral("count"), QStringLiteral("integer"), QStringLiteral("Number of commits (default 10)"), false}}},
        tool("write_file", {{QStringLiteral("path"), QStringLiteral("string"), QStringLiteral("File path"), true},
                            {QStringLiteral("content"), QStringLiteral("string"), QStringLiteral("Content"), false},
                            {QStringLiteral("staged"), QStringLiteral("boolean"), QStringLiteral("Staged"), true}})};
    router.registerServer(std::make_shared<LabelServer>(QStringLiteral("G"), tools));

    const QList<QJsonObject> anthropic = router.anthropicToolSchemas();
    QCOMPARE(anthropic.size(), 3);
    const QJsonObject status = QJsonDocument::fromJson(R"J({"name": "git_status", "description": "git_status tool",
        "input_schema": {"type": "object", "properties": {}}})J").object();
    // The whole object is compared, so this also checks that no "required" list appears when the
    // one parameter is optional.
    const QJsonObject log = QJsonDocument::fromJson(R"J({"name": "git_log", "description": "Show recent commits",
        "input_schema": {"type": "object", "properties": {"count": {"type": "integer",
        "description": "Number of commits (default 10)"}}}})J").object();
    QCOMPARE(anthropic[0], status);
    QCOMPARE(anthropic[1], log);
    const QJsonObject write = anthropic[2].value(QStringLiteral("input_schema")).toObject();
    // The parameter "content" is declared with false and left out; the others keep their order of
    // declaration.
    QCOMPARE(write.value(QStringLiteral("required")).toArray(), (QJsonArray{"path", "staged"}));
    // The parameter "staged" is declared as boolean but expected as string, whereas "count" above
    // keeps integer.
    QCOMPARE(write.value(QStringLiteral("properties")).toObject().value(QStringLiteral("staged")).toObject()
                 .value(QStringLiteral("type")).toString(),
             QStringLiteral("string"));

    const QList<QJsonObject> openai = router.openAIToolSchemas();
    QCOMPARE(openai.size(), 3);
    const QJsonObject openaiLog = QJsonDocument::fromJson(R"J({"type": "function", "function": {"name": "git_log",
        "description": "Show recent commits", "parameters": {"type": "object", "properties": {"count":
        {"type": "integer", "description": "Number of commits (default 10)"}}}}})J").object();
    // Text that fails to parse gives an empty object, so this guards the expected value itself
    // before it is compared.
    QVERIFY(!openaiLog.isEmpty());
    QCOMPARE(openai[1], openaiLog);
  }
};

QTEST_GUILESS_MAIN(McpToolRouterTest)
#include "tst_mcp_tool_router.moc"
