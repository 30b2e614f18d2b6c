// The diff card against git apply: the history of a repository made here
// with scripted commits (LF, CRLF and byte-order-marked files, a file whose
// final newline comes and goes, lines that repeat), shown by git log -p with
// 0, 3 and 10 lines of context. Every file's diff applied by the card to the
// file it was made from gives the bytes git apply gives; applied to a file it
// was not made from (the newer file, an older one), the card gives git's
// bytes or refuses, never other bytes.
#include "artifacts/auto_diff_service.h"
#include "artifacts/diff_backup_store.h"
#include "artifacts/diff_card_model.h"
#include "artifacts/diff_parser.h"
#include "artifacts/file_dialogs.h"
#include "artifacts/user_files.h"
#include "base/clock.h"
#include "support/temp_home.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace korvantis;

namespace {

class ApprovingDialogs : public FileDialogs {
 public:
  QString savePath;  // where a diff for a file not found is saved
  QString saveFileName(const QString&, const QString&, const QString&) override { return savePath; }
  bool confirm(const QString&, const QString&, const QString&) override { return true; }
  void alert(const QString&, const QString&) override {}
};

QByteArray readBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeBytes(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(file.write(bytes), bytes.size());
}

// git with no configuration but its own: a private home, no system or global
// file, no repository above the scratch folders, fixed names and dates.
class Git {
 public:
  explicit Git(const QString& home) : home_(home) {}
  static bool available() {
    return !QStandardPaths::findExecutable(QStringLiteral("git")).isEmpty();
  }

  // The exit code (-1 when git did not run); stdout in *out.
  int run(const QString& folder, const QStringList& args, QByteArray* out = nullptr,
          const QByteArray& input = QByteArray()) const {
    QProcess git;
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("HOME"), home_);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_ + QStringLiteral("/.config"));
    env.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    env.insert(QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null"));
    env.insert(QStringLiteral("GIT_CEILING_DIRECTORIES"), QDir::tempPath());
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    for (const char* who : {"AUTHOR", "COMMITTER"}) {
      const QString prefix = QStringLiteral("GIT_") + QLatin1String(who);
      env.insert(prefix + QStringLiteral("_NAME"), QStringLiteral("Test"));
      env.insert(prefix + QStringLiteral("_EMAIL"), QStringLiteral("test@example.invalid"));
      env.insert(prefix + QStringLiteral("_DATE"), QStringLiteral("2024-01-01T00:00:00Z"));
    }
    git.setProcessEnvironment(env);
    git.setWorkingDirectory(folder);
    git.start(QStringLiteral("git"), args);
    git.write(input);
    git.closeWriteChannel();
    if (!git.waitForFinished(60000) || git.exitStatus() != QProcess::NormalExit) return -1;
    if (out) *out = git.readAllStandardOutput();
    return git.exitCode();
  }

 private:
  QString home_;
};

// One file of the scripted repository: its lines and how they are written.
struct ScriptedFile {
  QString path;
  QByteArray eol;
  bool mark = false;          // begins with a byte order mark
  bool newlineComes = false;  // its final newline comes and goes
  QStringList lines;
  bool finalNewline = true;

  QByteArray bytes() const {
    QByteArray out = mark ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    for (qsizetype i = 0; i < lines.size(); ++i) {
      out += lines.at(i).toUtf8();
      if (i + 1 < lines.size() || finalNewline) out += eol;
    }
    return out;
  }
};

// Edits that make real-looking history: blocks inserted at the start, the
// end or inside, deleted, replaced or copied elsewhere, from a vocabulary in
// which many lines repeat (so that the same context stands in several places).
class History {
 public:
  explicit History(quint32 seed) : random_(seed) {}

  QString line() {
    static const QStringList common = {QString(),
                                       QStringLiteral("}"),
                                       QStringLiteral("    return None"),
                                       QStringLiteral("{"),
                                       QStringLiteral("-- note"),
                                       QStringLiteral("\tindented"),
                                       QStringLiteral("Привет, мир"),
                                       QStringLiteral("done 🙂"),
                                       QStringLiteral("  x += 1")};
    if (random_.bounded(10) < 4) return common.at(random_.bounded(int(common.size())));
    return QStringLiteral("line %1").arg(++unique_);
  }
  QStringList block(int most) {
    QStringList out;
    for (int i = 1 + random_.bounded(most); i > 0; --i) out << line();
    return out;
  }
  int place(const ScriptedFile& file) {
    switch (random_.bounded(4)) {
      case 0:
        return 0;
      case 1:
        return int(file.lines.size());
      default:
        return random_.bounded(int(file.lines.size()) + 1);
    }
  }

  void edit(ScriptedFile& file) {
    for (int op = 1 + random_.bounded(3); op > 0; --op) {
      const int size = int(file.lines.size());
      switch (random_.bounded(file.newlineComes ? 6 : 5)) {
        case 0: {
          int at = place(file);
          for (const QString& l : block(4)) file.lines.insert(at++, l);
          break;
        }
        case 1:
          if (size > 4) {
            const int at = std::min(place(file), size - 1);
            file.lines.remove(at, std::min(1 + random_.bounded(2), size - at));
          }
          break;
        case 2:
          if (size > 0) file.lines[std::min(place(file), size - 1)] = line();
          break;
        case 3:
          if (size > 3) {  // copy a block elsewhere: its lines now stand twice
            const int from = random_.bounded(size - 2);
            const QStringList copied = file.lines.mid(from, 3);
            int at = place(file);
            for (const QString& l : copied) file.lines.insert(at++, l);
          }
          break;
        case 4:
          if (size > 1) file.lines.move(random_.bounded(size), random_.bounded(size));
          break;
        case 5:
          file.finalNewline = !file.finalNewline;
          break;
      }
      file.lines.removeIf([](const QString& l) { return l.size() > 200; });
      if (file.lines.size() > 70) file.lines.resize(70);
      // A file never ends in an empty line: the card reads the piece after
      // a final newline as a line too (its own diffs number it), so there an
      // empty context line could match where git would look further.
      if (file.lines.isEmpty() || file.lines.constLast().isEmpty()) file.lines.append(line());
    }
  }
  bool chance(int percent) { return int(random_.bounded(100)) < percent; }

 private:
  QRandomGenerator random_;
  int unique_ = 0;
};

// The per-file sections of one commit's git log -p output.
QList<QByteArray> fileSections(const QByteArray& commitText) {
  QList<qsizetype> starts;
  if (commitText.startsWith("diff --git ")) starts.append(0);
  for (qsizetype at = commitText.indexOf("\ndiff --git "); at >= 0;
       at = commitText.indexOf("\ndiff --git ", at + 1))
    starts.append(at + 1);
  QList<QByteArray> sections;
  for (qsizetype i = 0; i < starts.size(); ++i) {
    const qsizetype end = i + 1 < starts.size() ? starts.at(i + 1) : commitText.size();
    sections.append(commitText.mid(starts.at(i), end - starts.at(i)));
  }
  return sections;
}

QString sectionPath(const QByteArray& section) {
  for (const QByteArray& line : section.split('\n')) {
    if (line.startsWith("+++ b/")) return QString::fromUtf8(line.mid(6));
  }
  return QString();
}

// A diff whose hunks all lack context is one made with -U0: git applies such
// hunks only when told so, and the card reads them so.
bool withoutContext(const QByteArray& section) {
  for (const ParsedDiff& diff : DiffParser::parse(QString::fromUtf8(section)))
    for (const DiffHunk& hunk : diff.hunks)
      for (const DiffHunkLine& line : hunk.lines)
        if (line.kind == DiffLineKind::context) return false;
  return true;
}

// A hunk of the diff says that the old text's last line had no newline.
bool marksOldEnd(const QByteArray& section) {
  for (const ParsedDiff& diff : DiffParser::parse(QString::fromUtf8(section)))
    for (const DiffHunk& hunk : diff.hunks)
      if (hunk.oldMissingNewline) return true;
  return false;
}

}  // namespace

class TestDiffApplyGit : public QObject {
  Q_OBJECT

  QTemporaryDir root_;
  std::unique_ptr<Git> git_;

  // git apply of a patch onto the given files (path → bytes); the files
  // afterwards, or none when git refused.
  std::optional<QMap<QString, QByteArray>> gitApply(const QByteArray& patch,
                                                    const QMap<QString, QByteArray>& files) {
    QTemporaryDir scratch(root_.filePath(QStringLiteral("apply-XXXXXX")));
    for (auto it = files.cbegin(); it != files.cend(); ++it)
      writeBytes(scratch.filePath(it.key()), it.value());
    writeBytes(scratch.filePath(QStringLiteral("change.patch")), patch);
    QStringList args = {QStringLiteral("apply")};
    if (withoutContext(patch)) args << QStringLiteral("--unidiff-zero");
    args << QStringLiteral("change.patch");
    if (git_->run(scratch.path(), args) != 0) return std::nullopt;
    QMap<QString, QByteArray> after;
    for (const QByteArray& section : fileSections(patch)) {
      const QString path = sectionPath(section);
      after.insert(path, readBytes(scratch.filePath(path)));
    }
    return after;
  }

  // What the card does to a file: read it, apply, write; none when refused.
  static std::optional<QByteArray> cardApply(const QByteArray& section, const QByteArray& base,
                                             const QString& scratchFile) {
    writeBytes(scratchFile, base);
    const std::optional<QString> text = readUserTextFile(scratchFile);
    if (!text) return std::nullopt;
    const QList<ParsedDiff> diffs = DiffParser::parse(QString::fromUtf8(section));
    if (diffs.size() != 1) return std::nullopt;
    const PatchApplyResult result = DiffParser::apply(diffs.at(0), *text);
    if (!result.success) return std::nullopt;
    return result.text.toUtf8();
  }

 private Q_SLOTS:
  void initTestCase() {
    if (!Git::available()) QSKIP("git is not installed");
    QVERIFY(root_.isValid());
    QDir(root_.path()).mkpath(QStringLiteral("githome"));
    git_ = std::make_unique<Git>(root_.filePath(QStringLiteral("githome")));
  }

  void historyAppliesAsGitApplies() {
    // The history: scripted edits, committed in one git fast-import run.
    History history(23);
    QList<ScriptedFile> files = {
        {QStringLiteral("src/app.py"), "\n", false, false, {}, true},
        {QStringLiteral("win/notes.txt"), "\r\n", false, false, {}, true},
        {QStringLiteral("bom/readme.md"), "\n", true, false, {}, true},
        {QStringLiteral("bom/win.cs"), "\r\n", true, false, {}, true},
        {QStringLiteral("tail.sql"), "\n", false, true, {}, false},
    };
    for (ScriptedFile& file : files) file.lines = history.block(12) + history.block(12);
    constexpr int kCommits = 30;
    QList<QMap<QString, QByteArray>> snapshots;
    QByteArray stream;
    for (int commit = 0; commit < kCommits; ++commit) {
      if (commit > 0) {
        for (ScriptedFile& file : files) {
          if (history.chance(45)) history.edit(file);
        }
        history.edit(files[commit % files.size()]);
      }
      const QByteArray message = "c" + QByteArray::number(commit);
      stream +=
          "commit refs/heads/main\ncommitter Test <test@example.invalid> 1704067200 +0000\ndata " +
          QByteArray::number(message.size()) + '\n' + message + '\n';
      QMap<QString, QByteArray> snapshot;
      for (const ScriptedFile& file : files) {
        const QByteArray bytes = file.bytes();
        snapshot.insert(file.path, bytes);
        stream += "M 100644 inline " + file.path.toUtf8() + "\ndata " +
                  QByteArray::number(bytes.size()) + '\n' + bytes + '\n';
      }
      snapshots.append(snapshot);
    }
    const QString repo = root_.filePath(QStringLiteral("repo"));
    QVERIFY(QDir().mkpath(repo));
    QCOMPARE(git_->run(repo, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral(".")}),
             0);
    QCOMPARE(git_->run(repo, {QStringLiteral("fast-import"), QStringLiteral("--quiet")}, nullptr,
                       stream),
             0);

    test::TempHome home;
    AutoDiffService::resetForTesting();
    DiffBackupStore store;
    ApprovingDialogs dialogs;
    ManualClock clock;
    const QString scratchFile = root_.filePath(QStringLiteral("card-scratch"));
    int applied = 0;
    int refusedWrongBase = 0;
    int appliedWrongBase = 0;
    for (const int context : {0, 3, 10}) {
      QByteArray log;
      QCOMPARE(git_->run(repo,
                         {QStringLiteral("log"), QStringLiteral("-p"), QStringLiteral("--reverse"),
                          QStringLiteral("--no-color"), QStringLiteral("--no-renames"),
                          QStringLiteral("--format=%x01"), QStringLiteral("-U%1").arg(context),
                          QStringLiteral("main")},
                         &log),
               0);
      QList<QByteArray> commits = log.split('\x01');
      commits.removeFirst();  // before the first commit's mark
      QCOMPARE(commits.size(), kCommits);
      for (int commit = 0; commit < kCommits; ++commit) {
        const QList<QByteArray> sections = fileSections(commits.at(commit));
        if (sections.isEmpty()) continue;  // the commit's edits undid each other
        const QMap<QString, QByteArray> before =
            commit > 0 ? snapshots.at(commit - 1) : QMap<QString, QByteArray>();
        const QMap<QString, QByteArray>& after = snapshots.at(commit);
        // git apply of the commit onto the files it was made from gives the
        // commit's files (a check of the check), and the card git's bytes.
        const auto byGit = gitApply(
            commits.at(commit).mid(commits.at(commit).indexOf("\ndiff --git ") + 1), before);
        QVERIFY2(byGit, qPrintable(QStringLiteral("-U%1, commit %2").arg(context).arg(commit)));
        for (const QByteArray& section : sections) {
          const QString path = sectionPath(section);
          QVERIFY2(!path.isEmpty(), section.constData());
          const QString where =
              QStringLiteral("-U%1, commit %2, %3").arg(context).arg(commit).arg(path);
          QByteArray expected = byGit->value(path);
          if (expected != after.value(path)) {
            // Without context a diff cannot say that the line before a
            // removed last line without newline keeps its own newline: git
            // apply drops it, the card keeps it and gives the file git diffed.
            QVERIFY2(context == 0 && marksOldEnd(section), qPrintable(where));
            expected = after.value(path);
          }

          // The card, on the file the diff was made from: git's bytes.
          const QString target = home.path() + QStringLiteral("/Documents/") + path;
          if (before.contains(path)) {
            writeBytes(target, before.value(path));
          } else {
            QFile::remove(target);
            QDir().mkpath(QFileInfo(target).path());  // the save panel shows an existing folder
            AutoDiffService::resetForTesting();
            dialogs.savePath = target;
          }
          DiffCardModel card(
              TaskArtifact{{}, ArtifactKind::diff, path, QString::fromUtf8(section), {}},
              AppLanguage::en, dialogs, clock, store);
          QCOMPARE(card.diffs().size(), 1);
          test::await(card.applyPatch(0));
          QVERIFY2(card.applyState().kind == DiffCardModel::ApplyStateKind::success,
                   qPrintable(where + QStringLiteral(": ") + card.applyState().message));
          QVERIFY2(readBytes(target) == expected, qPrintable(where));
          ++applied;

          // Files it was not made from: the newer one (the diff applied a
          // second time) and an older one. git's bytes, or a refusal.
          QList<QByteArray> wrongBases = {after.value(path)};
          if (commit > 1) wrongBases << snapshots.at(commit - 2).value(path);
          for (const QByteArray& base : wrongBases) {
            if (before.contains(path) && base == before.value(path)) continue;
            const std::optional<QByteArray> ours = cardApply(section, base, scratchFile);
            if (!ours) {
              ++refusedWrongBase;
              continue;
            }
            // A text without its final newline, met by hunks that do not
            // say the old text lacked it, is read as if it had one and keeps
            // lacking it (the card's own diffs never mark it); git refuses
            // it or joins two lines into one.
            const bool lenient = !base.endsWith('\n') && !marksOldEnd(section);
            const auto theirs = gitApply(section, {{path, lenient ? base + '\n' : base}});
            QVERIFY2(theirs,
                     qPrintable(where + QStringLiteral(": applied where git refuses, to\n") +
                                QString::fromUtf8(base)));
            QByteArray wanted = theirs->value(path);
            if (lenient && wanted.endsWith('\n')) wanted.chop(1);
            QVERIFY2(*ours == wanted,
                     qPrintable(where + QStringLiteral(": other bytes than git's")));
            ++appliedWrongBase;
          }
        }
      }
    }
    qInfo(
        "%d diffs applied as git applies them; on files they were not made from %d applied as git, "
        "%d refused",
        applied, appliedWrongBase, refusedWrongBase);
    QVERIFY(applied > 3 * kCommits);
    AutoDiffService::resetForTesting();
  }
};

QTEST_GUILESS_MAIN(TestDiffApplyGit)
#include "tst_diff_apply_git.moc"
