/*
 * Gathers a plain-text diagnostics report and writes it to a folder under the user's home.
 * exportReport() drives the work: it makes the folder, builds the sections in a fixed order, joins
 * them and writes the file. Each section function returns its own heading and lines, so a section
 * can change without touching the others. Commands are awaited one after another, while the crash
 * folder scan and the file write run on the background pool. A failed probe or an unreadable crash
 * folder becomes a line in the report; failure to make the report folder or write the file ends up
 * in the result's error.
 */
#include "diagnostics_service.h"

#include "base/background_pool.h"
#include "base/dates.h"
#include "base/files.h"
#include "base/text.h"
#include "model/local_agent.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSysInfo>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>

namespace korvantis {

namespace {

// Where systemd-coredump stores its dumps; used when the locations name no other folder.
const QString kDefaultCrashFolder = QStringLiteral("/var/lib/systemd/coredump");
// Service-manager entries of the program carry its name.
const QString kLabelMarker = QStringLiteral("korvantis");

// One line: line feeds become blanks, trimmed, cut to `limit` characters
// plus "..." when longer.
QString cleaned(const QString& text, int limit) {
  QString line = text;
  // Done before trimming, so that line feeds at either end disappear too and do not count towards
  // the limit.
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return truncateGraphemes(trimmedWhitespace(line), limit, QStringLiteral("..."));
}

QString yesNo(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QString rounded(double value) { return QString::number(qint64(std::round(value))); }

// The switch has no default, so a compiler can warn when a new error value is left out. The empty
// string after it is reached only by a value outside the enum.
QString runnerErrorText(ProcessRunnerError error) {
  switch (error) {
    case ProcessRunnerError::commandTimedOut: return QStringLiteral("the command timed out");
    case ProcessRunnerError::commandFailedToStart: return QStringLiteral("the command could not be started");
    case ProcessRunnerError::commandCancelled: return QStringLiteral("the command was cancelled");
    case ProcessRunnerError::commandArgumentTooLong: return QStringLiteral("an argument was too long");
  }
  return QString();
}

QString osVersion() {
  return QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::kernelType() +
         QLatin1Char(' ') + QSysInfo::kernelVersion() + QLatin1Char(')');
}

// Creates the report folder (0700 for every folder made here).
QString makeReportFolder(const QString& home, QString* error) {
  // An empty return value means failure, with the reason in *error; exportReport() stops on it.
  const QString builds = QDir(home).filePath(QStringLiteral("Korvantis_Builds"));
  const QString folder = QDir(builds).filePath(QStringLiteral("Diagnostics"));
  // The parent comes first and on its own. A single mkpath() for the inner folder would create
  // both, but only the inner one would then get the owner-only permissions.
  for (const QString& path : {builds, folder}) {
    // A folder that already exists keeps the permissions it has. A plain file with that name is no
    // folder, so it goes on to mkpath(), which fails and is reported.
    if (QFileInfo(path).isDir()) continue;
    if (!QDir().mkpath(path)) {
      *error = QStringLiteral("Could not create the folder ") + path;
      return QString();
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  return folder;
}

}  // namespace

QString DiagnosticsService::headerSection(const DiagnosticsSnapshot& snapshot, const QDateTime& now) {
  QStringList lines{QStringLiteral("# Korvantis Diagnostics"),
                    QStringLiteral("Generated: ") + isoDateText(now),
                    QStringLiteral("OS: ") + osVersion(),
                    QStringLiteral("Selected agent: ") + snapshot.selectedAgentName,
                    QStringLiteral("Auto route: ") + yesNo(snapshot.autoRoute),
                    QStringLiteral("Test chat: ") + yesNo(snapshot.useTestChat),
                    QString(),
                    QStringLiteral("## Agent statuses")};
  for (auto it = snapshot.statuses.cbegin(); it != snapshot.statuses.cend(); ++it)
    lines.append(QStringLiteral("- ") + it.key() + QStringLiteral(": installed=") + yesNo(it->isInstalled));
  return lines.join(QLatin1Char('\n'));
}

QString DiagnosticsService::queueSection(const QList<TaskItem>& queue, const Clock& clock) {
  QStringList lines{QStringLiteral("## Queue snapshot")};
  if (queue.isEmpty()) {
    lines.append(QStringLiteral("- empty"));
    return lines.join(QLatin1Char('\n'));
  }
  // Only the first 25 tasks are listed, in queue order; mid() simply returns the whole list when
  // it is shorter.
  for (const TaskItem& task : queue.mid(0, 25)) {
    const QString phase = task.phase ? teamTaskPhaseRawValue(*task.phase) : QStringLiteral("—");
    // Progress is a fraction, so 0.426 becomes 42.6 and is printed as "43".
    const QString progress = rounded(task.displayProgress(clock.now()) * 100);
    const QString elapsed = rounded(task.elapsed(clock.now()));
    // Without an estimate the line shows a dash and no unit; an estimate of 12.6 is printed as
    // "13s".
    const std::optional<double> remaining = task.remaining(clock.now());
    const QString eta = remaining ? rounded(*remaining) + QLatin1Char('s') : QStringLiteral("—");
    lines.append(QStringLiteral("- [") + taskStateRawValue(task.state) + QStringLiteral("] ") +
                 task.agent.name + QStringLiteral(" phase=") + phase + QStringLiteral(" progress=") +
                 progress + QStringLiteral("% elapsed=") + elapsed + QStringLiteral("s eta=") + eta +
                 QStringLiteral(": ") + cleaned(task.text, 180));
    if (!task.statusDetail.isEmpty())
      lines.append(QStringLiteral("  status: ") + cleaned(task.statusDetail, 140));
    if (!task.outputPreview.isEmpty())
      lines.append(QStringLiteral("  preview: ") + cleaned(task.outputPreview, 200));
    if (!task.artifacts.isEmpty())
      lines.append(QStringLiteral("  artifacts: ") + QString::number(task.artifacts.size()));
  }
  return lines.join(QLatin1Char('\n'));
}

QString DiagnosticsService::chatSection(const QList<ChatMessage>& messages) {
  QStringList lines{QStringLiteral("## Recent chat")};
  if (messages.isEmpty()) {
    lines.append(QStringLiteral("- empty"));
    return lines.join(QLatin1Char('\n'));
  }
  // Keeps the last 60 messages in their original order: with 75 messages it starts at index 15,
  // and with 10 the difference of -50 is raised to 0.
  const qsizetype first = std::max<qsizetype>(0, messages.size() - 60);
  for (qsizetype i = first; i < messages.size(); ++i) {
    const ChatMessage& message = messages[i];
    lines.append(QStringLiteral("- [") + messageRoleRawValue(message.role) + QStringLiteral("] ") +
                 message.author + QStringLiteral(": ") + cleaned(message.text, 260));
  }
  return lines.join(QLatin1Char('\n'));
}

// Static and free of members, as exportReport() runs it on a pool thread. It lists only the paths
// of the dumps and does not open them.
QString DiagnosticsService::crashSection(const QString& crashFolder) {
  QStringList lines{QStringLiteral("## Recent crash reports")};
  QDir dir(crashFolder);
  // A missing or unreadable folder is reported as "unavailable", so that it is not mistaken for a
  // readable folder without dumps, which gives "none".
  if (!dir.exists() || !dir.isReadable()) {
    lines.append(QStringLiteral("- unavailable"));
    return lines.join(QLatin1Char('\n'));
  }
  // systemd-coredump names dumps "core.<program>.<uid>.<boot>.<pid>.<time>…".
  QFileInfoList entries;
  // The dot after the program name belongs to the test: it keeps out programs whose names merely
  // begin the same way.
  for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot))
    if (entry.fileName().startsWith(QStringLiteral("core.korvantis."))) entries.append(entry);
  // Newest first, with entries that have no valid time at the end. Two such entries compare as
  // equal in both directions, which the sort needs for a consistent order, and the stable sort
  // leaves equal entries as listed.
  std::stable_sort(entries.begin(), entries.end(), [](const QFileInfo& a, const QFileInfo& b) {
    const QDateTime da = a.lastModified(), db = b.lastModified();
    if (!db.isValid()) return da.isValid();
    if (!da.isValid()) return false;
    return da > db;
  });
  if (entries.isEmpty()) lines.append(QStringLiteral("- none"));
  for (const QFileInfo& entry : entries.mid(0, 5)) lines.append(QStringLiteral("- ") + entry.absoluteFilePath());
  return lines.join(QLatin1Char('\n'));
}

// A listing of nullopt means the command failed, and `failure` says why. An empty listing is a
// success and yields "no matching labels".
QString DiagnosticsService::labelsSection(const std::optional<QString>& listing, const QString& failure) {
  QStringList lines{QStringLiteral("## Launchctl labels")};
  if (!listing) {
    lines.append(QStringLiteral("- failed to read launchctl: ") + failure);
    return lines.join(QLatin1Char('\n'));
  }
  // CR LF stands first in the pattern so that it counts as one break and not as two with an empty
  // line between.
  static const QRegularExpression breaks(QStringLiteral("\\r\\n|[\\n\\r\\x{2028}\\x{2029}\\x{0085}\\x{000B}\\x{000C}]"));
  const QStringList all = listing->split(breaks);
  bool any = false;
  for (const QString& line : all) {
    // The marker is matched anywhere in the line and in lower case only; a matching line is kept
    // whole.
    if (!line.contains(kLabelMarker)) continue;
    lines.append(QStringLiteral("- ") + line);
    any = true;
  }
  if (!any) lines.append(QStringLiteral("- no matching labels"));
  return lines.join(QLatin1Char('\n'));
}

// Asks each built-in agent for its version, trying the arguments in turn until one gives text. An
// agent for which no attempt does so stays "unavailable", and the loop goes on to the next.
QCoro::Task<QString> DiagnosticsService::versionsSection() const {
  QStringList lines{QStringLiteral("## Agent CLI versions")};
  for (const LocalAgent& agent : LocalAgent::builtInAgents()) {
    QString version = QStringLiteral("unavailable");
    static const QStringList probes{QStringLiteral("--version"), QStringLiteral("-v"),
                                    QStringLiteral("version")};
    for (const QString& argument : probes) {
      const QStringList arguments{argument};
      ProcessRunOutcome outcome = co_await runner_->run(agent.binary, arguments, 8);
      if (!outcome.ok()) continue;
      // Some programs print their version to the error stream, so that is read when standard
      // output is empty. The choice is made before trimming: output of blanks alone does not fall
      // back to the error stream but moves on to the next argument.
      QString text = outcome.result->stdoutText.isEmpty() ? outcome.result->stderrText
                                                          : outcome.result->stdoutText;
      text = trimmedWhitespace(text);
      if (text.isEmpty()) continue;
      version = cleaned(text, 220);
      break;
    }
    lines.append(QStringLiteral("- ") + agent.name + QStringLiteral(" (") + agent.binary +
                 QStringLiteral("): ") + version);
  }
  co_return lines.join(QLatin1Char('\n'));
}

QCoro::Task<QString> DiagnosticsService::labelsSectionFromSystem() const {
  // The user's service manager lists the units that desktops start
  // programs in.
  const QStringList arguments{QStringLiteral("--user"), QStringLiteral("list-units"),
                              QStringLiteral("--all"), QStringLiteral("--plain"),
                              QStringLiteral("--no-legend")};
  ProcessRunOutcome outcome = co_await runner_->run(QStringLiteral("systemctl"), arguments, 12);
  // Reads the error without a check, so the runner must set one whenever ok() is false.
  if (!outcome.ok()) co_return labelsSection(std::nullopt, runnerErrorText(*outcome.error));
  co_return labelsSection(outcome.result->stdoutText, QString());
}

// The snapshot is taken by value because the coroutine outlives the call that starts it. The
// service itself, its runner and its clock must stay alive until the task ends.
QCoro::Task<DiagnosticsService::ExportResult> DiagnosticsService::exportReport(
    DiagnosticsSnapshot snapshot) const {
  ExportResult result;
  const QString home = locations_.homeFolder.isEmpty() ? QDir::homePath() : locations_.homeFolder;
  const QString folder = makeReportFolder(home, &result.error);
  if (folder.isEmpty()) co_return result;
  // One reading of the clock serves both the header and the file name, so the two agree. The queue
  // section asks the clock again, after the commands have run.
  const QDateTime now = clock_->now();
  // The C locale keeps the digits and layout of the file name the same whatever the user's
  // regional settings are.
  const QString name = QStringLiteral("diag-") +
                       QLocale::c().toString(now.toLocalTime(), QStringLiteral("yyyy-MM-dd_HH-mm-ss")) +
                       QStringLiteral(".txt");
  const QString path = QDir(folder).filePath(name);
  QStringList sections;
  sections.append(headerSection(snapshot, now));
  sections.append(co_await versionsSection());
  sections.append(co_await labelsSectionFromSystem());
  sections.append(queueSection(snapshot.taskQueue, *clock_));
  sections.append(chatSection(snapshot.messages));
  const QString crashFolder = locations_.crashFolder.isEmpty() ? kDefaultCrashFolder : locations_.crashFolder;
  // The folder is copied into the lambda, which runs on another thread and so uses no member of
  // the service.
  QFuture<QString> crashes = QtConcurrent::run(&backgroundPool(), [crashFolder] { return crashSection(crashFolder); });
  sections.append(co_await crashes);
  const QByteArray bytes = sections.join(QStringLiteral("\n\n")).toUtf8();
  // Returns an empty string for success. A failure without a message of its own gets a fallback
  // text, as an empty error would otherwise pass for success.
  QFuture<QString> writing = QtConcurrent::run(&backgroundPool(), [path, bytes] {
    QString error;
    if (writeFileAtomically(path, bytes, &error)) return QString();
    return error.isEmpty() ? QStringLiteral("Could not write ") + path : error;
  });
  result.error = co_await writing;
  if (!result.ok()) co_return result;
  // Set only after the write has succeeded, so a failed export carries an error and no path.
  result.path = path;
  co_return result;
}

}  // namespace korvantis
