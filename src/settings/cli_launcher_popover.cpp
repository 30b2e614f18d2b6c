/*
 * Shows the launcher popup: a grid of catalogue agents, details for the selected one, a status
 * line and a field for a typed executable name. Clicks write to the shared ContentViewState, the
 * agent store or the pending terminal command, and change signals lead back to refresh(). That
 * gathers a Facts snapshot and rebuild() replaces the changeable widgets from it, while the header
 * and the input field are made once. The state's flag decides whether the popup is open, so
 * closing means clearing the flag and letting its signal hide the dialog.
 */
#include "cli_launcher_popover.h"

#include "agents/agent_store.h"
#include "agents/agent_view_model.h"
#include "orchestration/app_view_model.h"
#include "settings/settings_panels.h"
#include "ui/window/cli_agent_adder.h"
#include "ui/window/content_view_state.h"
#include "ui/window/popover_placement.h"
#include "ui/window/symbol_icon.h"
#include "ui/window/theme.h"
#include "ui/window/window_widgets.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <unistd.h>

namespace korvantis {

namespace {

// The lines of `text` wrapped to `width`, at most `maxLines`, the last one
// cut with "…" when more would follow.
QStringList wrappedLines(const QString& text, const QFont& font, int width, int maxLines) {
  QStringList lines;
  QTextLayout layout(text, font);
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    // On the last permitted line the whole remaining text goes to elidedText(), which adds "…"
    // only if it is wider than the line. With maxLines 2, the first line is taken as wrapped and
    // the second receives everything after it.
    if (lines.size() == maxLines - 1) {
      lines << QFontMetrics(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
      break;
    }
    // A wrapped line still includes the space it broke at, so it is trimmed.
    lines << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines;
}

// A full-width button: a symbol and a label, centred, on a rounded fill.
class FillButton : public QAbstractButton {
 public:
  FillButton(const QString& symbol, const QFont& symbolFont, const QString& text, const QFont& font,
             const QColor& foreground, const QColor& fill, const QColor& outline, int verticalPadding,
             QWidget* parent)
      : QAbstractButton(parent), symbol_(symbol), symbolFont_(symbolFont), font_(font), foreground_(foreground),
        fill_(fill), outline_(outline), padding_(verticalPadding) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override {
    const QFontMetrics fm(font_);
    // The width is the symbol, a gap of 6, the label and 8 pixels at either side. A font height of
    // 16 with a padding of 8 gives a height of 32.
    return {symbolSize() + 6 + fm.horizontalAdvance(text()) + 16, fm.height() + 2 * padding_};
  }
  // The small minimum width lets a layout squeeze the button below its label's length;
  // paintEvent() then shortens the label.
  QSize minimumSizeHint() const override { return {40, sizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Half a pixel of inset puts the centre of the 1-pixel outline in the middle of the edge
    // pixels, so it is neither blurred over two rows nor clipped.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    path.addRoundedRect(r, 8, 8);
    p.fillPath(path, underMouse() ? fill_.lighter(112) : fill_);
    if (outline_.alpha() > 0) p.strokePath(path, QPen(outline_, 1));
    const QFontMetrics fm(font_);
    const int s = symbolSize();
    // A 200-pixel button with a 14-pixel symbol leaves 200 - 14 - 6 - 16 = 164 for the label.
    // Symbol and label are then centred as one group: a 100-pixel label makes a total of 120 and
    // starts the symbol at x = 40.
    const QString label = fm.elidedText(text(), Qt::ElideRight, width() - s - 6 - 16);
    const int total = s + 6 + fm.horizontalAdvance(label);
    int x = (width() - total) / 2;
    p.drawPixmap(x, (height() - s) / 2, symbolPixmap(symbol_, foreground_, s));
    x += s + 6;
    p.setFont(font_);
    p.setPen(foreground_);
    p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
  }
  // The fill depends on underMouse(), so the button has to be repainted when the pointer enters or
  // leaves.
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }

 private:
  int symbolSize() const { return QFontMetrics(symbolFont_).height() - 2; }
  QString symbol_;
  QFont symbolFont_;
  QFont font_;
  QColor foreground_;
  QColor fill_;
  QColor outline_;
  int padding_;
};

// One catalogue entry of the grid.
class TemplateCell : public QAbstractButton {
 public:
  // The picture cache is held by reference because it belongs to the launcher: cells are replaced
  // at every rebuild, while their pictures are kept for the next ones.
  TemplateCell(const CLIAgentTemplate& entry, CLILauncherPopover::Mark mark, bool selected,
               QHash<QString, QPixmap>& pictures, QWidget* parent)
      : QAbstractButton(parent), entry_(entry), mark_(mark), selected_(selected), pictures_(pictures) {
    // The "cell-" prefix is what buttonWithText() uses to leave the grid cells out of its search.
    setObjectName(QStringLiteral("cell-") + entry.id);
    setText(entry.name);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(10);
  }
  QSize sizeHint() const override {
    // Adds up the same steps that draw() takes downwards, so the two must change together. Two
    // description lines are reserved even if the text needs one, which keeps the cells equally
    // tall.
    const int h = 10 + iconSize() + 6 + QFontMetrics(nameFont()).height() + 6 +
                  2 * QFontMetrics(descriptionFont()).lineSpacing() + 10;
    return {120, h};
  }

 protected:
  // A cell looks the same for the same entry, mark, selection and size, so
  // each look is drawn once into a picture the launcher keeps and copied from
  // then on: the launcher shown again, or rebuilt, draws its grid without
  // laying out any text.
  void paintEvent(QPaintEvent*) override {
    const qreal ratio = devicePixelRatioF();
    // The key must name everything that can change the drawing. If draw() comes to depend on
    // something new, it has to be added here, or an old picture would be copied for a changed
    // cell.
    const QString key = QStringLiteral("%1 %2 %3 %4x%5@%6")
                            .arg(entry_.id)
                            .arg(int(mark_))
                            .arg(selected_)
                            .arg(width())
                            .arg(height())
                            .arg(ratio);
    auto found = pictures_.constFind(key);
    if (found == pictures_.constEnd()) {
      // The picture is allocated in device pixels but drawn in logical ones: a 160x90 cell at
      // ratio 2 gets 320x180 pixels, and draw() still works with 160x90.
      QPixmap picture(size() * ratio);
      picture.setDevicePixelRatio(ratio);
      picture.fill(Qt::transparent);
      QPainter p(&picture);
      draw(p);
      // Painting ends before the picture is copied into the hash, so the stored copy is the
      // finished drawing.
      p.end();
      found = pictures_.insert(key, picture);
    }
    QPainter(this).drawPixmap(0, 0, *found);
  }

 private:
  void draw(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing);
    const double stroke = selected_ ? 1.5 : 1.0;
    // Inset by half the stroke so that the outline stays inside the cell: 0.75 for a selected
    // cell's 1.5, otherwise 0.5.
    const QRectF r = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    QPainterPath path;
    path.addRoundedRect(r, 10, 10);
    p.fillPath(path, selected_ ? theme::withAlpha(entry_.color, 0.12) : theme::deepest());
    p.strokePath(path, QPen(selected_ ? theme::withAlpha(entry_.color, 0.5) : theme::hairline(), stroke));
    const int inner = width() - 20;
    int y = 10;
    const int s = iconSize();
    p.drawPixmap(10, y, symbolPixmap(entry_.icon, entry_.color, s));
    // An added agent gets a check mark and an installed one a 6-pixel dot, both ending 10 pixels
    // from the right edge and centred on the icon's height. An agent that was not found gets
    // neither.
    if (mark_ == CLILauncherPopover::Mark::added) {
      const int m = QFontMetrics(theme::font(theme::TextStyle::caption)).height() - 2;
      p.drawPixmap(width() - 10 - m, y + (s - m) / 2, symbolPixmap(QStringLiteral("checkmark.circle.fill"), theme::green(), m));
    } else if (mark_ == CLILauncherPopover::Mark::installed) {
      p.setPen(Qt::NoPen);
      p.setBrush(theme::green());
      p.drawEllipse(QRectF(width() - 10 - 6, y + (s - 6) / 2.0, 6, 6));
    }
    y += s + 6;
    const QFontMetrics nameMetrics(nameFont());
    p.setFont(nameFont());
    p.setPen(Qt::white);
    p.drawText(QRect(10, y, inner, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               nameMetrics.elidedText(entry_.name, Qt::ElideRight, inner));
    y += nameMetrics.height() + 6;
    const QFontMetrics descriptionMetrics(descriptionFont());
    p.setFont(descriptionFont());
    p.setPen(theme::muted());
    for (const QString& line : wrappedLines(entry_.description, descriptionFont(), inner, 2)) {
      p.drawText(QRect(10, y, inner, descriptionMetrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
      y += descriptionMetrics.lineSpacing();
    }
  }

  static QFont nameFont() { return theme::font(theme::TextStyle::callout, QFont::DemiBold); }
  static QFont descriptionFont() { return theme::font(theme::TextStyle::caption); }
  static int iconSize() { return QFontMetrics(theme::font(theme::TextStyle::subheadline)).height() + 1; }
  CLIAgentTemplate entry_;
  CLILauncherPopover::Mark mark_;
  bool selected_;
  QHash<QString, QPixmap>& pictures_;
};

RoundedFrame* roundedBox(const QColor& fill, const QColor& outline, double radius, QWidget* parent) {
  auto* frame = new RoundedFrame(parent);
  frame->setFill(fill);
  frame->setOutline(outline);
  frame->setRadius(radius);
  return frame;
}

// The line is a 1-pixel widget filled with its palette's window colour, so without
// autoFillBackground it would not show.
QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFixedHeight(1);
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, theme::hairline());
  line->setPalette(palette);
  return line;
}

}  // namespace

// Creates the lasting parts and the connections; the grid, detail and status line first appear in
// showEvent(). An empty lookup is replaced by the default one, so lookup_ can be called without a
// check.
CLILauncherPopover::CLILauncherPopover(AppViewModel& viewModel, ContentViewState& state, Clock& clock,
                                       ExecutableLookup lookup, QWidget* anchor, QWidget* parent)
    : QDialog(parent, Qt::Popup | Qt::FramelessWindowHint), viewModel_(viewModel), state_(&state), clock_(clock),
      lookup_(lookup ? std::move(lookup) : defaultExecutableLookup()), anchor_(anchor) {
  setObjectName(QStringLiteral("CLILauncherPopover"));
  // Without this the click that dismisses the popup would be replayed to the widget below it, and
  // a click on the button that opens the launcher could open it again at once.
  setAttribute(Qt::WA_NoMouseReplay);
  setFixedSize(kWidth, kHeight);  // fitted to the content when shown
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, theme::bar());
  setPalette(palette);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = scroll_ = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  settings_ui::styleThinScrollBar(scroll->verticalScrollBar());
  scroll->viewport()->setAutoFillBackground(false);
  outer->addWidget(scroll);
  auto* content = new QWidget(scroll);
  scroll->setWidget(content);
  content->setAutoFillBackground(false);  // setWidget turns it on
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(14);

  // Header.
  auto* header = new QHBoxLayout;
  header->setSpacing(6);
  const int titleSymbol = QFontMetrics(theme::font(theme::TextStyle::callout, QFont::DemiBold)).height() - 2;
  header->addWidget(symbolLabel(QStringLiteral("terminal.fill"), theme::green(), titleSymbol, content));
  title_ = plainLabel(QString(), theme::font(theme::TextStyle::subheadline, QFont::DemiBold), Qt::white, content);
  header->addWidget(title_);
  header->addStretch(1);
  auto* close = new SymbolButton(QStringLiteral("xmark"), QSize(16, 16), 8, content);
  close->setObjectName(QStringLiteral("closeButton"));
  close->setSymbolSize(8);
  close->setColors(theme::withAlpha(Qt::white, 0.4), theme::withAlpha(Qt::white, 0.07), Qt::transparent);
  connect(close, &QAbstractButton::clicked, this, &CLILauncherPopover::closeLauncher);
  header->addWidget(close);
  column->addLayout(header);

  // Grid, detail and status line: rebuilt whenever what they show may change.
  dynamicLayout_ = new QVBoxLayout;
  dynamicLayout_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(dynamicLayout_);
  column->addWidget(divider(content));

  // The custom agent.
  auto* custom = new QVBoxLayout;
  custom->setSpacing(6);
  customLabel_ = plainLabel(QString(), theme::font(theme::TextStyle::footnote), theme::muted(), content);
  custom->addWidget(customLabel_);
  RoundedFrame* row = roundedBox(theme::panel(), theme::hairline(), 8, content);
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(10, 7, 10, 7);
  rowLayout->setSpacing(6);
  rowLayout->addWidget(plainLabel(QStringLiteral(">"), theme::systemFont(12, QFont::Bold, true), theme::green(), row));
  input_ = new QLineEdit(row);
  input_->setObjectName(QStringLiteral("customAgentField"));
  input_->setFrame(false);
  input_->setFont(theme::systemFont(12, QFont::Normal, true));
  input_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: white; }"));
  connect(input_, &QLineEdit::returnPressed, this, &CLILauncherPopover::addCustomAgent);
  rowLayout->addWidget(input_, 1);
  plus_ = new SymbolButton(QStringLiteral("plus.circle.fill"), QSize(20, 20), 10, row);
  plus_->setObjectName(QStringLiteral("customAgentAdd"));
  plus_->setSymbolSize(16);
  // The button follows the raw text, so spaces alone enable it; addCustomAgent() trims them and
  // then does nothing.
  const auto paintPlus = [this] {
    plus_->setEnabled(!input_->text().isEmpty());
    plus_->setColors(input_->text().isEmpty() ? theme::muted() : theme::green(), Qt::transparent, Qt::transparent);
  };
  connect(input_, &QLineEdit::textChanged, this, paintPlus);
  // No textChanged has been sent for the empty field yet, so the starting look is set by hand.
  paintPlus();
  connect(plus_, &QAbstractButton::clicked, this, &CLILauncherPopover::addCustomAgent);
  rowLayout->addWidget(plus_);
  custom->addWidget(row);
  column->addLayout(custom);
  column->addStretch(1);

  connect(state_, &ContentViewState::cliSelectedAgentChanged, this, &CLILauncherPopover::refresh);
  connect(state_, &ContentViewState::cliLaunchStatusChanged, this, &CLILauncherPopover::refresh);
  // This is where a cleared flag actually hides the popup, whoever cleared it. done() hides the
  // dialog without deleting it, so it can be shown again.
  connect(state_, &ContentViewState::showCliLauncherChanged, this, [this] {
    if (state_ && !state_->showCliLauncher() && isVisible()) done(QDialog::Rejected);
  });
  // The lasting widgets get new texts even while the popup is hidden; refresh() then skips the
  // rest, and the language kept in Facts makes the next opening rebuild it.
  connect(&viewModel_, &AppViewModel::appLanguageChanged, this, [this] {
    retranslate();
    refresh();
  });
  connect(&viewModel_.agentVM(), &AgentViewModel::localAgentsChanged, this, &CLILauncherPopover::refresh);
  // The labels were created with empty texts and get their first ones here.
  retranslate();
}

AppLanguage CLILauncherPopover::language() const { return viewModel_.appLanguage(); }

// Covers just the widgets that live as long as the popup; texts in the changeable part are written
// in the current language when it is rebuilt.
void CLILauncherPopover::retranslate() {
  const AppLanguage lang = language();
  title_->setText(bilingual(lang, "Add CLI agent", "Добавить CLI агента"));
  customLabel_->setText(bilingual(lang, "Custom agent:", "Свой агент:"));
  input_->setPlaceholderText(bilingual(lang, "binary name…", "имя бинарника…"));
  QPalette palette = input_->palette();
  palette.setColor(QPalette::PlaceholderText, theme::muted());
  input_->setPalette(palette);
}

void CLILauncherPopover::showEvent(QShowEvent* event) {
  // The window keeps one launcher and shows it again at every opening: it
  // opens at the top with an empty field, everything is looked up afresh,
  // and the parts are rebuilt only when something changed since they were
  // built.
  input_->clear();
  scroll_->verticalScrollBar()->setValue(0);
  if (state_) {
    Facts facts = currentFacts();
    // shown_ is empty until the first build, so the first opening builds the grid in any case.
    if (!shown_ || !(facts == *shown_)) rebuild(std::move(facts));
  }
  // Done even if nothing was rebuilt, since the room around the anchor may have changed since the
  // last opening, and before placing, so that the position is found for the final size.
  fitToContent();
  if (anchor_) placePopover(this, anchor_, PopoverSide::trailing);
  QDialog::showEvent(event);
}

// As tall as the content, so that nothing is cut at the bottom edge, but at
// least kHeight and at most the window's height (beyond that it scrolls).
void CLILauncherPopover::fitToContent() {
  // The lower limit is applied last, so kHeight wins even if the window offers less room. Without
  // an anchor, room equals the content height and there is no upper limit.
  const int content = scroll_->widget()->sizeHint().height();
  const int room = anchor_ ? popoverArea(anchor_).height() : content;
  setFixedHeight(std::max(kHeight, std::min(content, room)));
}

// Reads state_ without checking it, so callers must do that first, as showEvent() and refresh()
// do.
CLILauncherPopover::Facts CLILauncherPopover::currentFacts() const {
  Facts facts;
  const QList<LocalAgent>& agents = viewModel_.agentVM().localAgents();
  // The agent list is asked before the search path: an agent already added is marked so even if
  // its program is not found, and costs no lookup.
  for (const CLIAgentTemplate& entry : CLIAgentTemplate::all())
    facts.marks.insert(entry.id, hasAgentWithBinary(agents, entry.binary) ? Mark::added
                                 : lookup_(entry.binary)                  ? Mark::installed
                                                                          : Mark::none);
  facts.selected = state_->cliSelectedAgent();
  // The prerequisite matters just for a selected agent that is neither added nor found, so the
  // extra lookups are made in that case alone. An effective user id of 0 means root, which needs
  // no "sudo ".
  if (facts.selected && facts.marks.value(facts.selected->id) == Mark::none)
    facts.prerequisite = prerequisiteInstall(*facts.selected, language(), lookup_, ::geteuid() == 0);
  facts.status = state_->cliLaunchStatus();
  // Kept as a fact so that a language change while hidden counts as a difference at the next
  // opening.
  facts.language = language();
  return facts;
}

// Runs directly within the signal that reports a change, often while a button of the changeable
// part is still handling its click.
void CLILauncherPopover::refresh() {
  // While hidden nothing is looked up: showing does it.
  if (state_ && isVisible()) rebuild(currentFacts());
}

// Replaces the whole changeable part instead of updating it, so nothing from an earlier selection
// or status can linger.
void CLILauncherPopover::rebuild(Facts facts) {
  if (dynamic_) {
    // Out of the layout at once: the new parts alone make its size.
    dynamicLayout_->removeWidget(dynamic_);
    dynamic_->hide();
    // Deletion waits for the event loop because the click that led here may come from a button
    // inside the old part, which must survive until its handler returns.
    dynamic_->deleteLater();
  }
  dynamic_ = new QWidget(this);
  dynamicLayout_->addWidget(dynamic_);
  auto* column = new QVBoxLayout(dynamic_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);

  // This refers into facts, so it must not be used after facts is moved into shown_ near the end.
  const std::optional<CLIAgentTemplate>& selected = facts.selected;
  auto* grid = new QGridLayout;
  grid->setSpacing(8);
  // Both members have to be set before makeDetail() runs, since it reads them to choose and fill
  // its view.
  marks_ = facts.marks;
  prerequisite_ = facts.prerequisite;
  int index = 0;
  for (const CLIAgentTemplate& entry : CLIAgentTemplate::all()) {
    const Mark mark = marks_.value(entry.id, Mark::none);
    auto* cell = new TemplateCell(entry, mark, selected && selected->id == entry.id, cellPictures_, dynamic_);
    connect(cell, &QAbstractButton::clicked, this, [this, entry] { toggleTemplateSelection(entry); });
    // Fills two columns row by row: index 5 lands in row 2, column 1.
    grid->addWidget(cell, index / 2, index % 2);
    ++index;
  }
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  column->addLayout(grid);

  // Stays none without a selection; otherwise makeDetail() records the view it chose.
  detail_ = Detail::none;
  if (selected) column->addWidget(makeDetail(*selected, dynamic_));

  // The old label goes away with the old part, so the pointer is cleared first; statusText() then
  // gives an empty string if no new label is made.
  status_ = nullptr;
  const QString status = facts.status;
  if (!status.isEmpty()) {
    // The colour is taken from the message itself: a "✓" anywhere in it means green, anything else
    // red.
    status_ = plainLabel(status, theme::font(theme::TextStyle::footnote),
                         status.contains(QStringLiteral("✓")) ? theme::green() : theme::red(), dynamic_);
    status_->setObjectName(QStringLiteral("launchStatus"));
    status_->setWordWrap(true);
    column->addWidget(status_);
  }
  // Shown now (not at the next turn of the event loop), so that it counts
  // in the popover's size.
  dynamic_->show();
  // Moved last, because the selection was read from facts until now. It becomes the snapshot that
  // showEvent() compares with.
  shown_ = std::move(facts);
  if (isVisible()) fitToContent();
}

// Picks one of three views by the agent's mark: a note that it is already added, a button to add
// it, or help with installing it. The entry may refer to data that does not outlive rebuild(), so
// the button handlers capture their own copy.
QWidget* CLILauncherPopover::makeDetail(const CLIAgentTemplate& entry, QWidget* parent) {
  const AppLanguage lang = language();
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column->addWidget(divider(box));
  const QFont callout = theme::font(theme::TextStyle::callout);
  const QFont footnote = theme::font(theme::TextStyle::footnote);
  const int footnoteSymbol = QFontMetrics(footnote).height() - 2;

  if (marks_.value(entry.id) == Mark::added) {
    detail_ = Detail::added;
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(symbolLabel(QStringLiteral("checkmark.circle.fill"), theme::green(), footnoteSymbol + 2, box));
    QLabel* text = plainLabel(entry.name + bilingual(lang, " already added", " уже добавлен"), callout, theme::green(), box);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    column->addLayout(row);
    return box;
  }
  if (marks_.value(entry.id) == Mark::installed) {
    detail_ = Detail::installed;
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    auto* dot = new Dot(7, 0, box);
    dot->setColor(theme::green());
    row->addWidget(dot);
    row->addWidget(plainLabel(bilingual(lang, "Installed, ready to add", "Установлен, готов к добавлению"), footnote,
                              theme::green(), box),
                   1);
    column->addLayout(row);
    auto* add = new FillButton(QStringLiteral("plus.circle.fill"), footnote,
                               bilingual(lang, "Add ", "Добавить ") + entry.name,
                               theme::font(theme::TextStyle::callout, QFont::Medium), Qt::black, theme::green(),
                               Qt::transparent, 8, box);
    // Adds without another search, relying on the mark found at the last rebuild; the button in
    // the not-installed view searches again first.
    connect(add, &QAbstractButton::clicked, this, [this, entry] { addTemplateAgent(entry); });
    column->addWidget(add);
    return box;
  }

  detail_ = Detail::notInstalled;
  auto* stack = new QVBoxLayout;
  stack->setSpacing(8);
  // The missing tool is offered above the agent's own install command, because that command cannot
  // run without it.
  if (prerequisite_) {
    RoundedFrame* frame = roundedBox(theme::withAlpha(theme::systemOrange(), 0.08), theme::withAlpha(theme::systemOrange(), 0.3), 8, box);
    auto* inner = new QVBoxLayout(frame);
    inner->setContentsMargins(10, 10, 10, 10);
    inner->setSpacing(6);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), theme::systemOrange(), footnoteSymbol, frame));
    QLabel* title = plainLabel(prerequisite_->title, theme::font(theme::TextStyle::callout, QFont::DemiBold), theme::systemOrange(), frame);
    title->setWordWrap(true);
    titleRow->addWidget(title, 1);
    inner->addLayout(titleRow);
    auto* run = new FillButton(QStringLiteral("terminal.fill"), footnote, prerequisite_->buttonLabel,
                               theme::font(theme::TextStyle::callout, QFont::Medium), Qt::black, theme::systemOrange(),
                               Qt::transparent, 8, frame);
    run->setToolTip(prerequisite_->command);
    // Copied for the handler, as prerequisite_ is overwritten by the next rebuild.
    const QString command = prerequisite_->command;
    connect(run, &QAbstractButton::clicked, this, [this, command] { runInTerminal(command); });
    inner->addWidget(run);
    stack->addWidget(frame);
  }

  RoundedFrame* commandBox = roundedBox(theme::panel(), theme::hairline(), 8, box);
  auto* commandRow = new QHBoxLayout(commandBox);
  commandRow->setContentsMargins(8, 8, 8, 8);
  commandRow->setSpacing(6);
  QLabel* command = plainLabel(entry.installCmd, theme::systemFont(11, QFont::Normal, true), theme::cyan(), commandBox);
  command->setObjectName(QStringLiteral("installCommand"));
  command->setWordWrap(true);
  command->setTextInteractionFlags(Qt::TextSelectableByMouse);
  commandRow->addWidget(command, 1);
  auto* copy = new SymbolButton(QStringLiteral("doc.on.doc"), QSize(28, 28), 6, commandBox);
  copy->setObjectName(QStringLiteral("copyInstallCommand"));
  copy->setColors(theme::muted(), theme::deepest(), Qt::transparent);
  connect(copy, &QAbstractButton::clicked, this, [this, entry] { copyInstallCommand(entry); });
  commandRow->addWidget(copy);
  stack->addWidget(commandBox);

  auto* install = new FillButton(QStringLiteral("terminal.fill"), footnote,
                                 bilingual(lang, "Install in terminal →", "Установить в терминале →"),
                                 theme::font(theme::TextStyle::callout, QFont::DemiBold), Qt::black, entry.color,
                                 Qt::transparent, 8, box);
  // Nothing is installed from here: the command is handed over to the terminal tab.
  connect(install, &QAbstractButton::clicked, this, [this, entry] { installInTerminal(entry); });
  stack->addWidget(install);
  auto* recheck = new FillButton(QStringLiteral("arrow.clockwise"), theme::font(theme::TextStyle::caption),
                                 bilingual(lang, "Already installed — add", "Уже установлен — добавить"), footnote,
                                 theme::muted(), theme::deepest(), theme::hairline(), 6, box);
  connect(recheck, &QAbstractButton::clicked, this, [this, entry] { recheckAndAdd(entry); });
  stack->addWidget(recheck);
  column->addLayout(stack);
  return box;
}

CLILauncherPopover::Mark CLILauncherPopover::cellMark(const QString& id) const { return marks_.value(id, Mark::none); }

QString CLILauncherPopover::statusText() const { return status_ ? status_->text() : QString(); }

// Gives an invalid colour while no status is shown.
QColor CLILauncherPopover::statusColor() const {
  return status_ ? status_->palette().color(QPalette::WindowText) : QColor();
}

// Searches the current changeable part at any depth and compares the full text, not the shortened
// one on screen. Cells are skipped because their text is an agent name; nullptr means no match or
// that nothing has been built yet.
QAbstractButton* CLILauncherPopover::buttonWithText(const QString& text) const {
  if (!dynamic_) return nullptr;
  for (QAbstractButton* button : dynamic_->findChildren<QAbstractButton*>())
    if (button->text() == text && !button->objectName().startsWith(QLatin1String("cell-"))) return button;
  return nullptr;
}

// The operations. Every one writes through the window's state, and the
// delayed ones are tied to that state, not to this popup, so they still
// fire when the popup has closed meanwhile; none is ever cancelled.

void CLILauncherPopover::closeLauncher() {
  if (!state_) return;
  // The flag goes first: its signal hides the popup, and the two changes after it then cause no
  // rebuild because refresh() ignores a hidden launcher.
  state_->setShowCliLauncher(false);
  state_->setCliSelectedAgent(std::nullopt);
  state_->setCliLaunchStatus(QString());
}

void CLILauncherPopover::toggleTemplateSelection(const CLIAgentTemplate& entry) {
  if (!state_) return;
  const std::optional<CLIAgentTemplate>& selected = state_->cliSelectedAgent();
  // Decided before the setters run, because selected refers to the state's own value. A click on
  // the entry already selected therefore clears the selection.
  const bool same = selected && *selected == entry;
  state_->setCliLaunchStatus(QString());
  state_->setCliSelectedAgent(same ? std::nullopt : std::optional<CLIAgentTemplate>(entry));
}

void CLILauncherPopover::copyInstallCommand(const CLIAgentTemplate& entry) {
  if (!state_) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(entry.installCmd);
  state_->setCliLaunchStatus(launcher_text::copied(language()));
  QPointer<ContentViewState> state = state_;
  // When the time is up the status is emptied whatever it says by then.
  clock_.schedule(kCopiedMessageMs, state_, [state] {
    if (state) state->setCliLaunchStatus(QString());
  });
}

void CLILauncherPopover::installInTerminal(const CLIAgentTemplate& entry) {
  if (!state_) return;
  QPointer<ContentViewState> state = state_;
  state->setShowCliLauncher(false);
  // Clearing the flag runs the handlers of other objects, so the state is checked again before its
  // next use.
  if (!state) return;
  // The selection is kept on purpose of the next opening: it shows this agent's detail again with
  // a fresh lookup.
  state->setCliSelectedAgent(entry);
  // Set before the tab changes, so the command is already waiting when the terminal comes to the
  // front.
  viewModel_.setPendingTerminalCommand(entry.installCmd);
  state->setMainTab(ContentViewMainTab::terminal);
}

// Same order as installInTerminal(), but for a bare command such as the one for a missing tool,
// and the selection is left as it was.
void CLILauncherPopover::runInTerminal(const QString& commandLine) {
  if (!state_) return;
  QPointer<ContentViewState> state = state_;
  state->setShowCliLauncher(false);
  if (!state) return;
  viewModel_.setPendingTerminalCommand(commandLine);
  state->setMainTab(ContentViewMainTab::terminal);
}

bool CLILauncherPopover::addToStore(const LocalAgent& agent) {
  AgentStore& store = viewModel_.agentStore();
  // Nothing was saved: the list stays as it is on the disk.
  if (store.add(agent)) return true;
  // The message stays until something replaces or clears it. Callers stop on false, so it is not
  // overwritten by a success text and the popup remains open.
  if (state_) state_->setCliLaunchStatus(launcher_text::couldNotSave(language(), store.lastSaveError().value_or(QString())));
  return false;
}

// The delay leaves time to read the success message. Adding from the grid also clears the
// selection, while adding a typed name leaves it alone.
void CLILauncherPopover::scheduleClose(bool clearSelection) {
  QPointer<ContentViewState> state = state_;
  clock_.schedule(kCloseAfterAddMs, state_, [state, clearSelection] {
    if (!state) return;
    state->setShowCliLauncher(false);
    if (clearSelection) state->setCliSelectedAgent(std::nullopt);
    state->setCliLaunchStatus(QString());
  });
}

void CLILauncherPopover::addTemplateAgent(const CLIAgentTemplate& entry) {
  // The record is saved first, so "added!" is shown only after the store accepted it.
  if (!state_ || !addToStore(agentForTemplate(entry))) return;
  state_->setCliLaunchStatus(launcher_text::added(language(), entry.name));
  scheduleClose(true);
}

void CLILauncherPopover::recheckAndAdd(const CLIAgentTemplate& entry) {
  if (!state_) return;
  // Searched again rather than read from marks_, since the program may have been installed after
  // the grid was built.
  if (lookup_(entry.binary)) {
    addTemplateAgent(entry);
    return;
  }
  state_->setCliLaunchStatus(launcher_text::notInstalled(language()));
  QPointer<ContentViewState> state = state_;
  clock_.schedule(kNotInstalledMessageMs, state_, [state] {
    if (state) state->setCliLaunchStatus(QString());
  });
}

// Serves both the Return key and the plus button. The name " my-tool " is trimmed to "my-tool",
// checked against the list, searched for, saved and then reported as "✓ My-Tool added!".
void CLILauncherPopover::addCustomAgent() {
  if (!state_) return;
  const QString name = trimmedLaunchInput(input_->text());
  if (name.isEmpty()) return;
  // Checked before the search path, so an agent in the list is reported as added even if its
  // program can no longer be found.
  if (hasAgentWithBinary(viewModel_.agentVM().localAgents(), name)) {
    state_->setCliLaunchStatus(launcher_text::alreadyAdded(language()));
    return;
  }
  // Neither this message nor the one above has a timer; they stay until another action changes the
  // status.
  if (!lookup_(name)) {
    state_->setCliLaunchStatus(launcher_text::notFoundInPath(language()));
    return;
  }
  const LocalAgent agent = agentForTypedName(name);
  if (!addToStore(agent)) return;
  state_->setCliLaunchStatus(launcher_text::added(language(), agent.name));
  // Cleared only after a successful save, so a name that was refused can still be corrected in the
  // field.
  input_->clear();
  scheduleClose(false);
}

}  // namespace korvantis
