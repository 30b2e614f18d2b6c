#include "agents/api_agent_config.h"
#include "agents/api_agent_identity_colors.h"
#include "agents/api_agent_store.h"
#include "base/dates.h"
#include "base/ids.h"
#include "model/keychain.h"
#include "support/temp_home.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace korvantis;

namespace {

const QUuid kId = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));

QByteArray readFile(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

ApiAgentConfig makeConfig(ApiProvider provider, const QString& token, QStringList models = {}) {
  ApiAgentConfig c;
  c.id = newUuid();
  c.provider = provider;
  c.token = token;
  c.selectedModels = std::move(models);
  c.createdAt = c.updatedAt = parseIsoDate(QStringLiteral("2025-03-01T09:30:00Z")).value();
  return c;
}

}  // namespace

class ApiAgentConfigTest : public QObject {
  Q_OBJECT
  std::unique_ptr<test::TempHome> home_;
  std::shared_ptr<MemorySecretBackend> secrets_;

 private Q_SLOTS:
  void init() {
    home_ = std::make_unique<test::TempHome>();
    secrets_ = std::make_shared<MemorySecretBackend>();
    setSecretBackend(secrets_);
  }
  void cleanup() {
    setSecretBackend(nullptr);
    home_.reset();
  }

  void detect_data() {
    QTest::addColumn<QString>("token");
    QTest::addColumn<int>("provider");
    QTest::newRow("openrouter v1") << "sk-or-v1-abc" << int(ApiProvider::openrouter);
    QTest::newRow("openrouter short") << "sk-or-abc" << int(ApiProvider::openrouter);
    QTest::newRow("anthropic key") << "sk-ant-api03-x" << int(ApiProvider::anthropic);
    QTest::newRow("openai project") << "sk-proj-x" << int(ApiProvider::openai);
    QTest::newRow("openai generic") << "sk-abc" << int(ApiProvider::openai);
    QTest::newRow("anthropic name") << "anthropic-key" << int(ApiProvider::anthropic);
    QTest::newRow("google") << "AIzaSyX" << int(ApiProvider::googleGemini);
    QTest::newRow("line breaks around") << "\n  sk-ant-x \r\n" << int(ApiProvider::anthropic);
    QTest::newRow("case sensitive") << "SK-abc" << int(ApiProvider::unknown);
    QTest::newRow("aiza lower") << "aizaX" << int(ApiProvider::unknown);
    QTest::newRow("empty") << "" << int(ApiProvider::unknown);
  }
  void detect() {
    QFETCH(QString, token);
    QFETCH(int, provider);
    QCOMPARE(int(apiProviderDetect(token)), provider);
  }

  void providerValues() {
    QStringList raw, names;
    for (ApiProvider p : allApiProviders()) {
      raw << apiProviderRawValue(p);
      names << apiProviderDisplayName(p);
      QCOMPARE(apiProviderFromRawValue(apiProviderRawValue(p)), std::optional<ApiProvider>(p));
    }
    QCOMPARE(raw, (QStringList{"openai", "anthropic", "googleGemini", "openrouter", "unknown"}));
    QCOMPARE(names, (QStringList{"OpenAI", "Anthropic", "Gemini API", "OpenRouter", "Unknown API"}));
    QCOMPARE(apiProviderFromRawValue("OpenAI"), std::nullopt);
  }

  void displayName_data() {
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("name");
    QTest::newRow("three characters") << "abc" << "OpenRouter";
    QTest::newRow("trailing blanks") << "sk-or-v1-wxyz  \n" << "OpenRouter \u2022 \u2026wxyz";
    QTest::newRow("emoji count as one") << "ab👍🏽cd" << "OpenRouter \u2022 \u2026b👍🏽cd";
  }
  void displayName() {
    QFETCH(QString, token);
    QFETCH(QString, name);
    QCOMPARE(makeConfig(ApiProvider::openrouter, token).displayName(), name);
  }

  void decoding_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("provider");
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QStringList>("selected");
    QTest::newRow("current form") << QByteArray(R"({"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","provider":"openai","token":"t",
        "isEnabled":false,"selectedModels":["a","b"],"disabledModels":[],"createdAt":"2025-01-02T03:04:05Z"})")
        << int(ApiProvider::openai) << "t" << false << QStringList{"a", "b"};
    QTest::newRow("invalid optional fields") << QByteArray(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","provider":"anthropic","token":"",
        "isEnabled":"yes","selectedModels":["a",1],"createdAt":"2025-01-02T03:04:05Z"})")
        << int(ApiProvider::anthropic) << "" << true << QStringList{};
    QTest::newRow("older form") << QByteArray(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","apiKey":"sk-or-v1-k",
        "createdAt":"2025-01-02T03:04:05Z","updatedAt":"2025-01-02T03:04:05Z"})")
        << int(ApiProvider::openrouter) << "sk-or-v1-k" << true << QStringList{};
    QTest::newRow("unknown provider value") << QByteArray(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","provider":"mistral",
        "token":"sk-ant-x","isEnabled":false,"selectedModels":["m"],"createdAt":"2025-01-02T03:04:05Z"})")
        << int(ApiProvider::unknown) << "" << true << QStringList{};
    QTest::newRow("token not text") << QByteArray(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","provider":"openai",
        "token":5,"apiKey":"AIzaQ","createdAt":"2025-01-02T03:04:05Z"})")
        << int(ApiProvider::googleGemini) << "AIzaQ" << true << QStringList{};
  }
  void decoding() {
    QFETCH(QByteArray, json);
    QFETCH(int, provider);
    QFETCH(QString, token);
    QFETCH(bool, enabled);
    QFETCH(QStringList, selected);
    const auto config = ApiAgentConfig::fromJson(QJsonDocument::fromJson(json).object());
    QVERIFY(config);
    QCOMPARE(config->id, kId);
    QCOMPARE(int(config->provider), provider);
    QCOMPARE(config->token, token);
    QCOMPARE(config->isEnabled, enabled);
    QCOMPARE(config->selectedModels, selected);
    QCOMPARE(isoDateText(config->createdAt), QStringLiteral("2025-01-02T03:04:05Z"));
    QCOMPARE(config->updatedAt, config->createdAt);
  }

  void missingIdAndDatesAreFilledIn() {
    const QDateTime before = nowWholeSeconds();
    const auto a = ApiAgentConfig::fromJson(QJsonObject{{"apiKey", "x"}, {"id", "not-a-uuid"}});
    const auto b = ApiAgentConfig::fromJson(QJsonObject{{"apiKey", "x"}});
    QVERIFY(a && b);
    QVERIFY(!a->id.isNull() && !b->id.isNull() && a->id != b->id);
    QVERIFY(a->createdAt >= before);
    QCOMPARE(a->updatedAt, a->createdAt);
  }

  void encodingRoundTrip() {
    ApiAgentConfig c = makeConfig(ApiProvider::openrouter, "tok", {"m1"});
    c.disabledModels = {"m2"};
    const QJsonObject json = c.toJson();
    QCOMPARE(json.keys(), (QStringList{"createdAt", "disabledModels", "id", "isEnabled", "provider",
                                       "selectedModels", "token", "updatedAt"}));
    QCOMPARE(json.value("id").toString(), uuidText(c.id));
    QCOMPARE(ApiAgentConfig::fromJson(json), std::optional<ApiAgentConfig>(c));
  }

  void storeKeepsTokensOutOfTheFile() {
    ApiAgentStore store;
    const QList<ApiAgentConfig> configs{makeConfig(ApiProvider::openai, "sk-one"),
                                        makeConfig(ApiProvider::anthropic, "")};
    test::await(store.save(configs));
    const QByteArray file = readFile(ApiAgentStore::fileURL());
    QVERIFY(!file.contains("sk-one"));
    QCOMPARE(file.count("\"token\": \"\""), 2);
    QVERIFY(file.contains("\n    {"));  // pretty-printed
    QCOMPARE(secrets_->count(), 1);
    QCOMPARE(keychainRead("korvantis.api_token." + uuidText(configs[0].id)), QStringLiteral("sk-one"));
    QCOMPARE(test::await(store.load()), configs);
  }

  void operationsRunInCallOrder() {
    ApiAgentStore store;
    const QList<ApiAgentConfig> first{makeConfig(ApiProvider::openai, "sk-1")};
    const QList<ApiAgentConfig> second{makeConfig(ApiProvider::anthropic, "sk-2"),
                                       makeConfig(ApiProvider::openrouter, "")};
    auto a = store.save(first);
    auto b = store.save(second);
    auto loaded = store.load();
    test::await(std::move(a));
    test::await(std::move(b));
    QCOMPARE(test::await(std::move(loaded)), second);
  }

  void emptyTokenKeepsItsSecretItem() {
    ApiAgentStore store;
    ApiAgentConfig c = makeConfig(ApiProvider::openai, "sk-kept");
    test::await(store.save({c}));
    c.token.clear();
    test::await(store.save({c}));
    QCOMPARE(secrets_->count(), 1);
    QCOMPARE(test::await(store.load()).value(0).token, QStringLiteral("sk-kept"));
  }

  void olderFileTokenMovesIntoSecretStore() {
    const QByteArray older = R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","apiKey":"sk-ant-legacy",
                                  "createdAt":"2025-01-02T03:04:05Z"}])";
    home_->writeFile(".local/share/Korvantis/api_agents.json", older);
    ApiAgentStore store;
    const QList<ApiAgentConfig> loaded = test::await(store.load());
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(loaded[0].token, QStringLiteral("sk-ant-legacy"));
    QCOMPARE(int(loaded[0].provider), int(ApiProvider::anthropic));
    QCOMPARE(keychainRead(ApiAgentStore::tokenAccount(kId)), QStringLiteral("sk-ant-legacy"));
    const QByteArray file = readFile(ApiAgentStore::fileURL());
    QVERIFY(!file.contains("sk-ant-legacy"));
    QVERIFY(!file.contains("apiKey"));
    QCOMPARE(test::await(store.load()), loaded);
  }

  void secretStoreWinsOverFileToken() {
    keychainSave(ApiAgentStore::tokenAccount(kId), "sk-from-keychain");
    home_->writeFile(".local/share/Korvantis/api_agents.json",
                     R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","provider":"openai","token":"sk-stale",
                          "createdAt":"2025-01-02T03:04:05Z"}])");
    ApiAgentStore store;
    QCOMPARE(test::await(store.load()).value(0).token, QStringLiteral("sk-from-keychain"));
    QVERIFY(!readFile(ApiAgentStore::fileURL()).contains("sk-stale"));
  }

  void corruptFileLoadsEmpty() {
    home_->writeFile(".local/share/Korvantis/api_agents.json", "[{\"id\": 1}, 5]");
    ApiAgentStore store;
    QVERIFY(test::await(store.load()).isEmpty());
    QVERIFY(!QFile::exists(ApiAgentStore::fileURL()));  // moved aside, not destroyed
    QCOMPARE(QDir(home_->dataFolder()).entryList({"api_agents.json.unreadable-*"}).size(), 1);
  }

  void identityColors() {
    const QList<QColor>& palette = apiAgentIdentityPalette();
    QCOMPARE(palette.size(), 10);
    QCOMPARE(palette[4], QColor::fromRgbF(0.937f, 0.267f, 0.267f));

    ApiAgentConfig one = makeConfig(ApiProvider::openai, "x");
    const auto single = apiAgentIdentityColors({one});
    QCOMPARE(single.size(), 1);
    QVERIFY(palette.indexOf(single.value("api:" + uuidText(one.id))) >= 4);

    ApiAgentConfig r1 = makeConfig(ApiProvider::openrouter, "x", {"gpt-4o"});
    ApiAgentConfig r2 = makeConfig(ApiProvider::openrouter, "y", {"gpt-4o"});
    ApiAgentConfig notRouter = makeConfig(ApiProvider::openai, "z", {"ignored"});
    const auto colors = apiAgentIdentityColors({r1, r2, notRouter});
    QCOMPARE(colors.size(), 5);
    QSet<int> used;
    for (const QColor& c : colors) used.insert(int(palette.indexOf(c)));
    QCOMPARE(used.size(), 5);
    QVERIFY(colors.contains(apiModelAgentKey(r1.id, "gpt-4o")));
    QVERIFY(!colors.contains(apiModelAgentKey(notRouter.id, "ignored")));
    QCOMPARE(apiAgentIdentityColors({r1, r2, notRouter}), colors);
  }

  // Slots worked out by hand from the UTF-8 bytes of each key: "api:" 5,
  // the model keys start at 4, 1 and 2 and probe on to 4, 6 and 7.
  void identityColorsPinned() {
    ApiAgentConfig router = makeConfig(ApiProvider::openrouter, "k",
                                       {"openai/gpt-4o", "мистраль/малый", "x"});
    router.id = kId;
    const auto colors = apiAgentIdentityColors({router});
    const QList<QColor>& palette = apiAgentIdentityPalette();
    QCOMPARE(colors.value(apiAgentKey(kId)), palette[5]);
    QCOMPARE(colors.value(apiModelAgentKey(kId, "openai/gpt-4o")), palette[4]);
    QCOMPARE(colors.value(apiModelAgentKey(kId, "мистраль/малый")), palette[6]);
    QCOMPARE(colors.value(apiModelAgentKey(kId, "x")), palette[7]);
  }

  void identityColorsAreStableAcrossMachines() {
    // Fixed ids: the djb2-xor hash of "api:<id>" picks the same slots everywhere.
    QList<ApiAgentConfig> seven;
    for (int i = 0; i < 7; ++i) {
      ApiAgentConfig c = makeConfig(ApiProvider::openai, "t");
      c.id = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-00000000000%1").arg(i));
      seven.append(c);
    }
    const auto colors = apiAgentIdentityColors(seven);
    const QList<QColor>& palette = apiAgentIdentityPalette();
    QSet<int> firstSix;
    for (int i = 0; i < 6; ++i) firstSix.insert(int(palette.indexOf(colors.value(apiAgentKey(seven[i].id)))));
    QCOMPARE(firstSix, (QSet<int>{4, 5, 6, 7, 8, 9}));
    quint64 hash = 5381;
    for (char b : apiAgentKey(seven[6].id).toUtf8()) hash = (hash * 33) ^ quint8(b);
    QCOMPARE(colors.value(apiAgentKey(seven[6].id)), palette[int(hash % 10)]);
  }
};

QTEST_GUILESS_MAIN(ApiAgentConfigTest)
#include "tst_api_agent_config.moc"
