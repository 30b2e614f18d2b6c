// The diff card: apply and rollback on real files with their status texts
// and failures, the backups behind them, copy and collapse, and the card's
// widgets (sections, badges, raw fallback, rows painted only where seen).
#include "artifacts/artifact_extraction.h"
#include "artifacts/auto_diff_service.h"
#include "artifacts/diff_backup_store.h"
#include "artifacts/diff_card_model.h"
#include "artifacts/diff_card_view.h"
#include "artifacts/diff_rows_view.h"
#include "artifacts/file_dialogs.h"
#include "artifacts/user_file_temporaries.h"
#include "artifacts/user_files.h"
#include "base/clock.h"
#include "support/temp_home.h"
#include "support/test_main.h"
#include "support/write_failure.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace korvantis;

namespace {

// Stands in for the person at the keyboard. Each answer comes from a field set beforehand and each
// question is noted, so a test runs without a modal panel and can check afterwards what was asked.
class ScriptedDialogs : public FileDialogs {
 public:
  // Nothing touches the disk here: the card gets this path as if it had been picked, even if it
  // names a folder.
  QString savePath;  // the save panel's answer; empty: cancelled
  bool confirmAnswer = true;
  QStringList saveTitles;
  QStringList confirmed;  // the texts shown before writing
  // Title and proposed name share one entry, split by a bar, so a test can match the title as a
  // prefix up to the bar and leave the name open.
  QString saveFileName(const QString& title, const QString& proposedName, const QString&) override {
    saveTitles << title + QLatin1Char('|') + proposedName;
    return savePath;
  }
  // The text is noted before the answer is given, so a declined prompt still shows up in the list
  // and differs from a prompt that never came.
  bool confirm(const QString&, const QString& text, const QString&) override {
    confirmed << text;
    return confirmAnswer;
  }
  void alert(const QString&, const QString&) override {}
};

TaskArtifact diffArtifact(const QString& content, const QString& title = QStringLiteral("patch")) {
  TaskArtifact artifact;
  artifact.kind = ArtifactKind::diff;
  artifact.title = title;
  artifact.content = content;
  return artifact;
}

// A hunk of one line on each side, so the counts after the line numbers can be left out. For
// ("app/f.txt", 2, "b", "B") the hunk is "@@ -2 +2 @@", "-b", "+B". The last two texts go in with
// one arg() call, so a "%4" inside the first is not filled in by the second.
QString replaceLine(const QString& path, int line, const QString& from, const QString& to) {
  return QStringLiteral("--- a/%1\n+++ b/%1\n@@ -%2 +%2 @@\n-%3\n+%4\n").arg(path).arg(line).arg(from, to);
}

// Returns a marker instead of an empty text when the file can't be opened; otherwise a missing
// file would compare equal to an empty one.
QString readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("<unreadable>");
  return QString::fromUtf8(file.readAll());
}

// Sets the whole mode, not just the write bit: group and others lose their access in both
// directions. A test that cares about the exact mode must set it itself.
void setReadOnly(const QString& path, bool readOnly) {
  QFile::setPermissions(path, readOnly ? QFileDevice::ReadOwner | QFileDevice::ReadUser
                                       : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                             QFileDevice::WriteUser);
}

using State = DiffCardModel::ApplyStateKind;

// The store's answer (its worker needs no event loop).
template <typename T>
T finished(QFuture<T> future) {
  // Blocks the calling thread without running events, so it suits the store's futures but would
  // hang on work that has to come back to this thread.
  future.waitForFinished();
  // A void future has no result to hand back, so this branch is compiled out for it and the call
  // just waits.
  if constexpr (!std::is_void_v<T>) return future.result();
}

}  // namespace

// Each test slot, and each data row of one, runs between init() and cleanup() with its own home,
// store and f.txt. The tests build cards with card(), drive them through the model or the widgets,
// and then compare the file, the status and the store.
class TestDiffCard : public QObject {
  Q_OBJECT
  std::unique_ptr<test::TempHome> home_;
  // Shared by the cards of one test, so two cards that patch the same file compete for the same
  // backup.
  std::unique_ptr<DiffBackupStore> store_;
  // Reassigned in init() rather than created anew, so answers and notes of an earlier test do not
  // reach the next.
  ScriptedDialogs dialogs_;
  // Moves when a test advances it, which lets timed states be checked to the millisecond without
  // waiting.
  ManualClock clock_;
  QString file_;  // ~/Documents/app/f.txt holding a, b, c

  // Built on the fixture's dialogs, clock and store. The caller's card is a local of the test, so
  // it is gone before cleanup() destroys the store.
  std::unique_ptr<DiffCardModel> card(const QString& diff, AppLanguage lang = AppLanguage::en) {
    return std::make_unique<DiffCardModel>(diffArtifact(diff), lang, dialogs_, clock_, *store_);
  }

 private Q_SLOTS:
  // The home must exist before f.txt is written into it, and the file must exist before its
  // canonical path is asked for.
  void init() {
    home_ = std::make_unique<test::TempHome>();
    AutoDiffService::resetForTesting();
    store_ = std::make_unique<DiffBackupStore>();
    dialogs_ = ScriptedDialogs();
    // The canonical path has symbolic links resolved. The tests compare it with paths the card
    // reports, and a temporary folder reached through a link would make these differ. For a file
    // that does not exist the result would be empty.
    file_ = QFileInfo(home_->writeFile(QStringLiteral("Documents/app/f.txt"), "a\nb\nc\n")).canonicalFilePath();
  }
  // Takes things down in the reverse order of init(): the store first, the home folder last, so
  // nothing that may still refer to files in it outlives it.
  void cleanup() {
    store_.reset();
    AutoDiffService::resetForTesting();
    home_.reset();
  }

  // Both rows run the same steps; only the two status texts depend on the language.
  void applyThenRollback_data() {
    QTest::addColumn<AppLanguage>("lang");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("rolledBack");
    QTest::newRow("en") << AppLanguage::en << QStringLiteral("Saved: f.txt") << QStringLiteral("Rollback complete");
    QTest::newRow("ru") << AppLanguage::ru << QStringLiteral("Сохранено: f.txt") << QStringLiteral("Откат выполнен");
  }
  void applyThenRollback() {
    QFETCH(AppLanguage, lang);
    QFETCH(QString, saved);
    QFETCH(QString, rolledBack);
    auto model = card(replaceLine(QStringLiteral("app/f.txt"), 2, QStringLiteral("b"), QStringLiteral("B")), lang);
    // Applying is asynchronous, so its end is awaited before the file is read. The argument is the
    // index of a file's diff within the card.
    test::await(model->applyPatch(0));
    QCOMPARE(readFile(file_), QStringLiteral("a\nB\nc\n"));
    QCOMPARE(model->applyState(), (DiffCardModel::ApplyState{State::success, saved}));
    QCOMPARE(dialogs_.confirmed, QStringList{file_});  // the full path, before the write
    QVERIFY(model->canUndo());
    QCOMPARE(model->appliedPath().value_or(QString()), file_);

    test::await(model->rollbackLastPatch());
    QCOMPARE(readFile(file_), QStringLiteral("a\nb\nc\n"));
    QCOMPARE(model->applyState(), (DiffCardModel::ApplyState{State::success, rolledBack}));
    QVERIFY(!model->canUndo());
    QVERIFY(!model->appliedPath());
    // The rollback has used up its backup. One left in the store could later be restored over
    // newer text.
    QVERIFY(!finished(store_->backup(file_)));
  }

  // A file that begins with a byte order mark keeps it through apply and
  // rollback, whether the diff's first line carries the mark or not.
  void byteOrderMarkKept_data() {
    QTest::addColumn<QString>("diff");
    QTest::addColumn<QByteArray>("patched");
    const QString head = QStringLiteral("--- a/app/f.txt\n+++ b/app/f.txt\n");
    const QByteArray bom("\xEF\xBB\xBF");
    QTest::newRow("hunk carries the mark")
        << head + QStringLiteral("@@ -1,2 +1,2 @@\n ") + QChar(0xFEFF) +
               QStringLiteral("a\r\n-b\r\n+B\r\n")
        << bom + "a\r\nB\r\n";
    // Here the marked line is the one replaced, and the diff knows nothing of the mark: "a" has to
    // match the first line all the same, and the new "A" has to get the mark in front of it.
    QTest::newRow("hunk without the mark")
        << head + QStringLiteral("@@ -1,2 +1,2 @@\n-a\r\n+A\r\n b\r\n") << bom + "A\r\nb\r\n";
  }
  void byteOrderMarkKept() {
    QFETCH(QString, diff);
    QFETCH(QByteArray, patched);
    // Lines end in CR LF as well, so the comparisons below also show that the line endings
    // survive.
    const QByteArray original = QByteArray("\xEF\xBB\xBF") + "a\r\nb\r\n";
    home_->writeFile(QStringLiteral("Documents/app/f.txt"), original);
    auto model = card(diff);
    test::await(model->applyPatch(0));
    QCOMPARE(model->applyState(),
             (DiffCardModel::ApplyState{State::success, QStringLiteral("Saved: f.txt")}));
    // Compared as raw bytes rather than through readFile(), so that the mark and each CR count.
    QFile file(file_);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), patched);
    // Closed because the same object is opened again after the rollback: opening an open QFile
    // fails, and its position would be at the end.
    file.close();
    test::await(model->rollbackLastPatch());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), original);
  }

  // The store holds one backup per path. The first apply stores "a b c", the second replaces that
  // with "a B c", and the second card's rollback takes it. The first card then finds none and the
  // file stays at "a B c".
  void oneLevelOfUndoPerFile() {
    auto first = card(replaceLine(QStringLiteral("app/f.txt"), 2, QStringLiteral("b"), QStringLiteral("B")));
    auto second = card(replaceLine(QStringLiteral("app/f.txt"), 2, QStringLiteral("B"), QStringLiteral("BB")));
    test::await(first->applyPatch(0));
    test::await(second->applyPatch(0));
    QCOMPARE(readFile(file_), QStringLiteral("a\nBB\nc\n"));
    test::await(second->rollbackLastPatch());
    QCOMPARE(readFile(file_), QStringLiteral("a\nB\nc\n"));
    test::await(first->rollbackLastPatch());
    QCOMPARE(first->applyState(), (DiffCardModel::ApplyState{State::error, QStringLiteral("Backup not found")}));
    // The error leaves the card's undo flag as it was: the flag follows the card's own apply, not
    // what the store holds.
    QVERIFY(first->canUndo());
    QCOMPARE(readFile(file_), QStringLiteral("a\nB\nc\n"));
  }

  // An empty message stands for "no error": the card goes back to idle. An empty setup leaves
  // f.txt as init() wrote it.
  void applyFailures_data() {
    QTest::addColumn<QString>("diff");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message");
    const QString good = replaceLine(QStringLiteral("app/f.txt"), 2, QStringLiteral("b"), QStringLiteral("B"));
    QTest::newRow("context differs") << replaceLine(QStringLiteral("app/f.txt"), 2, QStringLiteral("q"), QStringLiteral("B"))
                                     << QString() << DiffParser::contextMismatchMessage(2);
    QTest::newRow("past the end") << replaceLine(QStringLiteral("app/f.txt"), 9, QStringLiteral("b"), QStringLiteral("B"))
                                  << QString() << QStringLiteral("Patch exceeds file boundaries.");
    QTest::newRow("folder at the path") << good << QStringLiteral("folder") << QStringLiteral("Could not read: f.txt");
    QTest::newRow("not UTF-8") << good << QStringLiteral("binary") << QStringLiteral("Could not read: f.txt");
    QTest::newRow("larger than 5 MB") << good << QStringLiteral("large") << QStringLiteral("Could not read: f.txt");
    QTest::newRow("read-only file") << good << QStringLiteral("read-only")
                                    << QStringLiteral("Write error: f.txt is read-only");
    QTest::newRow("path not confirmed") << good << QStringLiteral("decline") << QString();
  }
  // Whatever the reason for the failure, the same things must hold after it: no undo on offer, the
  // file's text unchanged and no backup in the store.
  void applyFailures() {
    QFETCH(QString, diff);
    QFETCH(QString, setup);
    QFETCH(QString, message);
    if (setup == QLatin1String("folder")) {
      // The file has to go first, since a folder can't be made at a path that a file holds.
      QVERIFY(QFile::remove(file_));
      QVERIFY(QDir().mkpath(file_));
    } else if (setup == QLatin1String("binary")) {
      // The byte 0xFF never occurs in valid UTF-8, so the file can't be decoded as text without
      // loss.
      home_->writeFile(QStringLiteral("Documents/app/f.txt"), QByteArray("a\n\xff\xfe\n"));
    } else if (setup == QLatin1String("large")) {
      // Six bytes of text plus 5 × 1024 × 1024 of filler: 5,242,886 bytes, just six above 5 MiB.
      // The first three lines would still match the patch, so the size alone causes the refusal.
      home_->writeFile(QStringLiteral("Documents/app/f.txt"), "a\nb\nc\n" + QByteArray(5 * 1024 * 1024, 'x'));
    } else if (setup == QLatin1String("read-only")) {
      setReadOnly(file_, true);
    } else if (setup == QLatin1String("decline")) {
      dialogs_.confirmAnswer = false;
    }
    const QString before = QFileInfo(file_).isFile() ? readFile(file_) : QString();
    auto model = card(diff);
    test::await(model->applyPatch(0));
    if (message.isEmpty()) {
      QCOMPARE(model->applyState().kind, State::idle);
    } else {
      QCOMPARE(model->applyState(), (DiffCardModel::ApplyState{State::error, message}));
    }
    QVERIFY(!model->canUndo());
    if (QFileInfo(file_).isFile()) QCOMPARE(readFile(file_), before);
    // A backup surviving a failed apply would let a later rollback write back text that was never
    // replaced.
    QVERIFY(!finished(store_->backup(file_)));
    if (QFileInfo(file_).isFile()) setReadOnly(file_, false);
  }

  // A refused write says why in the card's language.
  void writeFailureReasons_data() {
    QTest::addColumn<AppLanguage>("lang");
    QTest::addColumn<QString>("readOnly");
    QTest::addColumn<QString>("folder");
    QTest::newRow("en") << AppLanguage::en << QStringLiteral("Write error: f.txt is read-only")
                        << QStringLiteral("Documents is a folder");
    QTest::newRow("ru") << AppLanguage::ru
                        << QStringLiteral("Ошибка записи: f.txt доступен только для чтения")
                        << QStringLiteral("Documents — это папка");
  }
  // Covers two ways to a refused write: a file that was found but is read-only, and a save panel
  // answer that names a folder.
  void writeFailureReasons() {
    QFETCH(AppLanguage, lang);
    QFETCH(QString, readOnly);
    QFETCH(QString, folder);
    setReadOnly(file_, true);
    auto model =
        card(replaceLine(QStringLiteral("app/f.txt"), 2, QStringLiteral("b"), QStringLiteral("B")),
             lang);
    test::await(model->applyPatch(0));
    // Made writable again before the comparison, because a failing QCOMPARE returns from the test
    // at once.
    setReadOnly(file_, false);
    QCOMPARE(model->applyState(), (DiffCardModel::ApplyState{State::error, readOnly}));
    dialogs_.savePath = home_->path() + QStringLiteral("/Documents");
    // The path "nowhere/new.txt" matches no file in the home, so the card asks where to save and
    // gets the Documents folder as its answer.
    auto saveAs =
        card(QStringLiteral("--- /dev/null\n+++ b/nowhere/new.txt\n@@ -0,0 +1 @@\n+x\n"), lang);
    test::await(saveAs->applyPatch(0));
    QCOMPARE(saveAs->applyState(), (DiffCardModel::ApplyState{State::error, folder}));
  }

  void failedWritesKeepTheEarlierUndo() {
    const QString other = QFileInfo(home_->writeFile(QStringLiteral("Documents/app/g.txt"), "x\n")).canonicalFilePath();
    // Two diffs joined into one text give one card with two entries: index 0 for f.txt and index 1
    // for g.txt.
    auto model = card(replaceLine(QStringLiteral("app/f.txt"), 2, QStringLiteral("b"), QStringLiteral("B")) +
                      replaceLine(QStringLiteral("app/g.txt"), 1, QStringLiteral("x"), QStringLiteral("y")));
    QCOMPARE(model->diffs().size(), 2);
    test::await(model->applyPatch(0));
    setReadOnly(other, true);
    test::await(model->applyPatch(1));
    QCOMPARE(model->applyState().kind, State::error);
    // The failed apply to g.txt must not replace what the card remembers of f.txt, or the earlier
    // change could no longer be undone.
    QVERIFY(model->canUndo());
    QCOMPARE(model->appliedPath().value_or(QString()), file_);

    // A rollback whose write fails keeps the backup for the next try.
    setReadOnly(file_, true);
    test::await(model->rollbackLastPatch());
    QVERIFY(model->applyState().message.startsWith(QStringLiteral("Rollback error: ")));
    QVERIFY(model->canUndo());
    setReadOnly(file_, false);
    test::await(model->rollbackLastPatch());
    QCOMPARE(model->applyState().message, QStringLiteral("Rollback complete"));
    QCOMPARE(readFile(file_), QStringLiteral("a\nb\nc\n"));
    setReadOnly(other, false);
  }

  // The patched file keeps its mode (an executable script stays one), and a
  // file saved anew gets the usual mode, not a private one.
  void writtenFilesKeepTheirMode() {
    // This is rwxr-x---. For a file of one's own, Qt reports the rights twice, as Owner and as
    // User, so both sets are needed for the exact comparison below.
    const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                      QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser |
                      QFileDevice::ReadGroup | QFileDevice::ExeGroup;
    QVERIFY(QFile::setPermissions(file_, mode));
    auto model = card(replaceLine(QStringLiteral("app/f.txt"), 2, QStringLiteral("b"), QStringLiteral("B")));
    test::await(model->applyPatch(0));
    QCOMPARE(model->applyState().kind, State::success);
    QCOMPARE(QFileInfo(file_).permissions(), mode);
    // With this mask an ordinary new file gets 0644 whatever mask the tests were started under.
    // The mask belongs to the whole process, so it is put back right after the write.
    const mode_t mask = ::umask(022);
    dialogs_.savePath = home_->path() + QStringLiteral("/new.txt");
    auto saveAs = card(QStringLiteral("--- /dev/null\n+++ b/nowhere/new.txt\n@@ -0,0 +1 @@\n+x\n"));
    test::await(saveAs->applyPatch(0));
    ::umask(mask);
    QCOMPARE(saveAs->applyState().kind, State::success);
    // Read access for others tells 0644 from the 0600 that temporary files usually have.
    QVERIFY(QFileInfo(dialogs_.savePath).permissions() & QFileDevice::ReadOther);
  }

  // A write that meets a full disk or a file-size limit part-way is an
  // error, never "Saved": the file keeps its earlier bytes, and a rollback
  // that fails keeps its backup for the next try.
  void writeThatFailsPartWayIsNoSave_data() {
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("action");
    // Two kinds of failure times three actions give six rows, each named after both.
    for (test::WriteFailure::Kind kind : {test::WriteFailure::sizeLimit, test::WriteFailure::fullDisk})
      for (const char* action : {"apply", "save as", "rollback"})
        QTest::newRow(QByteArray(action) + ", " + test::WriteFailure::name(kind)) << int(kind) << QString::fromLatin1(action);
  }
  void writeThatFailsPartWayIsNoSave() {
    QFETCH(int, failure);
    QFETCH(QString, action);
    const QString folder = QFileInfo(file_).absolutePath();
    // Created here but not yet in force: the files below are written normally, and the limit
    // applies between arm() and disarm().
    test::WriteFailure limit(test::WriteFailure::Kind(failure), folder);
    if (!limit.unavailable().isEmpty()) QSKIP(qPrintable(limit.unavailable()));
    // Every message names the cause.
    const QString cause = test::WriteFailure::cause(test::WriteFailure::Kind(failure));
    // About 10 kB: less than Qt's write buffer, more than the room left.
    QString lines = QStringLiteral("a\nb\nc\n");
    for (int i = 0; i < 1000; ++i) lines += QStringLiteral("line %1\n").arg(i, 4, 10, QLatin1Char('0'));
    home_->writeFile(QStringLiteral("Documents/app/f.txt"), lines.toUtf8());
    const QString patched = QString(lines).replace(QStringLiteral("\nb\n"), QStringLiteral("\nB\n"));
    const QString replace = replaceLine(QStringLiteral("app/f.txt"), 2, QStringLiteral("b"), QStringLiteral("B"));

    if (action == QLatin1String("save as")) {
      // Chosen under another name than the diff's, which no search finds.
      const QString target = folder + QStringLiteral("/chosen.txt");
      // The target already has content, so the test can show that a failed save leaves the earlier
      // bytes in place.
      home_->writeFile(QStringLiteral("Documents/app/chosen.txt"), "earlier\n");
      dialogs_.savePath = target;
      QString adds = QStringLiteral("--- /dev/null\n+++ b/nowhere/new.txt\n@@ -0,0 +1,1000 @@\n");
      for (int i = 0; i < 1000; ++i) adds += QStringLiteral("+line %1\n").arg(i, 4, 10, QLatin1Char('0'));
      auto model = card(adds);
      // In force for the apply alone, and lifted before the checks so that these run under normal
      // conditions.
      QVERIFY(limit.arm(4096));
      test::await(model->applyPatch(0));
      limit.disarm();
      QCOMPARE(model->applyState().kind, State::error);
      // Saving under a chosen name reports the bare cause, while applying to a found file puts
      // "Write error: " before it.
      QCOMPARE(model->applyState().message, cause);
      QCOMPARE(readFile(target), QStringLiteral("earlier\n"));
    } else if (action == QLatin1String("apply")) {
      auto model = card(replace);
      QVERIFY(limit.arm(4096));
      test::await(model->applyPatch(0));
      limit.disarm();
      QCOMPARE(model->applyState().kind, State::error);
      QCOMPARE(model->applyState().message, QStringLiteral("Write error: ") + cause);
      QVERIFY(!model->canUndo());
      QCOMPARE(readFile(file_), lines);
    } else {
      auto model = card(replace);
      // Applied without a limit, so that the backup exists and the rollback is the one write that
      // fails.
      test::await(model->applyPatch(0));
      QCOMPARE(model->applyState(), (DiffCardModel::ApplyState{State::success, QStringLiteral("Saved: f.txt")}));
      QVERIFY(limit.arm(4096));
      test::await(model->rollbackLastPatch());
      limit.disarm();
      QCOMPARE(model->applyState().message, QStringLiteral("Rollback error: ") + cause);
      QVERIFY(model->canUndo());
      QCOMPARE(readFile(file_), patched);
      // The same rollback again, now with room to write: it succeeds only if the failed try left
      // the backup in the store.
      test::await(model->rollbackLastPatch());
      QCOMPARE(model->applyState().message, QStringLiteral("Rollback complete"));
      QCOMPARE(readFile(file_), lines);
    }
    // Hidden files are listed too, so a temporary file left behind under a dot name would be
    // noticed.
    QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    left.removeAll(QStringLiteral("chosen.txt"));
    QCOMPARE(left, QStringList{QStringLiteral("f.txt")});
  }

  // An apply that changes nothing says why, in the card's language: a diff
  // too long for its artifact (kept cut short, as the reply's extraction
  // keeps it) writes no cut file, and a patch the file already reads as
  // writes nothing.
  void anApplyThatChangesNothingSaysWhy_data() {
    QTest::addColumn<AppLanguage>("lang");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QString>("message");
    const QString cutEn = QStringLiteral("This diff was cut short when it was kept (it is longer than an artifact "
                                         "holds), so it cannot be applied");
    const QString cutRu = QStringLiteral("Этот diff обрезан при сохранении (он длиннее, чем вмещает артефакт), "
                                         "поэтому его нельзя применить");
    QTest::newRow("cut, en") << AppLanguage::en << true << cutEn;
    QTest::newRow("cut, ru") << AppLanguage::ru << true << cutRu;
    QTest::newRow("unchanged, en")
        << AppLanguage::en << false
        << QStringLiteral("Nothing to change: the file already reads as the patch would leave it: f.txt");
    QTest::newRow("unchanged, ru") << AppLanguage::ru << false
                                   << QStringLiteral("Менять нечего: файл уже таков, каким его сделал бы патч: f.txt");
  }
  void anApplyThatChangesNothingSaysWhy() {
    QFETCH(AppLanguage, lang);
    QFETCH(bool, cut);
    QFETCH(QString, message);
    TaskArtifact artifact;
    if (cut) {
      // The text goes through the real extraction, so the cut is the one a reply gets. The hunk
      // announces 100,003 new lines, 3 of context and 100,000 added, far more than the kept text
      // holds.
      QString reply = QStringLiteral("The patch:\n\n```diff\n--- a/app/f.txt\n+++ b/app/f.txt\n@@ -1,3 +1,100003 @@\n a\n b\n c\n");
      for (int i = 0; i < 100000; ++i) reply += QStringLiteral("+generated line %1\n").arg(i);
      reply += QStringLiteral("```\n");
      for (const TaskArtifact& found : extractArtifacts(reply, std::nullopt, lang))
        if (found.kind == ArtifactKind::diff) artifact = found;
      // Makes sure the cut took place: uncut, the diff is over two million characters long, and
      // the case would test something else.
      QVERIFY(artifact.content.size() < 10000);
    } else {
      // Its lines are all context: the file reads as it would after it.
      artifact = diffArtifact(QStringLiteral("--- a/app/f.txt\n+++ b/app/f.txt\n@@ -1,3 +1,3 @@\n a\n b\n c\n"));
    }
    const QString before = readFile(file_);
    // The time of change reveals a write that puts the same bytes back, which comparing the text
    // can't.
    const QDateTime modified = QFileInfo(file_).lastModified();
    DiffCardModel model(artifact, lang, dialogs_, clock_, *store_);
    QCOMPARE(model.diffs().size(), 1);
    test::await(model.applyPatch(0));
    QCOMPARE(model.applyState(), (DiffCardModel::ApplyState{State::error, message}));
    QCOMPARE(readFile(file_), before);
    QCOMPARE(QFileInfo(file_).lastModified(), modified);
    // The refusal comes before the question, so nobody is asked to approve a write that won't
    // happen.
    QVERIFY(dialogs_.confirmed.isEmpty());
    QVERIFY(!model.canUndo());
  }

  // An apply killed while it writes leaves its temporary file beside the
  // target, under a name that tells what it is; the next apply removes it,
  // and so does the program's start, but no other file however named.
  void aKilledApplyLeavesNothingBehind() {
    const QString folder = QFileInfo(file_).absolutePath();
    const auto killedWhileWriting = [&] {
      // The limit and the signal strike a child process, and the test itself goes on.
      const pid_t child = ::fork();
      if (child == 0) {
        // A file-size limit ends the process (SIGXFSZ) in the middle of
        // the write, as a kill would.
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        // Only the soft limit is lowered, to 4096 bytes, and the 64 KiB written below run past it.
        // The default action is set as well because with SIGXFSZ ignored the write would return an
        // error and the process would live on.
        limit.rlim_cur = 4096;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_DFL);
        // Called directly rather than through a card: after a fork the child has just the forking
        // thread, so no worker would run. If the limit fails to kill it, _exit() ends the child
        // without running the exit handlers it shares with the test.
        writeUserFile(file_, QByteArray(64 * 1024, 'x'), AppLanguage::en);
        ::_exit(0);
      }
      int status = 0;
      ::waitpid(child, &status, 0);
      // True only if the signal ended the child. A normal exit means the write was not cut off,
      // and the test would prove nothing.
      return WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
    };
    // The names come sorted, and the list of kept files is written in that order, so the two can
    // be compared whole.
    const auto others = [&] {
      QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
      names.removeAll(QStringLiteral("f.txt"));
      return names;
    };
    // Files of other forms, and one of the form that no write noted.
    const QStringList kept = {QStringLiteral("f.txt.Ab12Cd"), QStringLiteral("f.txt.korvantis-tmp-ABC123"),
                              QStringLiteral("g.txt.korvantis-tmp-abc123")};
    for (const QString& name : kept) home_->writeFile(QStringLiteral("Documents/app/") + name, "mine\n");

    QVERIFY(killedWhileWriting());
    // The target is intact because the new bytes go to a file beside it and had not yet taken its
    // place.
    QCOMPARE(readFile(file_), QStringLiteral("a\nb\nc\n"));
    QStringList left = others();
    for (const QString& name : kept) left.removeAll(name);
    QCOMPARE(left.size(), 1);
    QVERIFY2(left.first().startsWith(QStringLiteral("f.txt.korvantis-tmp-")), qPrintable(left.first()));

    auto model = card(replaceLine(QStringLiteral("app/f.txt"), 2, QStringLiteral("b"), QStringLiteral("B")));
    test::await(model->applyPatch(0));
    QCOMPARE(model->applyState(), (DiffCardModel::ApplyState{State::success, QStringLiteral("Saved: f.txt")}));
    // The apply removed the leftover and no more: the look-alike in capitals and the one for g.txt
    // are still there.
    QCOMPARE(others(), kept);

    // Left again, and the program starts.
    QVERIFY(killedWhileWriting());
    QCOMPARE(others().size(), kept.size() + 1);
    // The child that made the leftover is gone with its memory, so this count has to rest on a
    // note that outlives a process. The look-alikes have none and are not counted.
    QCOMPARE(UserFileTemporaries::shared().removeLeftovers(), 1);
    QCOMPARE(others(), kept);
    QVERIFY(UserFileTemporaries::shared().noted().isEmpty());
    QCOMPARE(readFile(file_), QStringLiteral("a\nB\nc\n"));
  }

  void saveAsWhenNoFileIsFound_data() {
    QTest::addColumn<QString>("diff");
    QTest::addColumn<QString>("answer");  // relative to the home; empty: cancel
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("written");  // empty: nothing written
    const QString adds = QStringLiteral("--- /dev/null\n+++ b/nowhere/new.txt\n@@ -0,0 +1,2 @@\n+x\n+y\n");
    QTest::newRow("cancelled") << adds << QString() << int(State::idle) << QString() << QString();
    QTest::newRow("saved") << adds << QStringLiteral("new.txt") << int(State::success)
                           << QStringLiteral("Saved: new.txt") << QStringLiteral("x\ny\n");
    // With no file found the patch is applied to an empty text, and a hunk that removes two lines
    // reaches past its end.
    QTest::newRow("past the end of the empty text")
        << QStringLiteral("--- a/nowhere/old.txt\n+++ b/nowhere/old.txt\n@@ -1,2 +1,2 @@\n-a\n-b\n+c\n+d\n")
        << QStringLiteral("old.txt") << int(State::error) << QStringLiteral("Patch exceeds file boundaries.")
        << QString();
    QTest::newRow("a folder chosen") << adds << QStringLiteral("Documents") << int(State::error)
                                     << QStringLiteral("Documents is a folder") << QString();
  }
  void saveAsWhenNoFileIsFound() {
    QFETCH(QString, diff);
    QFETCH(QString, answer);
    QFETCH(int, state);
    QFETCH(QString, message);
    QFETCH(QString, written);
    const QString path = answer.isEmpty() ? QString() : home_->path() + QLatin1Char('/') + answer;
    dialogs_.savePath = path;
    auto model = card(diff);
    test::await(model->applyPatch(0));
    // The panel appears exactly once in each row, also where the patch or the chosen path then
    // leads to an error.
    QCOMPARE(dialogs_.saveTitles.size(), 1);
    QVERIFY(dialogs_.saveTitles.at(0).startsWith(QStringLiteral("Apply patch — save as|")));
    QCOMPARE(int(model->applyState().kind), state);
    QCOMPARE(model->applyState().message, message);
    // Saving under a chosen name offers no undo, even when it succeeds.
    QVERIFY(!model->canUndo());
    if (!written.isEmpty()) QCOMPARE(readFile(path), written);
    else if (!path.isEmpty() && !QFileInfo(path).isDir()) QVERIFY(!QFileInfo::exists(path));
  }

  // New content is parsed afresh, here to no diffs at all, while the collapsed state belongs to
  // the card and stays.
  void contentChangesKeepTheCardState() {
    auto model = card(replaceLine(QStringLiteral("app/f.txt"), 2, QStringLiteral("b"), QStringLiteral("B")));
    model->toggleCollapsed();
    TaskArtifact changed = model->artifact();
    changed.content = QStringLiteral("not a diff any more");
    model->setArtifact(changed);
    QVERIFY(model->diffs().isEmpty());
    QVERIFY(model->collapsed());
  }

  // A second backup for a path replaces the first, so taking "/p" yields "two", and taking it
  // again yields nothing.
  void backupStore() {
    DiffBackupStore store;
    finished(store.storeBackup(QStringLiteral("one"), QStringLiteral("/p")));
    finished(store.storeBackup(QStringLiteral("two"), QStringLiteral("/p")));
    finished(store.storeBackup(QStringLiteral("link"), QStringLiteral("/link/p")));
    QCOMPARE(finished(store.takeBackup(QStringLiteral("/p"))), std::optional<QString>(QStringLiteral("two")));
    QCOMPARE(finished(store.takeBackup(QStringLiteral("/p"))), std::optional<QString>());
    // Discarding works only when the given text equals the stored one, so a caller with an
    // outdated text can't remove a newer backup.
    QVERIFY(!finished(store.discardBackup(QStringLiteral("/link/p"), QStringLiteral("other"))));
    QVERIFY(finished(store.discardBackup(QStringLiteral("/link/p"), QStringLiteral("link"))));
  }

  void copyMarksForOneAndAHalfSeconds() {
    const QString diff = replaceLine(QStringLiteral("app/f.txt"), 2, QStringLiteral("b"), QStringLiteral("B"));
    auto model = card(diff);
    model->copyDiff(0);
    QCOMPARE(QApplication::clipboard()->text(), diff);
    QVERIFY(model->copied());
    // At 1499 ms the mark still shows; one more makes 1500 and it is gone, so the end of the span
    // is exclusive.
    clock_.advance(1499);
    QVERIFY(model->copied());
    clock_.advance(1);
    QVERIFY(!model->copied());
  }

  void cardSections() {
    // Three diffs for three cases: one line replaced, one line added, and context alone. A badge
    // is created only for a count above zero, so the second section has no minus badge and the
    // third has neither.
    const QString diff = replaceLine(QStringLiteral("app/f.txt"), 2, QStringLiteral("b"), QStringLiteral("B")) +
                         QStringLiteral("--- a/n.txt\n+++ b/n.txt\n@@ -0,0 +1 @@\n+new\n") +
                         QStringLiteral("--- a/e.txt\n+++ b/e.txt\n@@ -1 +1 @@\n same\n");
    DiffCardView view(diffArtifact(diff), AppLanguage::ru, dialogs_, clock_, *store_);
    view.resize(700, 500);
    // Needed for the visibility checks: isVisible() is false for every child of a window that
    // isn't shown, so "not visible" would hold for no good reason.
    view.show();
    QCOMPARE(int(view.sections().size()), 3);
    const auto& s = view.sections();
    QCOMPARE(s[0].filename->text(), QStringLiteral("f.txt"));
    QCOMPARE(s[0].plusBadge->text(), QStringLiteral("+1"));
    // The badge uses the minus sign U+2212, not the hyphen found in the diff.
    QCOMPARE(s[0].minusBadge->text(), QStringLiteral("\u22121"));
    QVERIFY(s[1].plusBadge && !s[1].minusBadge);
    QVERIFY(!s[2].plusBadge && !s[2].minusBadge);
    QCOMPARE(s[0].applyButton->text(), QStringLiteral("Применить"));
    QCOMPARE(s[0].copyButton->toolTip(), QStringLiteral("Скопировать diff"));
    QVERIFY(!s[0].rollbackButton->isVisible());
    QVERIFY(!s[0].status->isVisible());

    view.model().toggleCollapsed();
    for (const auto& section : s) QVERIFY(!section.rows->isVisible());
    view.model().toggleCollapsed();

    s[0].applyButton->click();
    // A click hands back nothing to await, so the events are run until the card reports that it
    // can undo.
    QTRY_VERIFY(view.model().canUndo());
    // The status belongs to the card, not to one file: the apply came from the first section, yet
    // all three show its text and offer the rollback.
    for (const auto& section : view.sections()) {
      QVERIFY(section.status->isVisible());
      QCOMPARE(section.statusText->text(), QStringLiteral("Сохранено: f.txt"));
      QVERIFY(section.rollbackButton->isVisible());
    }
    // Dismissed in the last section, it vanishes from the first as well, for the same reason.
    view.sections()[2].dismissButton->click();
    QVERIFY(!view.sections()[0].status->isVisible());
  }

  void rawFallback() {
    QStringList lines;
    // The tags show whether the text is displayed literally. As rich text they would turn into
    // bold type and vanish from view.
    for (int i = 1; i <= 40; ++i) lines << QStringLiteral("<b>line %1</b>").arg(i);
    DiffCardView view(diffArtifact(lines.join(QLatin1Char('\n')), QStringLiteral("notes & more")), AppLanguage::en,
                      dialogs_, clock_, *store_);
    QVERIFY(view.sections().empty());
    QVERIFY(view.rawFallback());
    const QString shown = view.rawText()->text();
    QCOMPARE(view.rawText()->textFormat(), Qt::PlainText);
    QVERIFY(shown.contains(QStringLiteral("<b>line 30</b>")));
    QVERIFY(!shown.contains(QStringLiteral("line 31")));
    view.model().copyRawContent();
    QCOMPARE(QApplication::clipboard()->text(), lines.join(QLatin1Char('\n')));
  }

  void longDiffPaintsOnlyTheRowsInView() {
    QStringList body;
    for (int i = 1; i <= 5000; ++i) body << QStringLiteral("+added line %1").arg(i);
    const QString diff = QStringLiteral("--- a/big.txt\n+++ b/big.txt\n@@ -0,0 +1,5000 @@\n") + body.join(QLatin1Char('\n'));
    QScrollArea scroll;
    scroll.setWidgetResizable(true);
    // The scroll area takes ownership in setWidget(), so the view is not deleted here.
    auto* view = new DiffCardView(diffArtifact(diff), AppLanguage::en, dialogs_, clock_, *store_);
    scroll.setWidget(view);
    scroll.resize(800, 600);
    scroll.show();
    // Nothing is painted before the window is exposed, and the painted range below would mean
    // nothing.
    QVERIFY(QTest::qWaitForWindowExposed(&scroll));
    DiffRowsView* rows = view->sections().at(0).rows;
    QCOMPARE(rows->rowCount(), 5001);
    // At least 12 pixels a row: the widget has the full height of all its rows even though it
    // paints just a few of them.
    QVERIFY(rows->height() > 5000 * 12);
    // Halfway down is around row 2500, so a first row above 1000 shows that painting follows the
    // scroll position. At 12 pixels or more a row, 600 pixels hold about 50 rows, well under the
    // bound of 100.
    scroll.verticalScrollBar()->setValue(scroll.verticalScrollBar()->maximum() / 2);
    // Paints at once instead of leaving it to the event loop, so the range read next belongs to
    // the new position.
    scroll.viewport()->repaint();
    const auto [first, last] = rows->lastPaintedRows();
    QVERIFY2(first > 1000 && last - first < 100,
             qPrintable(QStringLiteral("painted %1..%2").arg(first).arg(last)));
    rows->selectRows(2, 3);
    QCOMPARE(rows->selectedText(), QStringLiteral("added line 2\nadded line 3"));
  }
};

// The class uses Q_OBJECT inside a .cpp file, so its moc file has to be included here, after the
// class is complete.
QTEST_MAIN(TestDiffCard)
#include "tst_diff_card.moc"
