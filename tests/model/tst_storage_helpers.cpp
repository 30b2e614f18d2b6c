/*
 * Checks the small helpers that keep the program's data: the path of a data file, a JSON file
 * store, the keychain calls and the language setting. Tests that touch the disk make a TempHome
 * first, since the paths asked for afterwards resolve under its folder. The keychain test puts a
 * memory backend in a process-wide slot and empties the slot when done.
 */
#include "base/paths.h"
#include "model/app_language.h"
#include "model/app_support.h"
#include "model/json_file_store.h"
#include "model/keychain.h"
#include "support/temp_home.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace korvantis;

namespace {
// The decoder's nullopt makes the store treat a file as unreadable. An entry that is no string
// doesn't: toString() turns it into an empty one, so [1,"a"] decodes to two entries.
JSONFileStore<QStringList> listStore(const QString& path) {
  return JSONFileStore<QStringList>(
      path,
      [](const QStringList& v) { return QJsonDocument(QJsonArray::fromStringList(v)).toJson(); },
      [](const QByteArray& b) -> std::optional<QStringList> {
        QJsonParseError e;
        const QJsonDocument d = QJsonDocument::fromJson(b, &e);
        // Both checks are needed: {} parses without error but is no array.
        if (e.error != QJsonParseError::NoError || !d.isArray()) return std::nullopt;
        QStringList out;
        for (const auto& v : d.array()) out << v.toString();
        return out;
      });
}
}  // namespace

class StorageHelpersTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void appSupportPathCreatesNothing() {
    test::TempHome home;
    setDataFolderOverride(QString());
    QCOMPARE(appSupportFileURL(QStringLiteral("session.json")),
             home.path() + QStringLiteral("/.local/share/Korvantis/session.json"));
    // Asking for a path must not create the folder.
    QVERIFY(!QDir(home.path() + QStringLiteral("/.local/share/Korvantis")).exists());
  }

  void storeSavesIntoMissingTreeAndLoadsBack() {
    test::TempHome home;
    auto store = listStore(home.path() + QStringLiteral("/x/y/list.json"));
    // A missing file gives nullopt, which callers can tell from a saved empty list.
    QCOMPARE(store.load(), std::nullopt);
    QString error;
    QVERIFY(store.save({QStringLiteral("a"), QStringLiteral("б")}, &error));
    QCOMPARE(store.load(), (QStringList{QStringLiteral("a"), QStringLiteral("б")}));
  }

  void invalidJsonLoadsAbsentAndIsKeptAside() {
    test::TempHome home;
    const QString path = home.writeFile(QStringLiteral("list.json"), "{not json");
    auto store = listStore(path);
    QCOMPARE(store.load(), std::nullopt);
    const QStringList aside =
        QDir(home.path()).entryList({QStringLiteral("list.json.unreadable-*")}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QVERIFY(store.save({QStringLiteral("fresh")}));
    // The first load moved the bad file away, so this save finds the path free and must set
    // nothing more aside.
    QCOMPARE(QDir(home.path()).entryList({QStringLiteral("list.json.unreadable-*")}).size(), 1);
  }

  void saveFailureIsReported() {
    test::TempHome home;
    home.writeFile(QStringLiteral("file"), "x");
    // "file" is a regular file, so no folder can be made at that path and the save has to fail.
    auto store = listStore(home.path() + QStringLiteral("/file/list.json"));
    QString error;
    QVERIFY(!store.save({QStringLiteral("a")}, &error));
    QVERIFY(!error.isEmpty());
  }

  void keychainWithMemoryBackend() {
    auto backend = std::make_shared<MemorySecretBackend>();
    setSecretBackend(backend);
    QVERIFY(keychainDelete(QStringLiteral("never.saved")));
    QCOMPARE(keychainRead(QStringLiteral("k")), std::nullopt);
    QVERIFY(keychainSave(QStringLiteral("k"), QStringLiteral("one")));
    QVERIFY(keychainSave(QStringLiteral("k"), QStringLiteral("два")));
    // A second save under the same key replaces the first.
    QCOMPARE(backend->count(), 1);
    QCOMPARE(keychainRead(QStringLiteral("k")), QStringLiteral("два"));
    // Written through the backend because keychainSave takes text, and these two bytes are not
    // valid UTF-8. Reading them must give nullopt, not replacement characters.
    backend->save(QStringLiteral("bad"), QByteArray("\xff\xfe", 2));
    QCOMPARE(keychainRead(QStringLiteral("bad")), std::nullopt);
    QVERIFY(keychainDelete(QStringLiteral("k")));
    QCOMPARE(keychainRead(QStringLiteral("k")), std::nullopt);
    setSecretBackend(nullptr);
  }

  void appLanguageFromSetting_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("expected");
    QTest::newRow("missing") << QVariant() << int(AppLanguage::ru);
    QTest::newRow("en") << QVariant(QStringLiteral("en")) << int(AppLanguage::en);
    QTest::newRow("ru") << QVariant(QStringLiteral("ru")) << int(AppLanguage::ru);
    // Matching is case-sensitive, so "EN" falls back to ru just as "de" does.
    QTest::newRow("EN") << QVariant(QStringLiteral("EN")) << int(AppLanguage::ru);
    QTest::newRow("de") << QVariant(QStringLiteral("de")) << int(AppLanguage::ru);
  }
  void appLanguageFromSetting() {
    QFETCH(QVariant, stored);
    QFETCH(int, expected);
    test::TempHome home;
    {
      // The block drops this handle before the language is read, so the value has to come from the
      // stored settings.
      auto s = openSettings();
      if (stored.isValid())
        s->setValue(QStringLiteral("appLanguage"), stored);
      else
        s->remove(QStringLiteral("appLanguage"));
    }
    QCOMPARE(int(appLanguageCurrent()), expected);
  }

  void appLanguageRawValues() {
    QCOMPARE(appLanguageRawValue(AppLanguage::en), QStringLiteral("en"));
    QCOMPARE(appLanguageFromRawValue(QStringLiteral("ru")), AppLanguage::ru);
    // Here an unknown code gives nullopt; the fallback to ru belongs to reading the setting.
    QCOMPARE(appLanguageFromRawValue(QStringLiteral("fr")), std::nullopt);
    QCOMPARE(allAppLanguages(), (QList<AppLanguage>{AppLanguage::ru, AppLanguage::en}));
  }
};

QTEST_GUILESS_MAIN(StorageHelpersTest)
#include "tst_storage_helpers.moc"
