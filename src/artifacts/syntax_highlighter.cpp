/*
 * Turns source text into runs of colour, and keeps finished results in a cache shared between
 * threads. A request lowers the language name and looks it up together with the code; on a miss
 * the text is painted one character at a time by an ordered list of regex passes, and equal
 * neighbours are then merged into runs. Strings and comments must be painted first, because later
 * passes test for those two colours before they paint. Among the remaining passes the later one
 * wins where two overlap. Compiled patterns live in per-thread tables without a lock, while the
 * results sit behind one mutex that is not held during colouring.
 */
#include "syntax_highlighter.h"

#include "artifacts/text_styles.h"
#include "base/regex.h"

#include <QCache>
#include <QHash>
#include <QMutex>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <vector>

namespace korvantis {

namespace {

// ---- word lists -----------------------------------------------------------

const QStringList& pythonKeywords() {
  // Built on the first call and kept until the program ends, like the other word lists. keywords()
  // uses the address of the list as its cache key, so a list must keep both its address and its
  // contents.
  static const QStringList w = {
      "False", "None",   "True",    "and",      "as",       "assert", "async",
      "await", "break",  "class",   "continue", "def",      "del",    "elif",
      "else",  "except", "finally", "for",      "from",     "global", "if",
      "import", "in",    "is",      "lambda",   "nonlocal", "not",    "or",
      "pass",  "raise",  "return",  "try",      "while",    "with",   "yield"};
  return w;
}

const QStringList& pythonBuiltins() {
  static const QStringList w = {"print",  "len",       "range",   "type",    "int",     "str",
                                "float",  "list",      "dict",    "set",     "tuple",   "bool",
                                "open",   "input",     "zip",     "map",     "filter",  "enumerate",
                                "sorted", "reversed",  "isinstance", "hasattr", "getattr", "setattr",
                                "super",  "object"};
  return w;
}

const QStringList& swiftKeywords() {
  static const QStringList w = {
      "associatedtype", "class",       "deinit",     "enum",       "extension",
      "fileprivate",    "func",        "import",     "init",       "inout",
      "internal",       "let",         "open",       "operator",   "private",
      "precedencegroup", "protocol",   "public",     "rethrows",   "static",
      "struct",         "subscript",   "typealias",  "var",        "break",
      "case",           "catch",       "continue",   "default",    "defer",
      "do",             "else",        "fallthrough", "for",       "guard",
      "if",             "in",          "repeat",     "return",     "throw",
      "switch",         "where",       "while",      "as",         "Any",
      "false",          "is",          "nil",        "super",      "self",
      "Self",           "throws",      "true",       "try",        "async",
      "await",          "actor",       "nonisolated", "isolated",  "some",
      "any",            "@MainActor",  "@discardableResult", "lazy", "final",
      "override",       "required",    "convenience", "weak",      "unowned",
      "mutating",       "nonmutating", "dynamic",    "indirect",   "optional",
      "willSet",        "didSet",      "get",        "set"};
  return w;
}

const QStringList& swiftTypes() {
  static const QStringList w = {"String", "Int",    "Double", "Float", "Bool",  "Array",
                                "Dictionary", "Set", "Optional", "Result", "Error", "Void",
                                "Never",  "Data",   "URL",    "Date",  "UUID"};
  return w;
}

const QStringList& javaScriptKeywords() {
  // Serves JavaScript and TypeScript alike, since languageRules() sends both to the same passes. A
  // word such as "readonly" is therefore marked in plain JavaScript too.
  static const QStringList w = {
      "break",  "case",     "catch",      "class",     "const",     "continue", "debugger",
      "default", "delete",  "do",         "else",      "export",    "extends",  "false",
      "finally", "for",     "function",   "if",        "import",    "in",       "instanceof",
      "let",    "new",      "null",       "return",    "static",    "super",    "switch",
      "this",   "throw",    "true",       "try",       "typeof",    "undefined", "var",
      "void",   "while",    "with",       "yield",     "async",     "await",    "of",
      "from",   "as",       "interface",  "type",      "enum",      "implements", "abstract",
      "readonly", "private", "public",    "protected"};
  return w;
}

const QStringList& shellKeywords() {
  static const QStringList w = {"if",     "then",  "else",   "elif",  "fi",       "for",
                                "while",  "do",    "done",   "case",  "esac",     "function",
                                "return", "local", "export", "source", "echo",    "exit",
                                "shift",  "set",   "unset",  "readonly", "declare", "true",
                                "false",  "in",    "select", "until"};
  return w;
}

const QStringList& shellCommands() {
  static const QStringList w = {"cd",   "ls",   "cp",  "mv",      "rm",         "mkdir", "cat",
                                "grep", "sed",  "awk", "curl",    "wget",       "git",   "make",
                                "npm",  "python", "python3", "swift", "xcodebuild", "chmod"};
  return w;
}

const QStringList& rustKeywords() {
  static const QStringList w = {
      "as",     "break", "const",  "continue", "crate", "else",   "enum",  "extern",
      "false",  "fn",    "for",    "if",       "impl",  "in",     "let",   "loop",
      "match",  "mod",   "move",   "mut",      "pub",   "ref",    "return", "self",
      "Self",   "static", "struct", "super",   "trait", "true",   "type",  "unsafe",
      "use",    "where", "while",  "async",    "await", "dyn"};
  return w;
}

const QStringList& goKeywords() {
  // Predeclared names such as "nil", "int64" and "string" are listed with the real keywords
  // because highlightCLike() has one word pass and no separate one for built-in names.
  static const QStringList w = {
      "break",  "case",   "chan",  "const",   "continue", "default", "defer", "else",
      "fallthrough", "for", "func", "go",     "goto",     "if",      "import", "interface",
      "map",    "package", "range", "return", "select",  "struct",  "switch", "type",
      "var",    "nil",    "true",  "false",   "iota",     "error",   "string", "int",
      "int64",  "float64", "bool", "byte",    "rune",     "uint",    "any"};
  return w;
}

const QStringList& javaKotlinKeywords() {
  // One list covers both languages, so a Kotlin word such as "fun" or "val" also takes the keyword
  // colour in Java text.
  static const QStringList w = {
      "abstract", "assert",    "boolean",    "break",    "byte",     "case",       "catch",
      "char",     "class",     "continue",   "default",  "do",       "double",     "else",
      "enum",     "extends",   "false",      "final",    "finally",  "float",      "for",
      "if",       "implements", "import",    "instanceof", "int",    "interface",  "long",
      "native",   "new",       "null",       "package",  "private",  "protected",  "public",
      "return",   "short",     "static",     "strictfp", "super",    "switch",     "synchronized",
      "this",     "throw",     "throws",     "transient", "true",    "try",        "var",
      "void",     "volatile",  "while",      "fun",      "val",      "when",       "object",
      "companion", "data",     "sealed",     "open",     "override", "suspend",    "inline",
      "reified",  "crossinline", "noinline", "by",       "init",     "as",         "is",
      "in"};
  return w;
}

const QStringList& jsonLiterals() {
  static const QStringList w = {"true", "false", "null"};
  return w;
}

// ---- patterns -------------------------------------------------------------

const char* const kStringPattern =
    R"((?s)("(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'|`(?:[^`\\]|\\.)*`))";
// Stops at the newline by excluding it. A dot would run on to the end of the text, because
// compiled() lets the dot match newlines.
const char* const kHashComment = R"((#[^\n]*))";
// The lazy repeat ends at the first closing mark, so two comments on one line stay two matches
// with the text between them unpainted. Without a closing mark there is no match.
const char* const kMarkupComment = R"((<!--[\s\S]*?-->))";
const char* const kBlockComment = R"((/\*[\s\S]*?\*/))";
const char* const kDefaultComment = R"((//[^\n]*|/\*[\s\S]*?\*/))";
// The closing word boundary is what makes hexadecimal work: on 0x1F the decimal branch takes the
// 0, fails because x follows directly, and the 0x branch then matches the whole number. The
// opening boundary keeps the 1 in abc1 out.
const char* const kNumbers = R"(\b(\d+\.?\d*(?:e[+-]?\d+)?|0x[0-9a-fA-F]+|0b[01]+)\b)";
const char* const kCapitalised = R"(\b([A-Z][a-zA-Z0-9_]*)\b)";
// The look-ahead requires an opening parenthesis but leaves it out of the match, so the name alone
// is painted. Names that start with a capital are left to kCapitalised.
const char* const kCalls = R"(\b([a-z_]\w*)(?=\s*\())";
// A whole name after a full stop that is not called: the possessive run
// keeps the look-ahead from accepting a shortened name.
const char* const kMembers = R"((?<=\.)([\p{L}_]\w*+)(?!\s*\())";

// Joins the words into one alternation of whole words; the JSON list gives \b(true|false|null)\b.
// The order of the words does not matter: on "init" the branch "in" fails at the closing boundary
// and the engine goes on to the next one. Each word is escaped so that a character with a regex
// meaning is taken literally.
QString keywordPattern(const QStringList& words) {
  QStringList escaped;
  escaped.reserve(words.size());
  for (const QString& w : words) escaped << QRegularExpression::escape(w);
  return QStringLiteral("\\b(") + escaped.join(QLatin1Char('|')) + QStringLiteral(")\\b");
}

// One pass: every match of the pattern (or of its capture group) is
// painted in the colour, unless it starts in a string or a comment.
struct Pass {
  QString pattern;
  SyntaxColor color;
  // 0 paints the whole match. A higher number paints that capture group, which lets a pattern
  // demand surrounding text without colouring it.
  int group = 0;
};

// Compiled patterns are per thread: one QRegularExpression object is not
// meant to be matched from several threads at once.
const QRegularExpression& compiled(const QString& pattern) {
  // Keyed by the pattern text alone, which is enough because every entry is compiled with the same
  // option. The returned reference points into this table and a later insertion may move the
  // entries, so use it before calling compiled() again.
  thread_local QHash<QString, QRegularExpression> cache;
  auto it = cache.find(pattern);
  if (it == cache.end())
    it = cache.insert(pattern, makeRegex(pattern, QRegularExpression::DotMatchesEverythingOption));
  return it.value();
}

// ---- painting -------------------------------------------------------------

class Canvas {
 public:
  // Keeps a reference to the text, not a copy, so the caller's string must outlive the canvas and
  // stay unchanged. Every character starts as plain.
  explicit Canvas(const QString& text)
      : text_(text), colors_(size_t(text.size()), SyntaxColor::plain) {}

  // The one way any pass paints: a match whose first character is already
  // a string or a comment is left alone; otherwise its range is repainted.
  void applyRule(const Pass& pass) {
    const QRegularExpression& regex = compiled(pass.pattern);
    // A pattern that does not compile paints nothing, and the other passes still run.
    if (!regex.isValid()) return;
    auto it = regex.globalMatch(text_);
    while (it.hasNext()) {
      const QRegularExpressionMatch m = it.next();
      // Falls back to the whole match when the requested group did not take part.
      // lastCapturedIndex() is the highest group that captured something, and it is 0 for a match
      // without groups.
      const int g = m.lastCapturedIndex() >= pass.group ? pass.group : 0;
      const qsizetype start = m.capturedStart(g);
      const qsizetype length = m.capturedLength(g);
      // An absent group reports a start of -1 and a pattern may match nothing; both must be
      // dropped before the start is used as an index.
      if (start < 0 || length <= 0) continue;
      const SyntaxColor first = colors_[size_t(start)];
      if (first == SyntaxColor::comment || first == SyntaxColor::string) continue;
      std::fill_n(colors_.begin() + start, length, pass.color);
    }
  }

  // Merges equal neighbours into the longest possible runs. The result is sorted, has no gaps and
  // covers the whole text, plain stretches included; colorAt() and formats() rely on that order
  // for their binary search. With the generic rules "x = 1" gives a plain run at 0 of length 4 and
  // a number run at 4 of length 1. Empty text gives an empty list.
  QList<HighlightRun> runs() const {
    QList<HighlightRun> out;
    const int n = int(colors_.size());
    int i = 0;
    while (i < n) {
      int j = i + 1;
      while (j < n && colors_[size_t(j)] == colors_[size_t(i)]) ++j;
      out.append({i, j - i, colors_[size_t(i)]});
      i = j;
    }
    return out;
  }

 private:
  const QString& text_;
  // One entry per UTF-16 unit, so an index here is the same as a position in the QString.
  std::vector<SyntaxColor> colors_;
};

Pass rule(const char* pattern, SyntaxColor color, int group = 0) {
  return {QString::fromLatin1(pattern), color, group};
}
// The word lists are fixed, so each one's pattern is built once per thread
// rather than for every text coloured.
Pass keywords(const QStringList& words, SyntaxColor color) {
  // The key is the address of the list, which saves hashing its words on each call. A temporary
  // list must not be passed in: another one could later occupy the same address and receive the
  // wrong pattern.
  thread_local QHash<const QStringList*, QString> patterns;
  auto it = patterns.constFind(&words);
  if (it == patterns.cend()) it = patterns.insert(&words, keywordPattern(words));
  return {it.value(), color, 0};
}
Pass numbers() { return rule(kNumbers, SyntaxColor::number); }

// The order settles overlaps. In "def len(self)" the name is first painted as a builtin and then
// repainted as a function, while the look-behind leaves "def" in the keyword colour.
QList<Pass> highlightPython() {
  return {keywords(pythonKeywords(), SyntaxColor::keyword),
          keywords(pythonBuiltins(), SyntaxColor::builtin),
          rule(kCapitalised, SyntaxColor::type),
          rule(R"((?<=def\s)([a-zA-Z_]\w*))", SyntaxColor::function),
          rule(R"((@[a-zA-Z_]\w*))", SyntaxColor::decorator),
          numbers()};
}

// The decorator pass follows the capitalised one so that "@State" ends in a single colour: "State"
// is first painted as a type, then the whole word with its sign is repainted.
QList<Pass> highlightSwift() {
  return {keywords(swiftKeywords(), SyntaxColor::keyword),
          keywords(swiftTypes(), SyntaxColor::type),
          rule(kCapitalised, SyntaxColor::type),
          rule(kCalls, SyntaxColor::function),
          rule(kMembers, SyntaxColor::property),
          rule(R"((@\w+))", SyntaxColor::decorator),
          numbers()};
}

QList<Pass> highlightJavaScript() {
  return {keywords(javaScriptKeywords(), SyntaxColor::keyword), rule(kCapitalised, SyntaxColor::type),
          rule(kCalls, SyntaxColor::function), rule(kMembers, SyntaxColor::property), numbers()};
}

// Variables match with or without braces, so $HOME and ${HOME} are painted whole. Inside quotes
// they keep the string colour, because the match then starts in a string.
QList<Pass> highlightShell() {
  return {keywords(shellKeywords(), SyntaxColor::keyword),
          rule(R"((\$\{?[A-Za-z_]\w*\}?))", SyntaxColor::property),
          keywords(shellCommands(), SyntaxColor::builtin), numbers()};
}

// JSON keys stay in the string colour: a key is a string.
QList<Pass> highlightJSON() { return {keywords(jsonLiterals(), SyntaxColor::keyword), numbers()}; }

// In <a href="x"> the first pass paints "<a" and the second paints "href". Group 1 drops the
// leading space and the look-ahead drops the equals sign; the quoted value already has its string
// colour.
QList<Pass> highlightHTML() {
  return {rule(R"((</?[a-zA-Z][a-zA-Z0-9-]*))", SyntaxColor::keyword),
          rule(R"(\s([a-zA-Z-]+)(?==))", SyntaxColor::property, 1)};
}

// For "color: red;" the second pass paints "color" and the third paints "red", up to the
// semicolon, line end or opening brace. Values take the string colour, which applyRule() shields
// from later passes, so a pass added after this one would skip text that starts inside a value.
QList<Pass> highlightCSS() {
  return {rule(R"(([.#]?[a-zA-Z][a-zA-Z0-9_-]*)(?=\s*\{))", SyntaxColor::type),
          rule(R"(([a-z-]+)\s*:)", SyntaxColor::property, 1),
          rule(R"(:\s*([^;\n{]+))", SyntaxColor::string, 1)};
}

// The last type pattern covers an annotation as one piece: in "x: Vec<String>" the colon, the
// space and the angle brackets take the type colour as well.
QList<Pass> highlightRust() {
  return {keywords(rustKeywords(), SyntaxColor::keyword), rule(kCapitalised, SyntaxColor::type),
          rule(kCalls, SyntaxColor::function),
          rule(R"((:\s*(?:&mut |&)?[A-Z][a-zA-Z0-9_<>]*))", SyntaxColor::type), numbers()};
}

// The words must be one of the static lists, as they are handed on to keywords().
QList<Pass> highlightCLike(const QStringList& words) {
  return {keywords(words, SyntaxColor::keyword), rule(kCapitalised, SyntaxColor::type),
          rule(kCalls, SyntaxColor::function), numbers()};
}

QList<Pass> highlightGeneric() {
  return {rule(kCapitalised, SyntaxColor::type), rule(kCalls, SyntaxColor::function), numbers()};
}

// Names are compared exactly and in lower case; an unlisted one gets the slash forms. "css"
// accepts block comments alone, so the slashes in an unquoted web address do not start a comment
// there, while "scss" falls through to the default and has both forms.
const char* commentPattern(const QString& lang) {
  static const QStringList hash = {"python", "ruby", "shell", "bash", "zsh", "sh", "yaml", "yml"};
  if (hash.contains(lang)) return kHashComment;
  if (lang == QLatin1String("html") || lang == QLatin1String("xml")) return kMarkupComment;
  if (lang == QLatin1String("css")) return kBlockComment;
  return kDefaultComment;
}

// Expects a lower-case name and compares it exactly. Any other name, the empty one included, gets
// the generic passes, so text in an unlisted language still shows types, calls and numbers.
QList<Pass> languageRules(const QString& lang) {
  static const QStringList js = {"javascript", "js", "typescript", "ts", "jsx", "tsx"};
  static const QStringList shell = {"bash", "sh", "zsh", "shell"};
  if (lang == QLatin1String("python")) return highlightPython();
  if (lang == QLatin1String("swift")) return highlightSwift();
  if (js.contains(lang)) return highlightJavaScript();
  if (shell.contains(lang)) return highlightShell();
  if (lang == QLatin1String("json")) return highlightJSON();
  if (lang == QLatin1String("html") || lang == QLatin1String("xml")) return highlightHTML();
  if (lang == QLatin1String("css") || lang == QLatin1String("scss")) return highlightCSS();
  if (lang == QLatin1String("rust")) return highlightRust();
  if (lang == QLatin1String("go")) return highlightCLike(goKeywords());
  if (lang == QLatin1String("java") || lang == QLatin1String("kotlin"))
    return highlightCLike(javaKotlinKeywords());
  return highlightGeneric();
}

// Strings, then comments, then the language's own passes, in order.
QList<Pass> passesFor(const QString& lowerLanguage) {
  QList<Pass> passes = {rule(kStringPattern, SyntaxColor::string),
                        rule(commentPattern(lowerLanguage), SyntaxColor::comment)};
  passes += languageRules(lowerLanguage);
  return passes;
}

// ---- cache ----------------------------------------------------------------

struct CacheKey {
  // Holds the lowered name, so that "Python" and "python" share one entry.
  QString language;
  QString code;
  bool operator==(const CacheKey&) const = default;
};

// Long codes are hashed by their length and an even sample of their
// characters, so that a hit costs far less than colouring; equal keys are
// still compared whole.
size_t qHash(const CacheKey& key, size_t seed = 0) {
  const QString& code = key.code;
  constexpr qsizetype kWhole = 4096;
  size_t h = ::qHash(key.language, seed) ^ (size_t(code.size()) * 0x9E3779B97F4A7C15ull);
  if (code.size() <= kWhole) return h ^ ::qHash(code, seed);
  h ^= ::qHash(QStringView(code).first(1024), seed);
  h ^= ::qHash(QStringView(code).last(1024), seed) * 31;
  // At least 4 here, because shorter texts have already returned, so the loop below always
  // advances. A text of 10000 characters gives a step of 9 and 1112 samples. A change that falls
  // between samples and outside both ends gives the same hash, and operator== then tells the keys
  // apart.
  const qsizetype step = code.size() / 1024;
  size_t s = seed;
  for (qsizetype i = 0; i < code.size(); i += step) s = s * 1099511628211ull + code.at(i).unicode();
  return h ^ s;
}

struct CachedResult {
  HighlightedCode value;
};

// Counted in bytes, the unit of the cost that highlight() passes to insert().
constexpr qsizetype kDefaultCacheLimit = 48 * 1024 * 1024;

// The mutex must be held for lookups as well, because QCache::object() updates the order of recent
// use. It also guards the lifetime of the entries: a pointer from object() can dangle as soon as
// another thread inserts.
struct ResultCache {
  QMutex mutex;
  QCache<CacheKey, CachedResult> entries{kDefaultCacheLimit};
};

ResultCache& resultCache() {
  static ResultCache cache;
  return cache;
}

// An estimate in bytes: "go" with 1000 characters of code costs 1002 * 2 + 64 = 2068. The code is
// counted here for the key and again in memoryCost() for the value.
qsizetype keyCost(const CacheKey& key) {
  return (key.language.size() + key.code.size()) * qsizetype(sizeof(QChar)) + 64;
}

}  // namespace

// Finds the first run that starts after the position and steps back one, which is the run that may
// contain it. With runs at 0 of length 4 and at 4 of length 1, position 4 lands in the second.
// Positions before the first run or past the last give plain.
SyntaxColor HighlightedCode::colorAt(int position) const {
  auto it = std::upper_bound(runs.cbegin(), runs.cend(), position,
                             [](int p, const HighlightRun& r) { return p < r.start; });
  if (it == runs.cbegin()) return SyntaxColor::plain;
  --it;
  return position < it->start + it->length ? it->color : SyntaxColor::plain;
}

// Looks at the first occurrence from the given position and answers only if its characters share
// one colour. In "x = 1" the piece "= 1" mixes plain and number, so the result is empty, as it is
// for a missing or empty piece.
std::optional<SyntaxColor> HighlightedCode::colorOf(const QString& piece, int from) const {
  const qsizetype at = text.indexOf(piece, from);
  if (at < 0 || piece.isEmpty()) return std::nullopt;
  const SyntaxColor first = colorAt(int(at));
  for (qsizetype i = at; i < at + piece.size(); ++i)
    if (colorAt(int(i)) != first) return std::nullopt;
  return first;
}

// Cuts the runs to a window and numbers them from its start, so a layout holding just that part of
// the text can use them. A negative length means up to the end of the text. With runs at 0 of
// length 4 and at 4 of length 1, offset 2 and length 3 give ranges at 0 of length 2 and at 2 of
// length 1. Plain runs get a range too, as it also carries the font.
QList<QTextLayout::FormatRange> HighlightedCode::formats(int offset, int length) const {
  QList<QTextLayout::FormatRange> out;
  const int end = length < 0 ? int(text.size()) : offset + length;
  auto it = std::upper_bound(runs.cbegin(), runs.cend(), offset,
                             [](int p, const HighlightRun& r) { return p < r.start; });
  // The run holding the offset usually starts before it, so the search result is one too far.
  if (it != runs.cbegin()) --it;
  const QFont font = monospacedFont(12);
  for (; it != runs.cend() && it->start < end; ++it) {
    const int s = std::max(it->start, offset);
    const int e = std::min(it->start + it->length, end);
    // Drops a run that ends before the window, which happens when the offset lies past the last
    // run.
    if (e <= s) continue;
    QTextLayout::FormatRange range;
    range.start = s - offset;
    range.length = e - s;
    range.format.setForeground(syntaxColor(it->color));
    range.format.setFont(font);
    out.append(range);
  }
  return out;
}

qsizetype HighlightedCode::memoryCost() const {
  return qsizetype(sizeof(HighlightedCode)) + text.size() * qsizetype(sizeof(QChar)) +
         runs.size() * qsizetype(sizeof(HighlightRun));
}

// Does the full work on each call without touching the result cache; highlight() is the cached way
// in. The language must already be in lower case.
HighlightedCode SyntaxHighlighter::colorize(const QString& code, const QString& lowerLanguage) {
  Canvas canvas(code);
  for (const Pass& pass : passesFor(lowerLanguage)) canvas.applyRule(pass);
  return HighlightedCode{code, canvas.runs()};
}

// Lists the patterns in painting order without compiling them; the first two are the string and
// comment patterns.
QStringList SyntaxHighlighter::passPatterns(const QString& lowerLanguage) {
  QStringList out;
  for (const Pass& pass : passesFor(lowerLanguage)) out << pass.pattern;
  return out;
}

namespace {

// The fence tags of each language and the extensions of its files.
struct LanguageFiles {
  QStringList tags;
  QStringList extensions;
};

// Used for the extension lookup alone. languageRules() and commentPattern() compare names
// themselves, so a tag added here does not change any colouring.
const QList<LanguageFiles>& languageFiles() {
  static const QList<LanguageFiles> table = {
      {{"swift"}, {"swift"}},
      {{"python", "py", "python3"}, {"py", "pyw", "pyi"}},
      {{"javascript", "js", "jsx", "node", "mjs", "cjs"}, {"js", "jsx", "mjs", "cjs"}},
      {{"typescript", "ts", "tsx"}, {"ts", "tsx", "mts", "cts"}},
      {{"kotlin", "kt", "kts"}, {"kt", "kts"}},
      {{"java"}, {"java"}},
      {{"go", "golang"}, {"go"}},
      {{"rust", "rs"}, {"rs"}},
      {{"c", "h"}, {"c", "h"}},
      {{"cpp", "c++", "cxx", "cc", "hpp"}, {"cpp", "cc", "cxx", "c++", "hpp", "hh", "hxx", "h"}},
      {{"objective-c", "objc", "objectivec"}, {"m", "h"}},
      {{"objective-c++", "objcpp"}, {"mm", "h"}},
      {{"ruby", "rb"}, {"rb"}},
      {{"php"}, {"php"}},
      {{"bash", "sh", "zsh", "shell"}, {"sh", "bash", "zsh"}},
      {{"yaml", "yml"}, {"yaml", "yml"}},
      {{"json", "jsonc", "json5"}, {"json", "jsonc", "json5"}},
      {{"toml"}, {"toml"}},
      {{"markdown", "md"}, {"md", "markdown"}},
      {{"html", "htm", "xhtml"}, {"html", "htm", "xhtml"}},
      {{"xml"}, {"xml"}},
      {{"css"}, {"css"}},
      {{"scss"}, {"scss"}},
      {{"sql", "mysql", "postgresql", "sqlite"}, {"sql"}},
  };
  return table;
}

}  // namespace

// The first row holding the tag wins, so a tag should stand in one row. Extensions may repeat: "h"
// appears under C, C++ and both Objective-C rows. An unknown tag gives an empty list.
QStringList SyntaxHighlighter::fileExtensions(const QString& lowerLanguage) {
  for (const LanguageFiles& language : languageFiles())
    if (language.tags.contains(lowerLanguage)) return language.extensions;
  return {};
}

HighlightedCode SyntaxHighlighter::highlight(const QString& code, const QString& language) {
  CacheKey key{language.toLower(), code};
  ResultCache& cache = resultCache();
  {
    QMutexLocker lock(&cache.mutex);
    // The value is copied out before the lock is released, so a later eviction cannot affect the
    // caller.
    if (const CachedResult* hit = cache.entries.object(key)) return hit->value;
  }
  // Runs unlocked, so that a long text does not block other threads. Two threads missing on the
  // same key may both colour it; the second insertion then replaces the first with an equal
  // result.
  HighlightedCode value = colorize(code, key.language);
  // Must be computed before the key is moved into the cache below.
  const qsizetype cost = value.memoryCost() + keyCost(key);
  QMutexLocker lock(&cache.mutex);
  // The cache takes ownership of the new object and drops the least recently used entries to make
  // room. If the cost alone exceeds the limit, QCache deletes the object at once; the caller still
  // gets its own copy.
  cache.entries.insert(std::move(key), new CachedResult{value}, cost);
  return value;
}

// This and the functions below each take the mutex themselves, and QMutex is not recursive, so
// none may be called while it is held.
qsizetype SyntaxHighlighter::cacheLimit() {
  QMutexLocker lock(&resultCache().mutex);
  return resultCache().entries.maxCost();
}

// Lowering the limit evicts entries at once until the rest fit. With 0 nothing is kept, since each
// entry costs more than that, and highlight() then colours afresh on each call.
void SyntaxHighlighter::setCacheLimit(qsizetype bytes) {
  QMutexLocker lock(&resultCache().mutex);
  resultCache().entries.setMaxCost(bytes);
}

// The sum of the estimates given at insertion, not measured memory.
qsizetype SyntaxHighlighter::cacheCost() {
  QMutexLocker lock(&resultCache().mutex);
  return resultCache().entries.totalCost();
}

int SyntaxHighlighter::cacheCount() {
  QMutexLocker lock(&resultCache().mutex);
  return int(resultCache().entries.count());
}

// Leaves the limit and the per-thread pattern tables as they are. Results returned earlier stay
// valid because they are copies.
void SyntaxHighlighter::clearCache() {
  QMutexLocker lock(&resultCache().mutex);
  resultCache().entries.clear();
}

}  // namespace korvantis
