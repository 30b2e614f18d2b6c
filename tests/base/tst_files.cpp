/*
 * Checks that a file is replaced whole or left as it was, with access for its owner alone, and
 * that a broken file is moved aside rather than lost. Each test makes its own temporary home,
 * calls the functions on real files below it, and reads contents, permissions and folder listings
 * back through Qt. Failures come from a read-only folder, a file standing where a folder should
 * be, and a write limit that is armed only around the write under test.
 */
#include "base/files.h"
#include "base/log.h"
#include "base/paths.h"
#include "support/temp_home.h"
#include "support/write_failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <unistd.h>

using namespace korvantis;

namespace {
// The exact set Qt reports for mode 0600, or 0700 with exec. The User flags describe the current
// user, who owns these files, so an equality check needs both sets; a single group or other bit
// makes it fail.
QFileDevice::Permissions ownerOnly(bool exec) {
  QFileDevice::Permissions p = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                               QFileDevice::ReadUser | QFileDevice::WriteUser;
  if (exec) p |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
  return p;
}
}  // namespace

class FilesTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // An empty override gives the default folder below the home. A set override is taken as it
  // stands, with no program name added.
  void dataFolderFollowsXdgAndOverride() {
    test::TempHome home;
    setDataFolderOverride(QString());
    QCOMPARE(dataFolder(), home.path() + QStringLiteral("/.local/share/Korvantis"));
    setDataFolderOverride(home.path() + QStringLiteral("/elsewhere"));
    QCOMPARE(dataFolder(), home.path() + QStringLiteral("/elsewhere"));
  }

  void atomicWriteCreatesPrivateTree() {
    test::TempHome home;
    const QString path = home.path() + QStringLiteral("/a/b/c/file.json");
    QString error;
    QVERIFY(writeFileAtomically(path, "first", &error));
    QCOMPARE(QFileInfo(path).permissions(), ownerOnly(false));
    QCOMPARE(QFileInfo(home.path() + QStringLiteral("/a/b/c")).permissions(), ownerOnly(true));
    // The second write replaces an existing file, and does so without an error pointer, which is
    // optional.
    QVERIFY(writeFileAtomically(path, "second"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("second"));
    // No temporary files left behind.
    QCOMPARE(QDir(home.path() + QStringLiteral("/a/b/c")).entryList(QDir::Files).size(), 1);
  }

  void failedWriteKeepsOldFile() {
    test::TempHome home;
    const QString folder = home.path() + QStringLiteral("/ro");
    const QString path = folder + QStringLiteral("/f.json");
    QVERIFY(writeFileAtomically(path, "old"));
    if (::geteuid() == 0) QSKIP("root ignores folder permissions");
    // The folder can still be read and entered, but takes no new names. The old file itself stays
    // writable, so writing in place would succeed here; the expected refusal shows that the new
    // contents need a second file beside it.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QString error;
    QVERIFY(!writeFileAtomically(path, "new", &error));
    QVERIFY(!error.isEmpty());
    QFile::setPermissions(folder, ownerOnly(true));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("old"));
  }

  // Written in parts: nothing shows before the commit, and a writer given up
  // or dropped leaves the old file and nothing beside it.
  void atomicWriteInParts() {
    test::TempHome home;
    const QString path = home.path() + QStringLiteral("/parts/file.json");
    // A file that can't be opened reads as empty, which differs from each text compared below, so
    // a vanished file fails the check too.
    const auto contents = [&] {
      QFile f(path);
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // Hidden files are listed as well, or a leftover whose name begins with a dot would go
    // unnoticed.
    const auto filesBeside = [&] {
      return QDir(home.path() + QStringLiteral("/parts")).entryList(QDir::Files | QDir::Hidden);
    };
    QVERIFY(writeFileAtomically(path, "old"));
    {
      // The inner scope destroys the writer without a commit, after 100004 bytes have been
      // accepted.
      AtomicFileWriter file(path);
      QVERIFY(file.open());
      QVERIFY(file.write("new ") && file.write(QByteArray(100000, 'x')));
      QCOMPARE(contents(), QByteArray("old"));
    }
    QCOMPARE(contents(), QByteArray("old"));
    QCOMPARE(filesBeside(), QStringList{QStringLiteral("file.json")});
    {
      AtomicFileWriter file(path);
      QVERIFY(file.open());
      QVERIFY(file.write("new"));
      file.cancel();
      QVERIFY(!file.write("more"));
      QVERIFY(!file.commit());
    }
    QCOMPARE(contents(), QByteArray("old"));
    QCOMPARE(filesBeside(), QStringList{QStringLiteral("file.json")});
    // This writer stays alive to the end of the test, so the checks after the commit prove that
    // the commit itself, not the destructor, puts the file in place.
    AtomicFileWriter file(path);
    QVERIFY(file.open());
    QVERIFY(file.write("new") && file.write(" in parts"));
    QString error;
    QVERIFY(file.commit(&error));
    QCOMPARE(contents(), QByteArray("new in parts"));
    QCOMPARE(QFileInfo(path).permissions(), ownerOnly(false));
    QCOMPARE(filesBeside(), QStringList{QStringLiteral("file.json")});
  }

  // A write that meets a full disk or a file-size limit part-way fails and
  // leaves the earlier file byte for byte, also when the whole write still
  // fits in Qt's write buffer (the failure then shows only when the buffer
  // is handed on). The reason names the cause.
  void failedWriteKeepsTheOldFile_data() {
    QTest::addColumn<int>("failure");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("inParts");
    QTest::addColumn<bool>("fits");
    for (test::WriteFailure::Kind kind : {test::WriteFailure::sizeLimit, test::WriteFailure::fullDisk}) {
      const QByteArray name = test::WriteFailure::name(kind);
      // The sizes are chosen against the 8192 bytes armed below: 10000 and 100000 go past it, 3000
      // stays under. In parts, the first 5000 bytes fit and the second 5000 cross the limit.
      QTest::newRow(name + ", in the buffer") << int(kind) << 10000 << false << false;
      QTest::newRow(name + ", past the buffer") << int(kind) << 100000 << false << false;
      QTest::newRow(name + ", in parts") << int(kind) << 10000 << true << false;
      QTest::newRow(name + ", fits") << int(kind) << 3000 << false << true;
    }
  }
  void failedWriteKeepsTheOldFile() {
    QFETCH(int, failure);
    QFETCH(int, size);
    QFETCH(bool, inParts);
    QFETCH(bool, fits);
    test::TempHome home;
    const QString folder = home.path() + QStringLiteral("/store");
    test::WriteFailure limit(test::WriteFailure::Kind(failure), folder);
    if (!limit.unavailable().isEmpty()) QSKIP(qPrintable(limit.unavailable()));
    const QString path = folder + QStringLiteral("/file.json");
    const QByteArray old = "{\"old\":true}";
    QVERIFY(writeFileAtomically(path, old));
    const QByteArray next(size, 'n');
    QString error;
    // Armed only now, so that the old file is written in full first.
    QVERIFY(limit.arm(8192));
    bool written;
    if (inParts) {
      // The writer is destroyed at the end of this block, so a failed one cleans up while the
      // limit still holds.
      AtomicFileWriter file(path);
      written = file.open(&error) && file.write(next.left(size / 2), &error) &&
                file.write(next.mid(size / 2), &error) && file.commit(&error);
    } else {
      written = writeFileAtomically(path, next, &error);
    }
    // Lifted before the checks, because a failing check returns at once and would skip it.
    limit.disarm();
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), fits ? next : old);
    QCOMPARE(written, fits);
    QCOMPARE(error, fits ? QString() : test::WriteFailure::cause(test::WriteFailure::Kind(failure)));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("file.json")});
  }

  // The parent folder can't be created, since a plain file already has its name.
  void writeIntoFileWhereFolderShouldBeFails() {
    test::TempHome home;
    home.writeFile(QStringLiteral("blocker"), "x");
    QString error;
    QVERIFY(!writeFileAtomically(home.path() + QStringLiteral("/blocker/f.json"), "x", &error));
    QVERIFY(!error.isEmpty());
  }

  void unreadableFileIsMovedAsideAndLogged() {
    test::TempHome home;
    const QString path = home.writeFile(QStringLiteral("store.json"), "{broken");
    QStringList lines;
    setLogSink([&](const QString& l) { lines << l; });
    const QString moved = moveAsideUnreadable(path);
    // The sink refers to the local list, so it must be gone before the test returns.
    setLogSink({});
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(moved.startsWith(path + QStringLiteral(".unreadable-")));
    QVERIFY(QFileInfo::exists(moved));
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().contains(moved));
    // With nothing left to move, the answer is an empty path. The sink is already off, so this
    // call can't disturb the line count.
    QVERIFY(moveAsideUnreadable(path).isEmpty());
  }

  void privateTempFolderIsPrivate() {
    test::TempHome home;
    const QString folder = privateTempFolder();
    QVERIFY(folder.startsWith(home.path()));
    QCOMPARE(QFileInfo(folder).permissions(), ownerOnly(true));
  }
};

QTEST_GUILESS_MAIN(FilesTest)
#include "tst_files.moc"
