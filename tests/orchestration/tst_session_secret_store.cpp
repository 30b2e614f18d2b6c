// The session across a secret store that is locked or away: saves made while
// it cannot be asked open at the next start with it back, a start while it
// is away opens what it can and keeps the rest for its return, and the user
// is told in words, once per time it goes away.
#include "view_model_fixture.h"

#include "model/session_encryption.h"

#include <QDir>
#include <QFile>

using namespace korvantis;
using namespace korvantis::test;

namespace {

const QString kKeyAccount = QString::fromLatin1(SessionEncryption::kKeyAccount);
const QByteArray kStoreKey(32, '\x5a');

void putStoreKey(MemorySecretBackend& secrets) {
  QVERIFY(secrets.save(kKeyAccount, kStoreKey.toBase64()));
}

// A start of the program: what the process read from the secret store is
// gone, the store (as it stands) is the same.
AppViewModel& startAgain(ViewModelFixture& f) {
  f.vm.reset();
  setSecretBackend(f.secrets);
  AppViewModel& vm = f.make(/*restoreSession=*/true);
  spinUntil([&] { return !vm.isRestoringSession; });
  return vm;
}

// The user writes, and the autosave writes the session file.
void userWrites(ViewModelFixture& f, const QString& text) {
  f.vm->chat().appendMessage(makeMessage(MessageRole::user, text));
  f.clock.advance(2000);
  f.flushSession();
  QCoreApplication::processEvents();
}

bool chatHas(const AppViewModel& vm, const QString& text) {
  for (const ChatMessage& m : vm.chat().messages())
    if (m.text == text) return true;
  return false;
}

QStringList filesAside(const ViewModelFixture& f, const QString& word) {
  return QDir(f.home.dataFolder()).entryList({QStringLiteral("session.json.") + word + QStringLiteral("-*")});
}

QList<ChatMessage> noticesOf(const AppViewModel& vm, const QString& author) {
  QList<ChatMessage> found;
  for (const ChatMessage& m : vm.chat().messages())
    if (m.role == MessageRole::system && m.author == author) found.append(m);
  return found;
}

}  // namespace

class SessionSecretStoreTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // A save while the store cannot be read, then a start with it back.
  void aSessionSavedWhileTheStoreIsAwayOpensWithItBack_data() {
    QTest::addColumn<bool>("storeHasKey");
    QTest::addColumn<bool>("readBeforeItWent");
    QTest::newRow("key read, then the store went away") << true << true;
    QTest::newRow("store away from the start") << true << false;
    QTest::newRow("no key in the store") << false << false;
  }
  void aSessionSavedWhileTheStoreIsAwayOpensWithItBack() {
    QFETCH(bool, storeHasKey);
    QFETCH(bool, readBeforeItWent);
    ViewModelFixture f;
    if (storeHasKey) putStoreKey(*f.secrets);
    f.secrets->setAvailable(readBeforeItWent);
    f.make(/*restoreSession=*/true);
    QVERIFY(spinUntil([&] { return !f.vm->isRestoringSession; }));
    if (readBeforeItWent) userWrites(f, QStringLiteral("до того"));
    f.secrets->setAvailable(false);
    userWrites(f, QStringLiteral("пока хранилище недоступно"));
    f.vm->handleWillTerminate(0);

    f.secrets->setAvailable(true);
    AppViewModel& vm = startAgain(f);
    QVERIFY(chatHas(vm, QStringLiteral("пока хранилище недоступно")));
    QCOMPARE(chatHas(vm, QStringLiteral("до того")), readBeforeItWent);
    QVERIFY(filesAside(f, QStringLiteral("unreadable")).isEmpty());
    QVERIFY(filesAside(f, QStringLiteral("locked")).isEmpty());
  }

  // The store goes away, several saves follow, it comes back and goes away
  // again: two notices, in the session's language, from "Session".
  void theUserIsToldOnceEachTimeTheStoreGoesAway_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("words");
    QTest::newRow("ru") << int(AppLanguage::ru) << QStringLiteral("Сессия") << QStringLiteral("Хранилище секретов недоступно");
    QTest::newRow("en") << int(AppLanguage::en) << QStringLiteral("Session") << QStringLiteral("The secret store could not be reached");
  }
  void theUserIsToldOnceEachTimeTheStoreGoesAway() {
    QFETCH(int, language);
    QFETCH(QString, author);
    QFETCH(QString, words);
    ViewModelFixture f;
    putStoreKey(*f.secrets);
    AppViewModel& vm = f.make();
    vm.setAppLanguage(AppLanguage(language));
    userWrites(f, QStringLiteral("первое"));
    QVERIFY(noticesOf(vm, author).isEmpty());

    f.secrets->setAvailable(false);
    for (int i = 0; i < 3; ++i) userWrites(f, QStringLiteral("сохранение %1").arg(i));
    QCOMPARE(noticesOf(vm, author).size(), 1);
    QVERIFY(noticesOf(vm, author).first().text.startsWith(words));

    f.secrets->setAvailable(true);
    userWrites(f, QStringLiteral("снова доступно"));
    f.secrets->setAvailable(false);
    userWrites(f, QStringLiteral("снова недоступно"));
    userWrites(f, QStringLiteral("и ещё"));
    QCOMPARE(noticesOf(vm, author).size(), 2);
  }

  // A start while the store is away, with a session sealed under its key:
  // the window opens at once with the session kept aside and a notice; at
  // the next start with the store back the session comes back, in the
  // window when nothing of the user's came meanwhile, else in History.
  void aStartWhileTheStoreIsAwayKeepsTheSessionForItsReturn_data() {
    QTest::addColumn<bool>("workedMeanwhile");
    QTest::newRow("nothing written meanwhile") << false;
    QTest::newRow("the user worked meanwhile") << true;
  }
  void aStartWhileTheStoreIsAwayKeepsTheSessionForItsReturn() {
    QFETCH(bool, workedMeanwhile);
    ViewModelFixture f;
    putStoreKey(*f.secrets);
    f.make();
    userWrites(f, QStringLiteral("Сверстать страницу"));

    f.secrets->setAvailable(false);
    AppViewModel& away = startAgain(f);
    QVERIFY(!chatHas(away, QStringLiteral("Сверстать страницу")));
    const QStringList kept = filesAside(f, QStringLiteral("locked"));
    QCOMPARE(kept.size(), 1);
    QVERIFY(filesAside(f, QStringLiteral("unreadable")).isEmpty());
    const QList<ChatMessage> notices = noticesOf(away, QStringLiteral("Сессия"));
    QCOMPARE(notices.size(), 1);
    QVERIFY(notices.first().text.contains(kept.first()));
    if (workedMeanwhile) userWrites(f, QStringLiteral("Пока ключа нет"));
    f.clock.advance(2000);
    f.flushSession();
    f.vm->handleWillTerminate(0);

    f.secrets->setAvailable(true);
    AppViewModel& back = startAgain(f);
    QVERIFY(spinUntil([&] { return filesAside(f, QStringLiteral("locked")).isEmpty(); }));
    QVERIFY(filesAside(f, QStringLiteral("unreadable")).isEmpty());
    if (!workedMeanwhile) {
      QVERIFY(chatHas(back, QStringLiteral("Сверстать страницу")));
      return;
    }
    QVERIFY(chatHas(back, QStringLiteral("Пока ключа нет")));
    QVERIFY(spinUntil([&] { return !back.archivedSessions().isEmpty(); }));
    QCOMPARE(back.archivedSessions().first().title, QStringLiteral("Сверстать страницу"));
    QVERIFY(back.chat().messages().last().text.contains(QStringLiteral("«Сверстать страницу»")));
    // Kept in History, it is not brought back a second time.
    AppViewModel& again = startAgain(f);
    QVERIFY(spinUntil([&] { return !again.archivedSessions().isEmpty(); }));
    QCOMPARE(again.archivedSessions().size(), 1);
  }
};

QTEST_GUILESS_MAIN(SessionSecretStoreTest)
#include "tst_session_secret_store.moc"
