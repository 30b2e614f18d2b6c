#include "base/ids.h"
#include "model/archived_session.h"
#include "model/session_archive_store.h"
#include "orchestration/attachments.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace korvantis;
using korvantis::test::TempHome;

namespace {

ChatMessage messageWithImage(const QString& path) {
  ChatMessage m;
  m.id = newUuid();
  m.role = MessageRole::user;
  m.timestamp = QDateTime::currentDateTimeUtc();
  m.attachments << AttachedFile{newUuid(), "x.png", 1, std::nullopt, std::nullopt, path};
  return m;
}

}  // namespace

class AttachmentsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void accepting_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("kind");  // "image", "text" or "none"
    QTest::newRow("capital JPG is an image") << "Photo.JPG" << QByteArray("\xff\xd8jpeg") << "image";
    QTest::newRow("gif") << "a.gif" << QByteArray("GIF89a") << "image";
    QTest::newRow("swift text") << "main.swift" << QByteArray("print(\"привет\")") << "text";
    QTest::newRow("no extension, UTF-8") << "Makefile" << QByteArray("all:\n\ttrue\n") << "text";
    QTest::newRow("no extension, not UTF-8") << "blob" << QByteArray("\xff\xfe\x00x", 4) << "none";
    QTest::newRow("text extension, not UTF-8") << "data.csv" << QByteArray("a,\xc3") << "none";
    QTest::newRow("zip") << "a.zip" << QByteArray("PK") << "none";
    QTest::newRow("pdf") << "a.pdf" << QByteArray("%PDF") << "none";
  }
  void accepting() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, kind);
    TempHome home;
    const QString source = home.writeFile("drop/" + name, bytes);
    const QString folder = home.path() + "/store/attachments";
    const std::optional<AttachedFile> file = readAttachment(source, folder);
    QCOMPARE(QString::fromLatin1(file ? (file->imageData ? "image" : "text") : "none"), kind);
    if (!file) {
      QVERIFY(!QDir(folder).exists() || QDir(folder).isEmpty());
      return;
    }
    QCOMPARE(file->name, name);
    QCOMPARE(file->size, qint64(bytes.size()));
    if (kind == "text") {
      QCOMPARE(file->content.value().toUtf8(), bytes);
      QVERIFY(!file->imagePath);
      return;
    }
    // The copy: "<UPPER-UUID>.<lower-case extension>", bytes unchanged.
    const QString copy = file->imagePath.value();
    const QFileInfo info(copy);
    QCOMPARE(info.absolutePath(), QDir(folder).absolutePath());
    QCOMPARE(info.suffix(), name.section('.', -1).toLower());
    QVERIFY(parseUuid(info.completeBaseName()).has_value());
    QCOMPARE(info.completeBaseName(), info.completeBaseName().toUpper());
    QFile f(copy);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), bytes);
    QCOMPARE(file->imageData.value(), bytes);
  }

  void duplicatesAndRemoval() {
    AttachedFile a{newUuid(), "a.txt", 3, QStringLiteral("abc"), std::nullopt, std::nullopt};
    AttachedFile b{newUuid(), "b.txt", 3, QStringLiteral("xyz"), std::nullopt, std::nullopt};
    AttachedFile sameNameSize{newUuid(), "a.txt", 3, QStringLiteral("zzz"), std::nullopt, std::nullopt};
    AttachedFile otherCase{newUuid(), "A.txt", 3, QStringLiteral("abc"), std::nullopt, std::nullopt};
    QVERIFY(isDuplicateAttachment({a, b}, sameNameSize));
    QVERIFY(!isDuplicateAttachment({a, b}, otherCase));
    QCOMPARE(withoutAttachment({a, b, a}, a.id), QList<AttachedFile>({b}));
    QCOMPARE(withoutAttachment({a, b}, newUuid()), QList<AttachedFile>({a, b}));
  }

  void cleanup() {
    TempHome home;
    const QString folder = home.path() + "/data/attachments";
    const QString sessions = home.path() + "/data/sessions";
    const QString kept = home.writeFile("data/attachments/KEPT.png", "k");
    const QString archived = home.writeFile("data/attachments/ARCH.png", "a");
    home.writeFile("data/attachments/ORPHAN.png", "o");
    home.writeFile("data/attachments/.DS_Store", "h");
    home.writeFile("data/attachments/sub/inner.png", "i");
    // A link to a file outside: the link goes, its target stays.
    const QString outside = home.writeFile("elsewhere/precious.txt", "p");
    QVERIFY(QFile::link(outside, folder + "/link.png"));
    QVERIFY(QFile::link(home.path() + "/elsewhere", folder + "/dirlink"));

    ArchivedSession session;
    session.id = newUuid();
    session.title = "old";
    session.createdAt = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    session.snapshot.messages << messageWithImage(archived);
    home.writeFile("data/sessions/" + uuidText(session.id) + ".json", SessionArchiveStore::encode(session));
    home.writeFile("data/sessions/notes.txt", "not an archive");

    QCOMPARE(cleanupOrphanedAttachments({messageWithImage(kept)}, folder, sessions), 5);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList({"ARCH.png", "KEPT.png"}));
    QVERIFY(QFile::exists(outside));
  }

  void unreadableArchiveKeepsEverything() {
    TempHome home;
    const QString folder = home.path() + "/data/attachments";
    home.writeFile("data/attachments/ORPHAN.png", "o");
    home.writeFile("data/sessions/BROKEN.json", "{ not json");
    QCOMPARE(cleanupOrphanedAttachments({}, folder, home.path() + "/data/sessions"), 0);
    QVERIFY(QFile::exists(folder + "/ORPHAN.png"));
    // No sessions folder at all: only the current chat protects files.
    QCOMPARE(cleanupOrphanedAttachments({}, folder, home.path() + "/none"), 1);
    // No attachments folder: nothing happens.
    QCOMPARE(cleanupOrphanedAttachments({}, home.path() + "/missing", home.path() + "/none"), 0);
  }
};

QTEST_GUILESS_MAIN(AttachmentsTest)
#include "tst_attachments.moc"
