// Sealing of the session file and the choice of its key.
#include "model/keychain.h"
#include "model/session_encryption.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTest>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <semaphore.h>
#include <thread>

using namespace korvantis;
namespace enc = korvantis::SessionEncryption;

namespace {

// The child process of cipherOutlivesTheExitHandlers: a thread that sealed
// and opened ends only after the main thread has run its exit handlers, and
// seals and opens once more in its own thread-exit destructor, where the
// cipher library's thread-exit work runs too.
constexpr auto kLateThreadChild = "KORVANTIS_TEST_LATE_CIPHER_THREAD";

// Nothing here has a destructor that exit would run.
sem_t sealedOnce, exitHandlersRun, threadEnded;
std::atomic<bool> sealedAtThreadEnd{false};

bool sealsAndOpens() {
  const QByteArray key(32, 'k');
  const QByteArray text = QByteArray("{\"messages\":[]}").repeated(64);
  const std::optional<QByteArray> sealed = enc::seal(text, key);
  return sealed && enc::open(*sealed, key) == text;
}

struct ThreadEnd {
  ~ThreadEnd() {
    sem_wait(&exitHandlersRun);
    sealedAtThreadEnd = sealsAndOpens();
    sem_post(&threadEnded);
  }
};

// Registered before anything used the cipher: runs after every exit handler
// registered later.
void afterTheOtherExitHandlers() {
  sem_post(&exitHandlersRun);
  sem_wait(&threadEnded);
  std::fputs(sealedAtThreadEnd ? "sealed at the thread's end\n" : "not sealed at the thread's end\n", stdout);
  std::fflush(stdout);
  std::_Exit(sealedAtThreadEnd ? 0 : 3);
}

int lateThreadChild() {
  sem_init(&sealedOnce, 0, 0);
  sem_init(&exitHandlersRun, 0, 0);
  sem_init(&threadEnded, 0, 0);
  std::atexit(afterTheOtherExitHandlers);
  std::atomic<bool> sealed{false};
  // Detached, as Qt starts its threads.
  std::thread([&sealed] {
    thread_local ThreadEnd end;
    (void)&end;
    sealed = sealsAndOpens();
    sem_post(&sealedOnce);
  }).detach();
  sem_wait(&sealedOnce);
  return sealed ? 0 : 2;
}

}  // namespace

class SessionEncryptionTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void init() { setSecretBackend(std::make_shared<MemorySecretBackend>()); }
  void cleanup() { setSecretBackend(nullptr); }

  void sealOpensBackWithFreshNonce() {
    const QByteArray plain = QByteArray("{\"messages\":[]}").repeated(1000);
    const auto a = enc::seal(plain);
    const auto b = enc::seal(plain);
    QVERIFY(a && b);
    QCOMPARE(a->size(), plain.size() + 28);
    QVERIFY(a->left(12) != b->left(12));
    QVERIFY(*a != *b);
    QCOMPARE(enc::open(*a), plain);
    QCOMPARE(enc::open(*b), plain);
    // Empty input still makes a box of nonce and tag.
    const auto empty = enc::seal(QByteArray());
    QVERIFY(empty);
    QCOMPARE(empty->size(), 28);
    QCOMPARE(enc::open(*empty), QByteArray());
  }

  // Text in pieces seals as the joined text does: the box opens to it.
  void piecesSealAsTheirJoinedBytes() {
    const QByteArray longText = QByteArray("0123456789abcdef").repeated(4096);
    const QByteArrayView view(longText);
    const QList<QList<QByteArrayView>> cases = {
        {}, {""}, {"{", "", "\"a\":1", "}"}, {view, ",", view.first(17), "", view.last(1)}};
    for (const QList<QByteArrayView>& pieces : cases) {
      QByteArray joined;
      for (QByteArrayView piece : pieces) joined.append(piece.data(), piece.size());
      const auto sealed = enc::seal(pieces, enc::key());
      QVERIFY(sealed);
      QCOMPARE(sealed->size(), joined.size() + 28);
      QCOMPARE(enc::open(*sealed), joined);
    }
  }

  // Fixed values that other builds and other AES-GCM implementations share:
  // the derived key, and the layout nonce | ciphertext | tag (a published
  // AES-256-GCM test vector: zero key, zero nonce, 16 zero bytes).
  void knownAnswers() {
    QCOMPARE(enc::derivedKey().toHex(),
             QByteArray("a1fac0d6856fcecbadfd62ecd1be8b64e3e815f9f072f976917cbb5655bc598a"));
    const QByteArray zeroKey(32, '\0');
    const QByteArray box = QByteArray(12, '\0') +
                           QByteArray::fromHex("cea7403d4d606b6e074ec5d3baf39d18"
                                               "d0d1c8a799996bf0265b98b5d48ab919");
    QCOMPARE(enc::open(box, zeroKey), QByteArray(16, '\0'));
    const QByteArray emptyBox =
        QByteArray(12, '\0') + QByteArray::fromHex("530f8afbc74536b9a963b4f1c4cb738b");
    QCOMPARE(enc::open(emptyBox, zeroKey), QByteArray());
  }

  void damagedOrForeignBoxesDoNotOpen_data() {
    QTest::addColumn<int>("flipAt");  // -1: last byte; -2: other key; -3: truncate to 27
    QTest::newRow("last byte (tag)") << -1;
    QTest::newRow("nonce") << 0;
    QTest::newRow("ciphertext") << 20;
    QTest::newRow("other key") << -2;
    QTest::newRow("shorter than a box") << -3;
  }
  void damagedOrForeignBoxesDoNotOpen() {
    QFETCH(int, flipAt);
    QByteArray sealed = *enc::seal(QByteArray("some session json text"));
    QByteArray key = enc::key();
    if (flipAt == -1)
      sealed[sealed.size() - 1] = char(sealed.back() ^ 1);
    else if (flipAt == -2)
      key = QCryptographicHash::hash("another", QCryptographicHash::Sha256);
    else if (flipAt == -3)
      sealed = sealed.left(27);
    else
      sealed[flipAt] = char(sealed[flipAt] ^ 0x40);
    QCOMPARE(enc::open(sealed, key), std::nullopt);
  }

  void configuredKeyReplacesDerivedOne() {
    const QByteArray derived = enc::derivedKey();
    QCOMPARE(derived.size(), 32);
    QCOMPARE(enc::key(), derived);
    const QByteArray chosen = QByteArray(32, '\x5a');
    QVERIFY(keychainSave(QString::fromLatin1(enc::kKeyAccount),
                         QString::fromLatin1(chosen.toBase64())));
    QCOMPARE(enc::key(), chosen);
    const QByteArray sealed = *enc::seal(QByteArray("x"));
    QCOMPARE(enc::open(sealed, chosen), QByteArray("x"));
    QCOMPARE(enc::open(sealed, derived), std::nullopt);
  }

  void malformedConfiguredKeyFallsBackToDerived_data() {
    QTest::addColumn<QString>("stored");
    QTest::newRow("16 bytes") << QString::fromLatin1(QByteArray(16, 'a').toBase64());
    QTest::newRow("not base64") << QStringLiteral("***not base64***");
    QTest::newRow("empty") << QString();
  }
  void malformedConfiguredKeyFallsBackToDerived() {
    QFETCH(QString, stored);
    keychainSave(QString::fromLatin1(enc::kKeyAccount), stored);
    QCOMPARE(enc::key(), enc::derivedKey());
  }

  // Opened while the box arrives in pieces of any size: the same text as
  // opening it whole, and a damaged box never finishes as sealed.
  void openerDeciphersWhileBytesArrive() {
    const QByteArray text = QByteArray("текст сессии ").repeated(9000);
    const QByteArray sealed = *enc::seal(text);
    for (qsizetype piece : {1, 13, 4096, 65537}) {
      for (int damage : {0, 1, 2}) {  // none, ciphertext, tag
        QByteArray box = sealed;
        if (damage == 1) box[40] = char(box[40] ^ 1);
        if (damage == 2) box[box.size() - 1] = char(box.back() ^ 1);
        enc::Opener opener(enc::key(), box.size());
        for (qsizetype available = 0; available < box.size(); available += piece) {
          QVERIFY(opener.update(box.constData(), available));
          QVERIFY(opener.ready() <= qMax<qsizetype>(0, available - 12));
          QVERIFY(opener.ready() <= text.size());
        }
        QCOMPARE(opener.finish(box.constData()), damage == 0);
        if (damage == 0) QCOMPARE(opener.plain(), text);
      }
    }
    QVERIFY(!enc::Opener::fits(enc::key(), 27));
    QVERIFY(!enc::Opener::fits(QByteArray(16, 'k'), 100));
  }

  // A thread that used the cipher may still be ending when the program has
  // run its exit handlers: Qt's threads are detached, and
  // QThreadPool::waitForDone() (so the ends of the session store and of the
  // application) returns before a thread has run its thread-exit
  // destructors, the cipher library's among them. The library's state must
  // then be whole: it used to free it in an exit handler of its own, and a
  // session store's worker ending as the program quit then freed its part
  // of it a second time, breaking the heap.
  void cipherOutlivesTheExitHandlers() {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kLateThreadChild), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.readAllStandardOutput(), QByteArray("sealed at the thread's end\n"));
    QCOMPARE(child.exitCode(), 0);
  }
};

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsSet(kLateThreadChild)) return lateThreadChild();
  QCoreApplication app(argc, argv);
  SessionEncryptionTest test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}
#include "tst_session_encryption.moc"
