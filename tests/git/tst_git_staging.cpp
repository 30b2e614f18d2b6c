// Staging through the git tab's model against real repositories: every kind
// of change and every awkward name is listed as git lists it, staged and
// unstaged by its own paths from any sub-folder, and diffed.
#include "git/git_tab_model.h"
#include "git/git_texts.h"
#include "git_repo.h"
#include "support/test_main.h"

#include <QFile>
#include <QTest>
#include <csignal>

using namespace korvantis;

namespace {

// The one entry of the model whose identity is `id`.
std::optional<GitFileEntry> entryWithId(const GitTabModel& model, const QByteArray& id) {
  std::optional<GitFileEntry> found;
  for (const GitFileEntry& entry : model.files()) {
    if (entry.id() != id) continue;
    if (found) return std::nullopt;  // twice
    found = entry;
  }
  return found;
}

QStringList contents(const GitDiffLines& lines) {
  QStringList out;
  for (qsizetype i = 0; i < lines.size(); ++i) out << lines.content(i).toString();
  return out;
}

QByteArray z(const char* text) { return QByteArray(text).replace('|', '\0'); }

}  // namespace

class GitStagingTest : public QObject {
  Q_OBJECT
  std::unique_ptr<test::GitRepo> repo_;
  QString folder_;

  std::unique_ptr<GitTabModel> makeModel() {
    return std::make_unique<GitTabModel>(
        GitTabSource{[this] { return folder_; }, [] { return AppLanguage::en; }});
  }

  // Sets up the working copy of a status case.
  void prepareStatus(const QString& name) {
    repo_->write("a.txt", "one\n");
    repo_->write("old.txt", "a line long enough to be found again\nand another one\n");
    repo_->write("both.txt", "base\n");
    repo_->commitAll("first");
    if (name == "M unstaged") {
      repo_->write("a.txt", "two\n");
    } else if (name == "M staged") {
      repo_->write("a.txt", "two\n");
      repo_->git({"add", "a.txt"});
    } else if (name == "A") {
      repo_->write("new.txt", "new\n");
      repo_->git({"add", "new.txt"});
    } else if (name == "D") {
      repo_->remove("old.txt");
    } else if (name == "R") {
      repo_->git({"mv", "old.txt", "new.txt"});
    } else if (name == "??") {
      repo_->write("n.txt", "n\n");
    } else if (name == "UU") {
      repo_->git({"checkout", "-q", "-b", "other"});
      repo_->write("both.txt", "theirs\n");
      repo_->commitAll("theirs");
      repo_->git({"checkout", "-q", "main"});
      repo_->write("both.txt", "ours\n");
      repo_->commitAll("ours");
      repo_->git({"merge", "-q", "other"});
    }
  }

 private Q_SLOTS:
  void init() {
    repo_ = std::make_unique<test::GitRepo>();
    folder_ = repo_->path();
  }
  void cleanup() { repo_.reset(); }

  // Each kind of change is listed as git lists it, stages and unstages by
  // its own paths, and shows its diff.
  void statusCodes_data() {
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("staged");
    QTest::addColumn<QByteArray>("toggled");
    QTest::addColumn<QString>("diffLine");  // a line the diff sheet shows; empty: no diff
    QTest::newRow("M unstaged") << z(" M a.txt|") << QByteArray("a.txt") << "a.txt" << "M" << false << z("M  a.txt|")
                                << "two";
    QTest::newRow("M staged") << z("M  a.txt|") << QByteArray("a.txt") << "a.txt" << "M" << true << z(" M a.txt|")
                              << "two";
    QTest::newRow("A") << z("A  new.txt|") << QByteArray("new.txt") << "new.txt" << "A" << true << z("?? new.txt|")
                       << "new";
    QTest::newRow("D") << z(" D old.txt|") << QByteArray("old.txt") << "old.txt" << "D" << false << z("D  old.txt|")
                       << "and another one";
    QTest::newRow("R") << z("R  new.txt|old.txt|") << z("old.txt|new.txt") << "old.txt -> new.txt" << "R" << true
                       << z(" D old.txt|?? new.txt|") << "rename from old.txt";
    QTest::newRow("??") << z("?? n.txt|") << QByteArray("n.txt") << "n.txt" << "?" << false << z("A  n.txt|") << "";
    // A conflict is not staged: its toggle adds the file, which marks it resolved.
    QTest::newRow("UU") << z("UU both.txt|") << QByteArray("both.txt") << "both.txt" << "U" << false
                        << z("M  both.txt|") << "+<<<<<<< HEAD";
  }
  void statusCodes() {
    QFETCH(QByteArray, initial);
    QFETCH(QByteArray, id);
    QFETCH(bool, staged);
    QFETCH(QByteArray, toggled);
    QFETCH(QString, diffLine);
    prepareStatus(QTest::currentDataTag());
    QCOMPARE(repo_->status(), initial);

    auto model = makeModel();
    test::await(model->refresh());
    const std::optional<GitFileEntry> entry = entryWithId(*model, id);
    QVERIFY(entry);
    QTEST(entry->path, "path");
    QTEST(entry->status, "status");
    QCOMPARE(entry->isStaged, staged);
    QCOMPARE(model->isStagedInTab(*entry), staged);

    test::await(model->showDiff(*entry));
    QVERIFY(model->showDiff());
    QCOMPARE(model->diffFile(), entry->path);
    if (diffLine.isEmpty()) {
      QCOMPARE(model->diffRaw(), GitTexts::noDiff(AppLanguage::en));
      QVERIFY(model->diffLines().isEmpty());
    } else {
      QVERIFY2(contents(model->diffLines()).contains(diffLine), qPrintable(model->diffRaw()));
      QVERIFY(model->diffRaw().startsWith("diff "));
    }

    test::await(model->toggleStage(*entry));
    QCOMPARE(repo_->status(), toggled);
    QCOMPARE(model->isStagedInTab(*entry), !staged);
    QCOMPARE(model->files().size(), 1);  // no refresh after a toggle
    test::await(model->toggleStage(*entry));
    QCOMPARE(model->isStagedInTab(*entry), staged);
    if (QByteArray(QTest::currentDataTag()) != "UU") QCOMPARE(repo_->status(), initial);
  }

  // Whatever its name, a file is named to git as only itself, from any
  // sub-folder of the repository: staged, unstaged and diffed.
  void names_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("tracked");
    const struct {
      const char* tag;
      QByteArray name;
      QString shown;
    } names[] = {
        {"blank", "my file.txt", "my file.txt"},
        {"cyrillic", "файл.txt", QStringLiteral("файл.txt")},
        {"quotes", "it's \"q\".txt", "it's \"q\".txt"},
        {"line feed", "line\nfeed.txt", "line\nfeed.txt"},
        {"not utf-8", "\xff-byte.txt", QStringLiteral("\uFFFD-byte.txt")},
        {"leading dash", "-x", "-x"},
        {"star", "*", "*"},
        {"colon", ":x", ":x"},
    };
    for (const auto& n : names) {
      QTest::addRow("%s, untracked", n.tag) << n.name << n.shown << false;
      QTest::addRow("%s, modified", n.tag) << n.name << n.shown << true;
    }
  }
  void names() {
    QFETCH(QByteArray, name);
    QFETCH(bool, tracked);
    repo_->write("sub/keep.txt", "keep\n");
    repo_->write("other.txt", "other\n");
    if (tracked) {
      repo_->write(name, "first\n");
      repo_->commitAll("first");
      repo_->write(name, "changed\n");
      repo_->write("other.txt", "other changed\n");
    } else {
      repo_->commitAll("first");
      repo_->write(name, "changed\n");
      repo_->write("other.txt", "other\n");
      repo_->write("other2.txt", "other\n");
    }
    folder_ = repo_->path() + "/sub";  // the project is a sub-folder
    auto model = makeModel();
    test::await(model->refresh());
    const std::optional<GitFileEntry> entry = entryWithId(*model, name);
    QVERIFY(entry);
    QTEST(entry->path, "shown");
    QCOMPARE(entry->status, tracked ? QStringLiteral("M") : QStringLiteral("?"));

    const QStringList cached{"diff", "--cached", "--name-only", "-z"};
    test::await(model->toggleStage(*entry));
    QCOMPARE(repo_->git(cached), name + '\0');  // only that file
    test::await(model->toggleStage(*entry));
    QCOMPARE(repo_->git(cached), QByteArray());

    test::await(model->showDiff(*entry));
    QCOMPARE(model->diffFile(), entry->path);
    if (tracked) {
      QCOMPARE(model->diffLines().size() > 0, true);
      const QStringList shown = contents(model->diffLines());
      QVERIFY2(shown.contains("changed") && shown.contains("first") && !shown.contains("other changed"),
               qPrintable(model->diffRaw()));
    } else {
      QCOMPARE(model->diffRaw(), GitTexts::noDiff(AppLanguage::en));
    }
  }

  // A diff still loading when another file's is asked for is dropped: the
  // sheet shows the later one, also when the earlier one ends last. (Git
  // shows a.txt through a filter that waits while a file exists.)
  void aLaterDiffWinsOverOneStillLoading() {
    repo_->write("a.txt", "a one\n");
    repo_->write("b.txt", "b one\n");
    repo_->commitAll("first");
    repo_->write("a.txt", "a two\n");
    repo_->write("b.txt", "b two\n");
    repo_->write(".git/info/attributes", "a.txt diff=held\n");
    const QString hold = repo_->home() + "/hold";
    QFile(hold).open(QIODevice::WriteOnly);
    repo_->git({"config", "diff.held.textconv",
                "sh -c 'while [ -e \"$0\" ]; do sleep 0.05; done; cat \"$1\"' '" + hold + "'"});
    folder_ = repo_->path();
    auto model = makeModel();
    test::await(model->refresh());
    const std::optional<GitFileEntry> a = entryWithId(*model, "a.txt"), b = entryWithId(*model, "b.txt");
    QVERIFY(a && b);

    QCoro::Task<> first = model->showDiff(*a);
    test::await(model->showDiff(*b));
    QCOMPARE(model->diffFile(), QStringLiteral("b.txt"));
    QVERIFY(model->showDiff());
    QFile::remove(hold);
    test::await(std::move(first));
    QCOMPARE(model->diffFile(), QStringLiteral("b.txt"));
    const QStringList shown = contents(model->diffLines());
    QVERIFY2(shown.contains("b two") && !shown.contains("a two"), qPrintable(model->diffRaw()));
  }
};

QTEST_GUILESS_MAIN(GitStagingTest)
#include "tst_git_staging.moc"
