// The image tool against a scripted image API on 127.0.0.1: the request, the
// refusals, the download and the saved file.
#include "agents/image_generation_server.h"
#include "agents/provider_hosts.h"
#include "model/app_support.h"
#include "support/scripted_http_server.h"
#include "support/temp_home.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace korvantis;
using test::ScriptedResponse;

namespace {
const QByteArray kPng("\x89PNG\r\n\x1a\nfake-picture-bytes", 26);
const QString kGenerations = QStringLiteral("/v1/images/generations");
}  // namespace

class BuiltinImageServerTest : public QObject {
  Q_OBJECT
  std::unique_ptr<test::TempHome> home_;
  std::unique_ptr<test::ScriptedHttpServer> http_;

  QByteArray generationAnswer(const QString& url, const QString& revised = QString()) {
    QJsonObject item{{"url", url}};
    if (!revised.isNull()) item.insert("revised_prompt", revised);
    return QJsonDocument(QJsonObject{{"created", 1}, {"data", QJsonArray{item}}}).toJson();
  }
  QString pictureUrl() const { return http_->baseUrl().toString() + "/files/pic.png"; }
  MCPToolResult call(const MCPArguments& args, const QString& tool = "generate_image") {
    const BuiltinImageGenServer server("sk-test-key");
    return test::await(server.call(tool, args));
  }
  QStringList savedFiles() const {
    return QDir(appSupportFileURL("attachments")).entryList(QDir::Files);
  }

 private Q_SLOTS:
  void init() {
    home_ = std::make_unique<test::TempHome>();
    http_ = std::make_unique<test::ScriptedHttpServer>();
    setProviderBaseUrl(ProviderHost::openai, http_->baseUrl());
    http_->route("/files/pic.png", ScriptedResponse::text(200, kPng, "image/png"));
  }
  void cleanup() {
    http_.reset();
    home_.reset();
  }

  void generatesDownloadsAndSaves() {
    http_->route(kGenerations, ScriptedResponse::json(200, generationAnswer(pictureUrl(), "A red fox")));
    const MCPToolResult r = call({{"prompt", "  a fox  "}});
    QVERIFY2(r.success, qPrintable(r.output));
    QCOMPARE(r.tool, QStringLiteral("generate_image"));

    const QStringList files = savedFiles();
    QCOMPARE(files.size(), 1);
    QVERIFY(QRegularExpression("^img_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.png$")
                .match(files.first()).hasMatch());
    const QString path = appSupportFileURL("attachments") + "/" + files.first();
    QCOMPARE(r.output, "Image generated successfully.\nPath: " + path + "\nRevised prompt: A red fox");
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), kPng);

    const test::RecordedRequest& request = http_->requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path(), kGenerations);
    QCOMPARE(request.header("authorization"), QByteArray("Bearer sk-test-key"));
    QCOMPARE(request.header("content-type"), QByteArray("application/json"));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    QCOMPARE(body, (QJsonObject{{"model", "dall-e-3"}, {"prompt", "  a fox  "}, {"n", 1},
                                {"size", "1024x1024"}, {"response_format", "url"}}));
  }

  void withoutRevisedPromptTwoLines() {
    http_->route(kGenerations, ScriptedResponse::json(200, generationAnswer(pictureUrl())));
    const MCPToolResult r = call({{"prompt", "p"}, {"size", "1792x1024"}});
    QVERIFY(r.success);
    QCOMPARE(r.output.split('\n').size(), 2);
    QCOMPARE(QJsonDocument::fromJson(http_->requests().first().body).object().value("size").toString(),
             QStringLiteral("1792x1024"));
  }

  void twoCallsSaveTwoFiles() {
    http_->route(kGenerations, ScriptedResponse::json(200, generationAnswer(pictureUrl())));
    const BuiltinImageGenServer server("k");
    auto a = server.call("generate_image", {{"prompt", "one"}});
    auto b = server.call("generate_image", {{"prompt", "two"}});
    QVERIFY(test::await(std::move(a)).success);
    QVERIFY(test::await(std::move(b)).success);
    QCOMPARE(savedFiles().size(), 2);
  }

  void refusalsBeforeAnyRequest_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<MCPArguments>("arguments");
    QTest::addColumn<QString>("output");
    const QString sizes = "Invalid size. Use: 1024x1024, 1792x1024, 1024x1792";
    QTest::newRow("other tool") << "edit_image" << MCPArguments{{"prompt", "p"}} << "Unknown tool";
    QTest::newRow("no prompt") << "generate_image" << MCPArguments() << "Missing prompt";
    QTest::newRow("empty prompt, bad size") << "generate_image" << MCPArguments{{"prompt", ""}, {"size", "x"}}
                                            << "Missing prompt";
    QTest::newRow("upper-case X") << "generate_image" << MCPArguments{{"prompt", "p"}, {"size", "1024X1024"}} << sizes;
    QTest::newRow("leading blank") << "generate_image" << MCPArguments{{"prompt", "p"}, {"size", " 1024x1024"}}
                                   << sizes;
  }
  void refusalsBeforeAnyRequest() {
    QFETCH(QString, tool);
    QFETCH(MCPArguments, arguments);
    QFETCH(QString, output);
    QCOMPARE(call(arguments, tool), (MCPToolResult{tool, false, output}));
    QVERIFY(http_->requests().isEmpty());
  }

  void failures_data() {
    QTest::addColumn<QList<ScriptedResponse>>("generation");
    QTest::addColumn<QString>("pictureUrl");  // "" for the scripted picture
    QTest::addColumn<QString>("output");
    using R = QList<ScriptedResponse>;
    QTest::newRow("status 400") << R{ScriptedResponse::json(400, R"({"error": {"message": "bad"}})")} << ""
                                << "DALL-E API error";
    ScriptedResponse redirect = ScriptedResponse::text(302, QByteArray());
    redirect.headers.append(qMakePair(QByteArray("Location"), QByteArray("/elsewhere")));
    QTest::newRow("redirect not followed") << R{redirect} << "" << "DALL-E API error";
    QTest::newRow("status 201") << R{ScriptedResponse::json(201, "{}")} << "" << "DALL-E API error";
    QTest::newRow("empty data") << R{ScriptedResponse::json(200, R"({"data": []})")} << ""
                                << "Failed to parse image response";
    QTest::newRow("not json") << R{ScriptedResponse::json(200, "nope")} << "" << "Failed to parse image response";
    QTest::newRow("no url") << R{ScriptedResponse::json(200, R"({"data": [{"b64_json": "x"}]})")} << ""
                            << "Failed to parse image response";
    QTest::newRow("file url") << R() << "file:///etc/hostname" << "Failed to download image";
    QTest::newRow("error page") << R() << "/files/missing.png" << "Failed to download image";
    QTest::newRow("html page") << R() << "/files/page.html" << "Failed to download image";
    QTest::newRow("connection lost mid-picture") << R() << "/files/cut.png" << "Failed to download image";
    QTest::newRow("refused connection") << R() << "closed" << "Failed to download image";
  }
  void failures() {
    QFETCH(QList<ScriptedResponse>, generation);
    QFETCH(QString, pictureUrl);
    QFETCH(QString, output);
    http_->route("/files/page.html", ScriptedResponse::text(200, "<html>hi</html>", "text/html"));
    http_->route("/files/missing.png", ScriptedResponse::text(404, "not found"));
    // Announces more bytes than it sends, then closes the connection.
    ScriptedResponse cut = ScriptedResponse::text(200, kPng, "image/png");
    cut.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray("4096")));
    cut.contentLength = false;
    http_->route("/files/cut.png", cut);
    QString url = this->pictureUrl();
    if (pictureUrl == "closed") url = test::ScriptedHttpServer::closedPortUrl().toString() + "/p.png";
    else if (pictureUrl.startsWith('/')) url = http_->baseUrl().toString() + pictureUrl;
    else if (!pictureUrl.isEmpty()) url = pictureUrl;
    if (generation.isEmpty()) generation = {ScriptedResponse::json(200, generationAnswer(url))};
    http_->route(QByteArray(), kGenerations, generation);
    QCOMPARE(call({{"prompt", "p"}}), (MCPToolResult{"generate_image", false, output}));
    QVERIFY(savedFiles().isEmpty());
    QCOMPARE(http_->requestCount("/elsewhere"), 0);
  }

  void requestFailureCarriesTheDescription() {
    setProviderBaseUrl(ProviderHost::openai, test::ScriptedHttpServer::closedPortUrl());
    const BuiltinImageGenServer server("k");
    const MCPToolResult r = test::await(server.call("generate_image", {{"prompt", "p"}}));
    QCOMPARE(r, (MCPToolResult{"generate_image", false, "DALL-E API error: Could not connect to the server."}));
  }

  // An answer that breaks off after its status line is a failed request, not
  // an unreadable answer.
  void answerCutOffIsARequestFailure() {
    ScriptedResponse cut = ScriptedResponse::json(200, generationAnswer(pictureUrl()).left(20));
    cut.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray("4096")));
    cut.contentLength = false;
    http_->route(kGenerations, cut);
    QCOMPARE(call({{"prompt", "p"}}),
             (MCPToolResult{"generate_image", false, "DALL-E API error: The network connection was lost."}));
    QVERIFY(savedFiles().isEmpty());
  }

  void unwritableAttachmentsFolder() {
    http_->route(kGenerations, ScriptedResponse::json(200, generationAnswer(pictureUrl())));
    // A file where the folder should be.
    QDir().mkpath(home_->dataFolder());
    QFile blocker(appSupportFileURL("attachments"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const MCPToolResult r = call({{"prompt", "p"}});
    QVERIFY(!r.success);
    QVERIFY2(r.output.startsWith("Save error: "), qPrintable(r.output));
  }
};

QTEST_GUILESS_MAIN(BuiltinImageServerTest)
#include "tst_builtin_image_server.moc"
