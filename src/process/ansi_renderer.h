#pragma once
// Turns terminal output (text with colour and style escape sequences) into
// runs of styled text for the terminal view.
#include <QColor>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QTextCharFormat>
#include <optional>

namespace korvantis {

// One run of text with its attributes.
struct StyledRun {
  QString text;
  QTextCharFormat format;
};

// Text with runs of attributes. Consecutive runs never share a format.
struct StyledText {
  QList<StyledRun> runs;

  void append(const QString& text, const QTextCharFormat& format);
  void append(const StyledText& other);
  bool isEmpty() const { return runs.isEmpty(); }
  // Length in UTF-16 code units.
  qsizetype length() const;
  QString plainText() const;
};

// The style in force while output is rendered.
struct ANSIStyleState {
  std::optional<QColor> foreground;
  std::optional<QColor> background;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool dim = false;
  bool inverse = false;

  bool operator==(const ANSIStyleState&) const = default;
};

struct ANSIRendered {
  StyledText text;
  bool clearRequested = false;
};

inline constexpr double kTerminalFontPointSize = 12.5;
// The default text colour of terminal output.
QColor ansiDefaultTextColor();
// The monospaced font families of the terminal, in order of preference.
QStringList terminalFontFamilies();
// A plain monospaced format of the terminal with the given text colour.
QTextCharFormat terminalTextFormat(const QColor& color);

// Renders one piece of text on its own: starts from the initial style, drops
// an unfinished control sequence at the end.
ANSIRendered ansiAttributedString(const QString& text);

void handleCSISequence(const QString& parameters, QChar finalCharacter, ANSIStyleState& state,
                       bool& clearRequested);
void applySGRCodes(const QList<int>& codes, ANSIStyleState& state);
void applySGRCodes(const int* codes, qsizetype count, ANSIStyleState& state);
QColor ansi256Color(int code);
QTextCharFormat ansiAttributes(const std::optional<QColor>& foreground,
                               const std::optional<QColor>& background, bool bold, bool italic,
                               bool underline, bool dim, bool inverse);

// Renders the successive chunks of one output stream. The style, an
// unfinished escape sequence and a carriage return not yet followed by text
// (only escape sequences, or nothing, after it in its chunk) carry over to the
// next chunk, so that a sequence or a CR LF pair split between reads renders
// as if it had arrived whole.
class ANSIRenderer {
 public:
  ANSIRendered render(const QString& chunk);
  // Emits what is held back (a trailing carriage return) and drops an
  // unfinished sequence; the style is kept.
  ANSIRendered finish();
  void reset();

  const ANSIStyleState& state() const { return state_; }

 private:
  enum class Mode { Text, Escape, CSI, OSC, OSCEscape };
  void flush(StyledText& out, QString& pending);
  const QTextCharFormat& currentFormat();

  ANSIStyleState state_;
  Mode mode_ = Mode::Text;
  QString parameters_;
  bool heldCarriageReturn_ = false;
  bool formatValid_ = false;
  QTextCharFormat format_;
};

}  // namespace korvantis

Q_DECLARE_METATYPE(korvantis::StyledText)
