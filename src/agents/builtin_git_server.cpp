/*
 * Turns an agent's git tool calls into one quoted shell command line and runs it in the working
 * folder through BuiltinShellServer. call() maps the tool name and its arguments to a list of
 * words, refusing bad input before git starts, and runGit() quotes and joins those words and
 * passes on the shell's result. Since a shell reads the line, shellQuote() is what keeps an
 * argument a single word. Branch names and paths must also pass a character filter, while a commit
 * message relies on the quoting alone.
 */
#include "builtin_git_server.h"

#include "agents/builtin_shell_server.h"

#include <QStringDecoder>
#include <string_view>

namespace korvantis {

namespace {

// Stops at the first match. Empty text gives false, so isAcceptableName() has to test for
// emptiness itself.
bool hasUnsafeCharacter(const QString& text) {
  for (QChar c : text) {
    if (BuiltinGitServer::unsafeCharacters().contains(c)) return true;
  }
  return false;
}

// A branch name or path the agent gave: not empty, no unsafe character, and
// not beginning with "-", which git would read as an option.
bool isAcceptableName(const QString& text) {
  // A dash is barred only at the start, so "feature/a-b" passes. Space and tab count as unsafe, so
  // "my file.txt" is refused although shellQuote() could carry it.
  return !text.isEmpty() && !hasUnsafeCharacter(text) && !text.startsWith(QLatin1Char('-'));
}

// Letters, marks and numbers (Unicode categories L, M and N) and "-_.=/:@+,%".
bool isBareCharacter(char32_t c) {
  switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
      return true;
    default:
      // The range test must come before the cast: U+202F, a space character, would narrow to 0x2F
      // and pass for "/".
      return c < 0x80 && std::string_view("-_.=/:@+,%").find(char(c)) != std::string_view::npos;
  }
}

// The count of git_log: the digits of the entry, 1 to 500; absent when invalid.
std::optional<int> logCount(const QString& entry) {
  // Digits are collected wherever they stand, so "20 commits" gives 20, while "ten" leaves nothing
  // and is invalid.
  QString digits;
  for (QChar c : entry) {
    if (c.isDigit()) digits += c;
  }
  if (digits.isEmpty()) return std::nullopt;
  bool ok = false;
  const qint64 value = digits.toLongLong(&ok);  // ASCII digits only
  // A number too large for qint64 clears ok. The range test also makes the narrowing to int
  // lossless: 500 passes, 0 and 501 do not.
  if (!ok || value < 1 || value > 500) return std::nullopt;
  return int(value);
}

}  // namespace

BuiltinGitServer::BuiltinGitServer(QString workingDirectory)
    : workingDirectory_(std::move(workingDirectory)) {}

QList<MCPTool> BuiltinGitServer::tools() const {
  const QString str = QStringLiteral("string");
  // call() compares against these same tool and parameter names, so a rename has to be made in
  // both places. The default count of 10 is likewise set again there.
  return {
      MCPTool{QStringLiteral("git_status"), QStringLiteral("Show git status of the project"), {}},
      MCPTool{QStringLiteral("git_diff"), QStringLiteral("Show unstaged changes"),
              {MCPToolParam{QStringLiteral("staged"), QStringLiteral("boolean"),
                            QStringLiteral("Show staged changes instead"), false}}},
      MCPTool{QStringLiteral("git_log"), QStringLiteral("Show recent commits"),
              {MCPToolParam{QStringLiteral("count"), QStringLiteral("integer"),
                            QStringLiteral("Number of commits (default 10)"), false}}},
      MCPTool{QStringLiteral("git_branch"), QStringLiteral("List branches or switch branch"),
              {MCPToolParam{QStringLiteral("name"), str,
                            QStringLiteral("Branch name to switch to (omit to list)"), false}}},
      MCPTool{QStringLiteral("git_commit"), QStringLiteral("Stage all and commit with message"),
              {MCPToolParam{QStringLiteral("message"), str, QStringLiteral("Commit message"), true}}},
      MCPTool{QStringLiteral("git_stage"), QStringLiteral("Stage a file for commit"),
              {MCPToolParam{QStringLiteral("path"), str, QStringLiteral("File path to stage"), true}}},
      MCPTool{QStringLiteral("git_unstage"), QStringLiteral("Unstage a file"),
              {MCPToolParam{QStringLiteral("path"), str, QStringLiteral("File path to unstage"), true}}},
      MCPTool{QStringLiteral("git_push"), QStringLiteral("Push commits to remote"), {}},
  };
}

const QString& BuiltinGitServer::unsafeCharacters() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const QString characters = QStringLiteral("';\"`$\\(){}|&<>!\n\r") + QChar(u'\0') +
                                    QStringLiteral(" \t");
  return characters;
}

QString BuiltinGitServer::shellQuote(const QString& word) {
  // A word beginning with "=" is quoted too: zsh would expand "=name" to the
  // path of the command "name".
  bool bare = !word.isEmpty() && !word.startsWith(QLatin1Char('='));
  // Works on whole code points, because a letter outside the 16-bit range would otherwise be seen
  // as two surrogates and not as a letter.
  for (char32_t c : word.toUcs4()) bare = bare && isBareCharacter(c);
  if (bare) return word;
  QString quoted = word;
  // A single quote cannot be escaped inside single quotes, so each one closes the quoting, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString BuiltinGitServer::shellQuoteBytes(const QByteArray& word) {
  // Stateless makes a sequence cut off at the end count as an error instead of being held back for
  // a further call.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // decode() converts lazily. Storing the result as a QString forces the conversion, without which
  // hasError() below would have nothing to report.
  const QString text = decoder.decode(word);
  if (!decoder.hasError() && !word.contains('\0')) return shellQuote(text);
  // Bytes that are not valid UTF-8 cannot pass through a QString, so they are spelled as escapes
  // for the shell to turn back: the bytes 61 ff become $'a\xff'.
  QString quoted = QStringLiteral("$'");
  for (const char byte : word) {
    // Where char is signed, 0xff would be negative and print as a long run of f digits instead of
    // two.
    const auto u = static_cast<unsigned char>(byte);
    if (u >= 0x20 && u < 0x7f && u != '\'' && u != '\\')
      quoted += QLatin1Char(byte);
    else
      quoted += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
  }
  return quoted + QLatin1Char('\'');
}

QString BuiltinGitServer::gitCommandLine(const QStringList& words) {
  QStringList quoted{QStringLiteral("git")};
  for (const QString& w : words) quoted << shellQuote(w);
  return quoted.join(QLatin1Char(' '));
}

// The parameters are taken by value because the coroutine may suspend, and references to a
// caller's temporaries could dangle by then.
QCoro::Task<MCPToolResult> BuiltinGitServer::runGit(QStringList words, CancelToken cancel) const {
  const BuiltinShellServer shell(workingDirectory_);
  MCPArguments arguments;
  arguments.insert(QStringLiteral("command"), gitCommandLine(words));
  co_return co_await shell.execute(QStringLiteral("run_command"), arguments, cancel);
}

QCoro::Task<MCPToolResult> BuiltinGitServer::call(QString tool, MCPArguments arguments,
                                                  CancelToken cancel) const {
  auto refuse = [&tool](const char* text) {
    return MCPToolResult{tool, false, QString::fromLatin1(text)};
  };
  QStringList words;
  if (tool == QLatin1String("git_status")) {
    words = {QStringLiteral("status"), QStringLiteral("--short")};
  } else if (tool == QLatin1String("git_diff")) {
    const QString staged = arguments.value(QStringLiteral("staged"));
    words = {QStringLiteral("diff")};
    // The flag arrives as text. Other values, "True" included, show the unstaged changes.
    if (staged == QLatin1String("true") || staged == QLatin1String("1")) words << QStringLiteral("--cached");
  } else if (tool == QLatin1String("git_log")) {
    const std::optional<int> count = logCount(arguments.value(QStringLiteral("count"), QStringLiteral("10")));
    if (!count) co_return refuse("Invalid count");
    words = {QStringLiteral("log"), QStringLiteral("--oneline"), QStringLiteral("-") + QString::number(*count)};
  } else if (tool == QLatin1String("git_branch")) {
    const QString name = arguments.value(QStringLiteral("name"));
    if (name.isEmpty()) {
      words = {QStringLiteral("branch"), QStringLiteral("-a")};
    } else {
      if (!isAcceptableName(name)) co_return refuse("Invalid branch name");
      // "--" makes git take the name as a branch or revision only: a name
      // that is also a file never restores (and so discards) that file.
      words = {QStringLiteral("checkout"), name, QStringLiteral("--")};
    }
  } else if (tool == QLatin1String("git_commit")) {
    // The message skips isAcceptableName(), since ordinary prose contains spaces and punctuation
    // that it would refuse.
    const QString message = arguments.value(QStringLiteral("message"), QStringLiteral("auto commit"));
    words = {QStringLiteral("commit"), QStringLiteral("-m"), message};
    // The commit line is checked before anything runs: a refused commit
    // must not leave everything staged behind it.
    const BuiltinShellServer shell(workingDirectory_);
    // The line checked here is built from the same words that runGit() receives at the end, so the
    // check sees exactly what will run.
    if (std::optional<QString> refusal = shell.securityCheck(gitCommandLine(words), workingDirectory_))
      co_return MCPToolResult{QStringLiteral("run_command"), false, *refusal};
    const QStringList add{QStringLiteral("add"), QStringLiteral("-A")};
    const MCPToolResult added = co_await runGit(add, cancel);
    // A failed add ends the call with its own result, so no commit is made from a partly staged
    // tree.
    if (!added.success) co_return added;
  } else if (tool == QLatin1String("git_stage") || tool == QLatin1String("git_unstage")) {
    const QString path = arguments.value(QStringLiteral("path"));
    if (!isAcceptableName(path)) co_return refuse("Invalid path");
    // The "--" ends the options, so git takes what follows as a path and not as a revision or
    // option.
    words = tool == QLatin1String("git_stage")
                ? QStringList{QStringLiteral("add"), QStringLiteral("--"), path}
                : QStringList{QStringLiteral("restore"), QStringLiteral("--staged"), QStringLiteral("--"), path};
  } else if (tool == QLatin1String("git_push")) {
    words = {QStringLiteral("push")};
  } else {
    co_return refuse("Unknown git tool");
  }
  // For git_commit this is the second command, reached only after the add has succeeded.
  co_return co_await runGit(words, cancel);
}

}  // namespace korvantis
