/*
 * Draws a welcome screen with a ringed icon, a greeting and two numbered feature cards, and a
 * start screen with three sample prompt buttons. Both constructors build the widgets first and end
 * in setLanguage, which writes bilingual table texts into them by index, so creation order and
 * table order have to agree. Both views fit their FoldingRow to the current width after a resize
 * and after a change of language, since new texts can change the least widths. When the row flips,
 * updateGeometry has the surrounding layout ask for the size hints again.
 */
#include "output_welcome_view.h"

#include "ui/window/symbol_icon.h"
#include "ui/window/window_widgets.h"
#include "view_palette.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <algorithm>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvantis {

namespace {

// Concentric circles under a symbol.
class PulseIcon : public QWidget {
 public:
  // The size is fixed at the outer diameter, so a layout cannot stretch the icon. Both circle
  // sizes are diameters that paintEvent halves: 110 and 74 give radii of 55 and 37.
  PulseIcon(int outer, int inner, QString symbol, int symbolSize, QWidget* parent)
      : QWidget(parent), outer_(outer), inner_(inner), symbol_(std::move(symbol)), symbolSize_(symbolSize) {
    setFixedSize(outer, outer);
  }
  // Keeps the strengths for the next paintEvent and schedules it; without update() the old ones
  // could stay on screen.
  void setAlphas(double outer, double inner, double symbol) {
    a_ = outer, b_ = inner, c_ = symbol;
    update();
  }

 protected:
  // Paints back to front. The smaller circle lies over the larger one and their tints add up, so
  // the middle looks stronger than the ring around it.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    p.setPen(Qt::NoPen);
    p.setBrush(theme::withAlpha(theme::accent(), a_));
    p.drawEllipse(centre, outer_ / 2.0, outer_ / 2.0);
    p.setBrush(theme::withAlpha(theme::accent(), b_));
    p.drawEllipse(centre, inner_ / 2.0, inner_ / 2.0);
    // Opacity applies to what is painted from here on: it fades the symbol and leaves the circles
    // to their own alphas.
    p.setOpacity(c_);
    // A square around the centre: in an icon 110 wide with a symbol of 30, the box starts at 55 -
    // 15 = 40.
    const QRect box(int(centre.x()) - symbolSize_ / 2, int(centre.y()) - symbolSize_ / 2, symbolSize_, symbolSize_);
    symbolIcon(symbol_).paint(&p, box);
  }

 private:
  int outer_, inner_;
  QString symbol_;
  int symbolSize_;
  double a_ = 0.05, b_ = 0.08, c_ = 0.7;
};

// A numbered feature card of the welcome screen.
class FeatureCard : public QWidget {
 public:
  // Creates the text labels empty and appends them to the caller's list as title, description,
  // then rows 1 to 3. The view fills that list by position, so a label added or moved here needs
  // the same change in kWelcomeTexts. The list only borrows the pointers: the labels are children
  // of the card and go with it.
  FeatureCard(QColor colour, const QString& symbol, QList<QLabel*>& labels, QWidget* parent)
      : QWidget(parent), colour_(std::move(colour)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    auto* circle = new OneLineLabel(this);
    circle->setFixedSize(38, 38);
    circle->setAlignment(Qt::AlignCenter);
    circle->setPixmap(symbolIconPixmap(symbol, 16));
    // Uses colour_ because the parameter has been moved from. The radius of 19 is half of the
    // fixed 38, which turns the square label into a disc.
    circle->setStyleSheet(QStringLiteral("background: %1; border-radius: 19px;")
                              .arg(theme::css(theme::withAlpha(colour_, 0.15))));
    top->addWidget(circle);
    auto* title = new OneLineLabel(this);
    title->setFont(theme::font(theme::TextStyle::body, QFont::DemiBold));
    title->setStyleSheet(QStringLiteral("color: white;"));
    top->addWidget(title, 1);
    column->addLayout(top);
    auto* description = new WrappedLabel(this);
    description->setFont(theme::font(theme::TextStyle::callout));
    description->setStyleSheet(colourStyle(theme::muted()));
    column->addWidget(description);
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(theme::css(theme::hairline())));
    column->addWidget(divider);
    labels << title << description;
    for (int i = 1; i <= 3; ++i) {
      auto* row = new QHBoxLayout;
      row->setSpacing(8);
      auto* badge = new OneLineLabel(QString::number(i), this);
      badge->setFixedSize(18, 18);
      badge->setAlignment(Qt::AlignCenter);
      badge->setFont(theme::systemFont(10, QFont::Bold, true));
      badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 9px;")
                               .arg(theme::css(colour_), theme::css(theme::withAlpha(colour_, 0.12))));
      // Aligned to the top, the number stays beside the first line when the text wraps.
      row->addWidget(badge, 0, Qt::AlignTop);
      auto* text = new WrappedLabel(this);
      text->setFont(theme::font(theme::TextStyle::footnote));
      text->setStyleSheet(colourStyle(theme::withAlpha(theme::muted(), 0.85)));
      row->addWidget(text, 1);
      column->addLayout(row);
      labels << text;
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen 1 wide is centred on its path, so half of it falls outside. Moving the path in by 0.5
    // keeps the outline from being clipped at the widget's edges.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, theme::welcomeCardTop());
    fill.setColorAt(1, theme::welcomeCardBottom());
    p.setBrush(fill);
    p.setPen(QPen(theme::withAlpha(colour_, 0.18), 1));
    p.drawRoundedRect(r, 14, 14);
  }

 private:
  QColor colour_;
};

struct Twin {
  const char* en;
  const char* ru;
};

// Title, subtitle, then each card's title, description and three rows.
const Twin kWelcomeTexts[] = {
    {"Welcome to Korvantis", "Добро пожаловать в Korvantis"},
    {"Connect an agent to get started", "Подключи агента, чтобы начать работу"},
    {"CLI Agent", "CLI агент"},
    {"Run a local agent via terminal — Claude Code, Aider, Continue, etc.",
     "Запусти локального агента через терминал — Claude Code, Aider, Continue и др."},
    {"Install an agent (e.g.: npm i -g @anthropic-ai/claude-code)",
     "Установи агента (например: npm i -g @anthropic-ai/claude-code)"},
    {"Launch it — it will appear in the sidebar automatically",
     "Запусти его — он появится в сайдбаре автоматически"},
    {"Select the agent and send your first task", "Выбери агента и отправь первую задачу"},
    {"Features", "Что умеет"},
    {"Multi-agent orchestrator for developers and creators.",
     "Мультиагентный оркестратор для разработчиков и креативщиков."},
    {"Team mode — multiple agents working together", "Командный режим — несколько агентов работают вместе"},
    {"Live Preview — instant HTML/CSS result preview", "Live Preview — мгновенный просмотр HTML/CSS результатов"},
    {"Telegram Bridge — control your Mac remotely via bot", "Telegram Bridge — управляй Mac удалённо через бота"},
};

// Entry i is both the caption of button i and the prompt that pressSample(i) sends. The symbols
// and colours in the OutputStartView constructor follow the same order.
const Twin kSamples[] = {
    {"Create a landing page", "Создай лендинг"},
    {"Analyze code", "Проанализируй код"},
    {"Write tests", "Напиши тесты"},
};

// The literals hold Cyrillic letters and dashes, hence the decoding as UTF-8 before bilingual
// picks one.
QString twin(const Twin& t, AppLanguage lang) {
  return bilingual(lang, QString::fromUtf8(t.en), QString::fromUtf8(t.ru));
}

// A line of text that wraps, centred: it takes the width it is given.
WrappedLabel* centredLines(const QFont& font, const QString& style, QWidget* parent) {
  auto* label = new WrappedLabel(parent);
  label->setFont(font);
  label->setStyleSheet(style);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  return label;
}

// The side margin of a row stood up as a column.
constexpr int kColumnMargin = 12;

}  // namespace

// ------------------------------------------------------------ folding row

FoldingRow::FoldingRow(QMargins spread, QMargins folded, int spacing)
    : QBoxLayout(LeftToRight), spread_(spread), folded_(folded) {
  // The spacing serves both directions: the gap between neighbours in the row becomes the gap
  // between stacked items.
  setSpacing(spacing);
  setContentsMargins(spread_);
}

// Adds the row margins, the gaps and the items' least widths. It reads spread_ and not the margins
// in force, so folding does not move the threshold that fitTo compares with. Two cards of at least
// 200, with margins of 32 and a spacing of 16, need 64 + 16 + 400 = 480. The max keeps an empty
// row from counting a gap of -1.
int FoldingRow::spreadWidth() const {
  int width = spread_.left() + spread_.right() + spacing() * std::max(0, count() - 1);
  for (int i = 0; i < count(); ++i) width += itemAt(i)->minimumSize().width();
  return width;
}

// Stacked items share one column, so the widest decides: cards of 200 and 180 with side margins of
// 12 need 12 + 200 + 12 = 224.
int FoldingRow::foldedWidth() const {
  int widest = 0;
  for (int i = 0; i < count(); ++i) widest = std::max(widest, itemAt(i)->minimumSize().width());
  return folded_.left() + widest + folded_.right();
}

// Folds strictly below the spread width: where 480 is needed, 479 gives a column and 480 a row.
bool FoldingRow::fitTo(int width) {
  const bool fold = width < spreadWidth();
  // While the direction already suits the width, the layout is left untouched and the caller has
  // no new geometry to report.
  if (fold == (direction() == TopToBottom)) return false;
  setDirection(fold ? TopToBottom : LeftToRight);
  setContentsMargins(fold ? folded_ : spread_);
  return true;
}

// Labels are collected as they are made: the title and subtitle take indices 0 and 1, the first
// card 2 to 6 and the second 7 to 11, matching the twelve entries of kWelcomeTexts. setLanguage
// has to come after this, as it uses both labels_ and cards_.
OutputWelcomeView::OutputWelcomeView(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 40, 0, 0);
  column->setSpacing(32);
  auto* greeting = new QVBoxLayout;
  greeting->setSpacing(12);
  icon_ = new PulseIcon(110, 74, QStringLiteral("cpu.fill"), 30, this);
  greeting->addWidget(icon_, 0, Qt::AlignHCenter);
  greeting->setContentsMargins(kColumnMargin, 0, kColumnMargin, 0);
  auto* title = centredLines(theme::systemFont(17, QFont::Bold), QStringLiteral("color: white;"), this);
  greeting->addWidget(title);
  auto* subtitle = centredLines(theme::font(theme::TextStyle::subheadline), colourStyle(theme::muted()), this);
  greeting->addWidget(subtitle);
  labels_ << title << subtitle;
  column->addLayout(greeting);
  cards_ = new FoldingRow(QMargins(32, 0, 32, 40), QMargins(kColumnMargin, 0, kColumnMargin, 40), 16);
  // Equal stretch factors share out the row's width, and the top alignment lets a card keep its
  // own height beside a taller one.
  cards_->addWidget(new FeatureCard(theme::green(), QStringLiteral("terminal.fill"), labels_, this), 1, Qt::AlignTop);
  cards_->addWidget(new FeatureCard(theme::violet(), QStringLiteral("sparkles"), labels_, this), 1, Qt::AlignTop);
  column->addLayout(cards_);
  column->addStretch(1);
  setLanguage(AppLanguage::ru);
  setPulse(false);
}

// Label i takes entry i, so the table needs at least as many entries as there are labels. The row
// is fitted again because longer words can make it too wide without any resize event.
void OutputWelcomeView::setLanguage(AppLanguage lang) {
  for (int i = 0; i < labels_.size(); ++i) labels_[i]->setText(twin(kWelcomeTexts[i], lang));
  if (cards_->fitTo(width())) updateGeometry();
}

// Down to the width of its cards stood one above the other.
QSize OutputWelcomeView::minimumSizeHint() const {
  // The width is that of the folded cards even while they stand in a row. If the row's own need
  // were reported, a surrounding layout could hold the view at that width and it would not get
  // narrow enough to fold.
  return {cards_->foldedWidth(), QWidget::minimumSizeHint().height()};
}

void OutputWelcomeView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (cards_->fitTo(width())) updateGeometry();
}

// The cast relies on the constructor having stored a PulseIcon in icon_. A pulse strengthens the
// two circles and leaves the symbol at 0.7.
void OutputWelcomeView::setPulse(bool pulse) {
  static_cast<PulseIcon*>(icon_)->setAlphas(pulse ? 0.12 : 0.05, pulse ? 0.2 : 0.08, 0.7);
}

QStringList OutputWelcomeView::texts() const {
  QStringList all;
  for (QLabel* label : labels_) all << label->text();
  return all;
}

OutputStartView::OutputStartView(std::function<void(const QString&)> onSample, QWidget* parent)
    : QWidget(parent), onSample_(std::move(onSample)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 60, 0, 0);
  column->setSpacing(24);
  icon_ = new PulseIcon(80, 52, QStringLiteral("waveform"), 22, this);
  static_cast<PulseIcon*>(icon_)->setAlphas(0.04, 0.07, 0.55);
  column->addWidget(icon_, 0, Qt::AlignHCenter);
  auto* title = new OneLineLabel(QStringLiteral("Korvantis"), this);
  title->setFont(theme::systemFont(17, QFont::Bold));
  title->setStyleSheet(colourStyle(theme::accent()));
  column->addWidget(title, 0, Qt::AlignHCenter);
  // The two texts have a layout of their own so that the side margins apply to them alone. It
  // copies the column's spacing to keep the gaps equal.
  auto* lines = new QVBoxLayout;
  lines->setContentsMargins(kColumnMargin, 0, kColumnMargin, 0);
  lines->setSpacing(column->spacing());
  tagline_ = centredLines(theme::systemFont(14, QFont::Medium), colourStyle(theme::withAlpha(theme::muted(), 0.6)), this);
  lines->addWidget(tagline_);
  // colourStyle ends its rule with a semicolon, so a further property can be appended.
  hint_ = centredLines(theme::font(theme::TextStyle::caption),
                       colourStyle(theme::withAlpha(theme::muted(), 0.35)) + QStringLiteral("padding-top: 4px;"), this);
  lines->addWidget(hint_);
  column->addLayout(lines);
  auto* row = samples_row_ = new FoldingRow(QMargins(40, 0, 40, 0), QMargins(kColumnMargin, 0, kColumnMargin, 0), 10);
  const struct {
    const char* symbol;
    QColor colour;
  } buttons[] = {{"globe", theme::cyan()}, {"magnifyingglass", theme::violet()}, {"checkmark.shield", theme::green()}};
  for (int i = 0; i < 3; ++i) {
    auto* button = new QToolButton(this);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIcon(symbolIcon(QString::fromLatin1(buttons[i].symbol)));
    button->setIconSize(QSize(16, 16));
    button->setFont(theme::font(theme::TextStyle::caption));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    button->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3; "
                                         "border-radius: 10px; padding: 14px 8px; }")
                              .arg(theme::css(theme::withAlpha(theme::muted(), 0.7)),
                                   theme::css(theme::withAlpha(theme::deepest(), 0.6)),
                                   theme::css(theme::withAlpha(buttons[i].colour, 0.15))));
    // Captures the index and not the caption, so a press after a change of language sends the new
    // text.
    connect(button, &QToolButton::clicked, this, [this, i] { pressSample(i); });
    row->addWidget(button, 1);
    samples_ << button;
  }
  column->addLayout(row);
  column->addStretch(1);
  setLanguage(AppLanguage::ru);
}

// Stores the language for pressSample too, which keeps the prompt sent equal to the caption shown.
void OutputStartView::setLanguage(AppLanguage lang) {
  lang_ = lang;
  tagline_->setText(bilingual(lang, QStringLiteral("Control Agents — Control Results"),
                              QStringLiteral("Управляй агентами — Управляй результатом")));
  hint_->setText(bilingual(lang, QStringLiteral("Or try one of these:"), QStringLiteral("Или попробуй один из примеров:")));
  for (int i = 0; i < samples_.size(); ++i) samples_[i]->setText(twin(kSamples[i], lang));
  if (samples_row_->fitTo(width())) updateGeometry();
}

// Down to the width of its sample prompts stood one above the other.
QSize OutputStartView::minimumSizeHint() const {
  // Three buttons of at least 100 need 80 + 20 + 300 = 400 in a row but 12 + 100 + 12 = 124
  // stacked; reporting the latter lets the view shrink far enough to fold.
  return {samples_row_->foldedWidth(), QWidget::minimumSizeHint().height()};
}

void OutputStartView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (samples_row_->fitTo(width())) updateGeometry();
}

QStringList OutputStartView::sampleTexts() const {
  QStringList texts;
  for (QToolButton* button : samples_) texts << button->text();
  return texts;
}

// Does nothing when the callback is empty or the index is out of range, such as 3 with three
// buttons.
void OutputStartView::pressSample(int index) {
  // The text as shown, in the language of the last evaluation.
  if (onSample_ && index >= 0 && index < samples_.size()) onSample_(twin(kSamples[index], lang_));
}

// Raises the circles from the constructor's 0.04 and 0.07 to 0.1 and 0.16 once the view is shown;
// showing it again sets the same values.
void OutputStartView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  emptyPulse_ = true;
  static_cast<PulseIcon*>(icon_)->setAlphas(0.1, 0.16, 0.55);
}

}  // namespace korvantis
