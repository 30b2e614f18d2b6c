// Which files the git tab refuses to commit as conflicts, against real
// repositories: only files in conflict in a merge, rebase, cherry-pick or
// revert under way. Text that merely looks like a marker (a heading's
// underline, a conflict shown as a sample) commits as git commits it, and
// a file's name is read whole, line feeds and all.
#include "git/git_file_list_model.h"
#include "git/git_tab_model.h"
#include "git/git_texts.h"
#include "git_repo.h"
#include "support/test_main.h"

#include <QTest>

using namespace korvantis;

namespace {

const QByteArray kBlock = "<<<<<<< HEAD\nours\n=======\ntheirs\n>>>>>>> other\n";
const QByteArray kHeading = "Heading\n=======\n\nText.\n";
const QByteArray kFencedSample = "# Conflicts\n\n```\n" + kBlock + "```\n";

}  // namespace

class GitConflictsTest : public QObject {
  Q_OBJECT
  std::unique_ptr<test::GitRepo> repo_;

  std::unique_ptr<GitTabModel> makeModel() {
    const QString folder = repo_->path();
    return std::make_unique<GitTabModel>(GitTabSource{[folder] { return folder; }, [] { return AppLanguage::en; }});
  }

  // `file` at "base", then "ours" on main and "theirs" on the branch other;
  // then the operation, which stops on a conflict in `file` (none: `file`
  // is only changed). Main is checked out, except for a rebase (other).
  void conflictIn(const QByteArray& file, const QString& operation) {
    repo_->write(file, "base\n");
    repo_->write("notes.md", "notes\n");
    repo_->commitAll("base");
    repo_->git({"checkout", "-q", "-b", "other"});
    repo_->write(file, "theirs\n");
    repo_->commitAll("theirs");
    repo_->git({"checkout", "-q", "main"});
    repo_->write(file, "ours\n");
    repo_->commitAll("ours");
    if (operation == "merge") {
      repo_->git({"merge", "other"});
    } else if (operation == "cherry-pick") {
      repo_->git({"cherry-pick", "other"});
    } else if (operation == "rebase") {
      repo_->git({"checkout", "-q", "other"});
      repo_->git({"rebase", "main"});
    } else if (operation == "revert") {
      repo_->write(file, "ours again\n");
      repo_->commitAll("ours again");
      repo_->git({"revert", "--no-edit", "HEAD~1"});
    } else if (operation == "stash") {
      // A stash applied with a conflict: nothing is under way.
      repo_->write(file, "stashed\n");
      repo_->git({"stash", "-q"});
      repo_->write(file, "ours again\n");
      repo_->commitAll("ours again");
      repo_->git({"stash", "pop"});
    } else {
      repo_->write(file, "changed\n");
    }
  }

 private Q_SLOTS:
  void init() { repo_ = std::make_unique<test::GitRepo>(); }
  void cleanup() { repo_.reset(); }

  // The file is given the text and ticked in the tab, beside a note with a
  // heading's underline; then the commit. Refused, the file stays listed as
  // a conflict, ticked, and only it is named; otherwise both are committed
  // as they are.
  void commitRefusesOnlyConflictsUnderWay_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("refused");
    QTest::newRow("no operation, a heading's underline") << "" << kHeading << false;
    QTest::newRow("no operation, a conflict sample in a code fence") << "" << kFencedSample << false;
    QTest::newRow("no operation, a whole block") << "" << kBlock << false;
    QTest::newRow("merge, the block left in") << "merge" << kBlock << true;
    QTest::newRow("merge, the block left inside a fence") << "merge" << kFencedSample << true;
    QTest::newRow("merge, resolved to a heading") << "merge" << kHeading << false;
    QTest::newRow("merge, resolved") << "merge" << QByteArray("both\n") << false;
    QTest::newRow("rebase, the block left in") << "rebase" << kBlock << true;
    QTest::newRow("cherry-pick, the block left in") << "cherry-pick" << kBlock << true;
    QTest::newRow("cherry-pick, resolved to a heading") << "cherry-pick" << kHeading << false;
    QTest::newRow("revert, the block left in") << "revert" << kBlock << true;
    QTest::newRow("stash applied, the block left in") << "stash" << kBlock << false;
  }
  void commitRefusesOnlyConflictsUnderWay() {
    QFETCH(QString, operation);
    QFETCH(QByteArray, text);
    QFETCH(bool, refused);
    conflictIn("a.txt", operation);
    repo_->write("a.txt", text);
    repo_->write("notes.md", kHeading);
    const QByteArray head = repo_->git({"rev-parse", "HEAD"});

    auto model = makeModel();
    test::await(model->refresh());
    for (const GitFileEntry& entry : model->files())
      if (!model->isStagedInTab(entry)) test::await(model->toggleStage(entry));
    test::await(model->refresh());
    GitFileListModel rows(*model);
    const QList<GitFileEntry> conflicts = model->conflictedChanges();
    QCOMPARE(conflicts.size(), refused ? 1 : 0);
    if (refused) {
      QCOMPARE(conflicts.first().path, QStringLiteral("a.txt"));
      QCOMPARE(conflicts.first().status, QStringLiteral("U"));
      QCOMPARE(rows.rowKind(0), GitFileListModel::RowKind::conflictCaption);
    }
    QCOMPARE(model->stagedChanges().size(), refused ? 1 : 2);

    model->setCommitMessage("Both");
    test::await(model->commit());
    if (refused) {
      QCOMPARE(model->statusMessage(), GitTexts::unresolvedConflicts(AppLanguage::en, {"a.txt"}));
      QVERIFY(model->statusIsError());
      QCOMPARE(model->commitMessage(), QStringLiteral("Both"));
      QCOMPARE(repo_->git({"rev-parse", "HEAD"}), head);
      QCOMPARE(model->conflictedChanges().size(), 1);
    } else {
      QCOMPARE(model->statusMessage(), GitTexts::commitCreated(AppLanguage::en));
      QVERIFY(!model->statusIsError());
      QVERIFY(repo_->git({"rev-parse", "HEAD"}) != head);
      QCOMPARE(repo_->git({"show", "HEAD:a.txt"}), text);
      QCOMPARE(repo_->git({"show", "HEAD:notes.md"}), kHeading);
      QVERIFY(model->conflictedChanges().isEmpty());
    }
  }

  // In a merge, a conflicted file whose name holds a line feed, staged with
  // its block, is the one named and listed; the clean "name.txt" beside it
  // is not taken for it.
  void aLineFeedInANameDoesNotShiftTheFinding() {
    conflictIn("nl\nname.txt", "merge");
    repo_->write("nl\nname.txt", kBlock);
    repo_->write("name.txt", "clean\n");
    repo_->git({"add", "--", ":(literal)nl\nname.txt", "name.txt"});
    const QByteArray head = repo_->git({"rev-parse", "HEAD"});

    auto model = makeModel();
    test::await(model->refresh());
    const QList<GitFileEntry> conflicts = model->conflictedChanges();
    QCOMPARE(conflicts.size(), 1);
    QCOMPARE(conflicts.first().rawPath, QByteArray("nl\nname.txt"));
    QCOMPARE(model->stagedChanges().size(), 1);
    QCOMPARE(model->stagedChanges().first().rawPath, QByteArray("name.txt"));

    model->setCommitMessage("Merge");
    test::await(model->commit());
    QCOMPARE(model->statusMessage(), GitTexts::unresolvedConflicts(AppLanguage::en, {"nl\nname.txt"}));
    QCOMPARE(repo_->git({"rev-parse", "HEAD"}), head);
  }
};

QTEST_GUILESS_MAIN(GitConflictsTest)
#include "tst_git_conflicts.moc"
