/*
 * Builds the help guide as a tree of widgets and can host it in a popup. The content comes from
 * sections as plain values in the chosen language; the constructor lays out a header and a scroll
 * area, then hands each section to makeSection, which calls makeRow for its rows. Everything is
 * built once, so another language needs a new view. A click on the close button goes out through
 * setPresented_, which the popup answers by closing itself and, with that, deleting itself and the
 * guide it owns.
 */
#include "help_guide_view.h"

#include "onboarding/view_buttons.h"
#include "ui/window/popover_placement.h"
#include "ui/window/theme.h"
#include "ui/window/window_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace korvantis {

namespace {

QColor cardBase() { return theme::panel(); }

// The fixed frame width makes the texts beside the symbols start at the same x, however wide each
// glyph is. The symbol's name is kept as a property because it can't be read back from the pixmap.
QLabel* symbolTile(const QString& symbol, const QColor& color, int size, int frameWidth, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(onboardingSymbol(symbol, color, size));
  label->setProperty("symbol", symbol);
  label->setFixedWidth(frameWidth);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

QLabel* wrapped(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
  QLabel* label = plainLabel(text, font, color, parent);
  label->setWordWrap(true);
  // This replaces the label's whole size policy, so height-for-width has to be set on the new one.
  // Expanding lets the text take the width left in its row before it wraps.
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);  // its height follows the width it is given
  label->setSizePolicy(policy);
  return label;
}

// A symbol painted with the indigo-to-violet gradient.
QPixmap gradientSymbol(const QString& symbol, int size) {
  // White serves only as a stencil: the fill below replaces the colour and keeps the symbol's
  // opacity.
  QPixmap pixmap = onboardingSymbol(symbol, Qt::white, size);
  QPainter p(&pixmap);
  // SourceIn draws the gradient only where the pixmap is already opaque, in proportion to its
  // alpha, so smooth edges stay smooth and the surroundings stay transparent. It must be set
  // before the fill, which would otherwise cover the whole square.
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  const QRectF box(0, 0, size, size);
  QLinearGradient gradient(box.topLeft(), box.bottomRight());
  gradient.setColorAt(0, theme::accent());
  gradient.setColorAt(1, theme::violet());
  p.fillRect(box, gradient);
  return pixmap;
}

// A circle (or rounded square) in a colour with a text or symbol on it.
class Badge : public QWidget {
 public:
  // A non-empty text wins over the symbol when painting, so a caller that wants the symbol drawn
  // must pass an empty text.
  Badge(const QString& text, const QString& symbol, const QColor& color, bool round, QWidget* parent)
      : QWidget(parent), text_(text), symbol_(symbol), color_(color), round_(round) {
    setFixedSize(30, 30);
    if (!symbol.isEmpty()) setProperty("symbol", symbol);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::withAlpha(color_, 0.15));
    if (round_)
      p.drawEllipse(rect());
    else
      p.drawRoundedRect(rect(), 7, 7);
    if (!text_.isEmpty()) {
      p.setFont(theme::systemFont(12, QFont::Bold));
      p.setPen(color_);
      p.drawText(rect(), Qt::AlignCenter, text_);
    } else {
      // The 14-unit symbol is centred in the 30-unit badge: (30 - 14) / 2 = 8. The source
      // rectangle is in the pixmap's own pixels, so a denser pixmap is scaled into the same box.
      const QPixmap& pm = cachedSymbol(symbol_, color_, 14);
      p.drawPixmap(QRectF(8, 8, 14, 14), pm, pm.rect());
    }
  }

 private:
  QString text_, symbol_;
  QColor color_;
  bool round_;
};

// The card of a section: a diagonal gradient of the card colour, clipped to
// a rounded rectangle with the inner half of its outline.
class SectionCard : public QWidget {
 public:
  explicit SectionCard(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    // The clip has to precede the outline: a pen of width 1 is centred on the path, so 0.5 falls
    // outside the shape and is cut away.
    p.setClipPath(shape);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, cardBase());
    // Fading to 60% opacity lets the background behind the card show through towards the bottom
    // right corner.
    gradient.setColorAt(1, theme::withAlpha(cardBase(), 0.6));
    p.fillPath(shape, gradient);
    p.setPen(QPen(theme::hairline(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
  }
};

}  // namespace

QList<HelpGuideView::Section> HelpGuideView::sections(AppLanguage lang) {
  // The literals are narrow strings, so they are decoded explicitly as UTF-8; the Russian texts
  // depend on it.
  const auto t = [lang](const char* en, const char* ru) {
    return bilingual(lang, QString::fromUtf8(en), QString::fromUtf8(ru));
  };
  Section quickStart{SectionKind::quickStart, QStringLiteral("rocket.fill"), theme::accent(), t("Quick Start", "Быстрый старт"), {}};
  // Rows are filled by position: badge, symbol, colour, title, description. Four of these are
  // strings, so reordering the fields of Row would still compile and mix them up. A title that
  // reads the same in both languages skips the translation helper.
  quickStart.rows = {
      {QStringLiteral("1"), QStringLiteral("terminal.fill"), theme::green(), t("Install an agent", "Установи агента"),
       t("Claude CLI, GPT, or Gemini CLI — any supported agent", "Claude CLI, GPT или Gemini CLI — любой из поддерживаемых")},
      {QStringLiteral("2"), QStringLiteral("cpu.fill"), theme::cyan(), t("Select agent or use Auto", "Выбери агента или Auto"),
       t("In Auto mode AI picks the best agent for your task", "В Auto режиме ИИ сам выберет лучшего агента для задачи")},
      {QStringLiteral("3"), QStringLiteral("text.cursor"), theme::violet(),
       t("Type your task and press Enter", "Напиши задачу и нажми Enter"),
       t("Or use Ctrl+↩ to send", "Или используй Ctrl+↩ для отправки")},
      {QStringLiteral("4"), QStringLiteral("eye.fill"), theme::orange(), t("See results", "Смотри результат"),
       t("Output in the Output tab, code in Artifacts", "Вывод — во вкладке Output, код — в Artifacts")},
  };
  Section modes{SectionKind::modes, QStringLiteral("slider.horizontal.3"), theme::violet(), t("Modes", "Режимы"), {}};
  // The empty badge text is what makes the row's Badge paint its symbol.
  modes.rows = {
      {QString(), QStringLiteral("sparkles"), theme::cyan(), QStringLiteral("Auto"),
       t("AI picks the best agent for each task automatically", "ИИ сам выбирает лучшего агента для каждой задачи")},
      {QString(), QStringLiteral("person.3.fill"), theme::accent(), QStringLiteral("Team / Debate"),
       t("All agents compete, a judge picks the winner", "Все агенты соревнуются, судья выбирает лучший ответ")},
      {QString(), QStringLiteral("point.3.filled.connected.trianglepath.dotted"), theme::orange(), QStringLiteral("Flow"),
       t("Visual task pipeline — like a workflow builder of connected blocks, but for AI agents",
         "Визуальный пайплайн задач — как конструктор сценариев из связанных блоков, только для ИИ-агентов")},
  };
  Section tips{SectionKind::tips, QStringLiteral("lightbulb.fill"), theme::orange(), t("Tips", "Советы"), {}};
  tips.rows = {
      {QString(), QStringLiteral("terminal"), theme::cyan(), QStringLiteral("/help"),
       t("List all slash commands", "Список всех slash-команд")},
      {QString(), QStringLiteral("keyboard"), theme::cyan(), QStringLiteral("Ctrl+K"), t("Clear chat", "Очистить чат")},
      {QString(), QStringLiteral("paperclip"), theme::cyan(), QStringLiteral("Drag & Drop"),
       t("Drag a file into the input to attach it", "Перетащи файл в поле ввода для прикрепления")},
      {QString(), QStringLiteral("globe"), theme::cyan(), QStringLiteral("Preview"),
       t("Preview tab shows live HTML rendering", "Вкладка Preview — живой HTML рендеринг")},
      {QString(), QStringLiteral("arrow.triangle.branch"), theme::cyan(), QStringLiteral("Git"),
       t("Git tab for version control right in the app", "Вкладка Git — управление версиями прямо в приложении")},
  };
  // This order is the order on screen and also that of shownSectionTitles.
  return {quickStart, modes, tips};
}

HelpGuideView::HelpGuideView(AppLanguage lang, std::function<void(bool)> setPresented, QWidget* parent)
    : QWidget(parent), lang_(lang), setPresented_(std::move(setPresented)) {
  setObjectName(QStringLiteral("HelpGuideView"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(16, 16, 16, 16);
  auto* icon = new QLabel(this);
  icon->setPixmap(gradientSymbol(QStringLiteral("questionmark.circle.fill"), 20));
  icon->setProperty("symbol", QStringLiteral("questionmark.circle.fill"));
  icon->setFixedWidth(28);
  icon->setAlignment(Qt::AlignCenter);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  titles->addWidget(plainLabel(bilingual(lang, QStringLiteral("Help"), QStringLiteral("Помощь")),
                               theme::systemFont(15, QFont::Bold), theme::primaryText(), this));
  titles->addWidget(plainLabel(bilingual(lang, QStringLiteral("Quick start & tips"), QStringLiteral("Быстрый старт и советы")),
                               theme::font(theme::TextStyle::caption), theme::muted(), this));
  // The icon and titles get a layout of their own, so that their gap of 10 doesn't depend on the
  // header's spacing. The stretch after them pushes the close button to the right edge.
  auto* lead = new QHBoxLayout;
  lead->setSpacing(10);
  lead->addWidget(icon);
  lead->addLayout(titles);
  header->addLayout(lead);
  header->addStretch(1);
  close_ = plainSymbolButton(QStringLiteral("xmark.circle.fill"), theme::muted(), 16, this);
  close_->setObjectName(QStringLiteral("closeButton"));
  // The button shows only a symbol, so this name is what a screen reader can announce.
  close_->setAccessibleName(bilingual(lang, QStringLiteral("Close"), QStringLiteral("Закрыть")));
  connect(close_, &QPushButton::clicked, this, [this] {
    // Calling an empty std::function would throw, hence the check for a host that passed none.
    if (setPresented_) setPresented_(false);
  });
  header->addWidget(close_);
  column->addLayout(header);

  auto* divider = new QWidget(this);
  divider->setFixedHeight(1);
  // A plain QWidget paints no background of its own; with this flag it fills itself with the
  // palette's Window colour, which draws the line.
  divider->setAutoFillBackground(true);
  QPalette palette = divider->palette();
  palette.setColor(QPalette::Window, theme::hairline());
  divider->setPalette(palette);
  column->addWidget(divider);

  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  // The content follows the viewport's width, so descriptions wrap anew when the host resizes the
  // guide. This matters all the more as the horizontal scroll bar is switched off.
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The colour goes on the viewport because that is the widget painted behind the content.
  QPalette deep = scroll_->viewport()->palette();
  deep.setColor(QPalette::Window, theme::deepest());
  scroll_->viewport()->setPalette(deep);
  scroll_->viewport()->setAutoFillBackground(true);
  auto* content = new QWidget(scroll_);
  content->setAutoFillBackground(false);
  auto* sectionsColumn = new QVBoxLayout(content);
  sectionsColumn->setContentsMargins(16, 16, 16, 16);
  sectionsColumn->setSpacing(20);
  for (const Section& section : sections(lang)) sectionsColumn->addWidget(makeSection(section, content));
  // Takes up spare height when the viewport is taller than the sections, which would otherwise be
  // spread apart.
  sectionsColumn->addStretch(1);
  // Set only after its layout is in place, as QScrollArea requires; the scroll area then owns the
  // content.
  scroll_->setWidget(content);
  // The stretch factor gives the body all remaining height, so the header and divider keep theirs.
  column->addWidget(scroll_, 1);
}

QWidget* HelpGuideView::makeSection(const Section& section, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  header->addWidget(symbolTile(section.symbol, section.color, 11, 18, box));
  QFont titleFont = theme::font(theme::TextStyle::callout, QFont::DemiBold);
  titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
  // Only the label is upper-cased; the mixed-case title stays readable from the storedTitle
  // property.
  QLabel* title = plainLabel(section.title.toUpper(), titleFont, theme::muted(), box);
  title->setProperty("storedTitle", section.title);
  // The list keeps bare pointers. The labels belong to the widget tree under this view, so they
  // must not be deleted or rebuilt without updating the list.
  sectionTitles_.append(title);
  header->addWidget(title);
  header->addStretch(1);
  column->addLayout(header);

  auto* card = new SectionCard(box);
  auto* rows = new QVBoxLayout(card);
  rows->setContentsMargins(12, 12, 12, 12);
  rows->setSpacing(8);
  for (const Row& row : section.rows) rows->addWidget(makeRow(section, row, card));
  column->addWidget(card);
  return box;
}

// Builds one of two shapes by the section's kind: tips get a bare symbol with the title in the
// row's colour and return early, while the other kinds get a Badge. Both put a wrapping
// description under the title.
QWidget* HelpGuideView::makeRow(const Section& section, const Row& row, QWidget* parent) {
  auto* widget = new QWidget(parent);
  auto* line = new QHBoxLayout(widget);
  line->setSpacing(12);
  const QFont footnote = theme::font(theme::TextStyle::footnote);
  if (section.kind == SectionKind::tips) {
    line->setContentsMargins(0, 2, 0, 2);
    QLabel* symbol = symbolTile(row.symbol, row.color, 13, 18, widget);
    // The top margin moves the symbol down slightly against the title beside it.
    symbol->setContentsMargins(0, 1, 0, 0);
    line->addWidget(symbol, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(plainLabel(row.title, theme::systemFont(12, QFont::DemiBold, true), row.color, widget));
    texts->addWidget(wrapped(row.description, footnote, theme::muted(), widget));
    // The stretch hands the text column the rest of the row, and that width decides where the
    // description wraps.
    line->addLayout(texts, 1);
    return widget;
  }
  line->setContentsMargins(0, 0, 0, 0);
  const bool step = section.kind == SectionKind::quickStart;
  // A quick-start row shows its number in a circle, so its symbol is withheld here and drawn small
  // beside the title: step 2 gives "2" in a circle, then cpu.fill before the title. The "Auto" row
  // has no number and gets sparkles in a rounded square. Top alignment keeps the badge level with
  // the title when the description wraps.
  line->addWidget(new Badge(row.badge, step ? QString() : row.symbol, row.color, step, widget), 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  const QFont titleFont = theme::font(theme::TextStyle::subheadline, QFont::DemiBold);
  if (step) {
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    titleLine->addWidget(symbolTile(row.symbol, row.color, 11, 12, widget));
    titleLine->addWidget(plainLabel(row.title, titleFont, theme::primaryText(), widget));
    titleLine->addStretch(1);
    texts->addLayout(titleLine);
  } else {
    texts->addWidget(plainLabel(row.title, titleFont, theme::primaryText(), widget));
  }
  texts->addWidget(wrapped(row.description, footnote, theme::muted(), widget));
  line->addLayout(texts, 1);
  return widget;
}

QStringList HelpGuideView::shownSectionTitles() const {
  QStringList titles;
  // Reads the labels themselves, so the result is the displayed text, such as "QUICK START" for
  // "Quick Start".
  for (const QLabel* label : sectionTitles_) titles << label->text();
  return titles;
}

// The maximum follows from the laid-out content height and the viewport height, so this reaches
// the end only once the view has been laid out at its size.
void HelpGuideView::scrollToBottom() { scroll_->verticalScrollBar()->setValue(scroll_->verticalScrollBar()->maximum()); }

void HelpGuideView::paintEvent(QPaintEvent*) {
  // Fills the area behind the header, which the scroll area's own background doesn't reach.
  QPainter p(this);
  p.fillRect(rect(), theme::deepest());
}

HelpGuidePopup::HelpGuidePopup(AppLanguage lang, QWidget* anchor)
    : QWidget(anchor, Qt::Popup | Qt::FramelessWindowHint), anchor_(anchor) {
  setObjectName(QStringLiteral("HelpGuidePopup"));
  // Each popup serves one showing: closing it schedules its deletion, so a caller must create a
  // new one to open the guide again and must not keep the old pointer.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  guide_ = new HelpGuideView(lang, [this](bool presented) {
    // The deletion that follows close is deferred to the event loop, so the guide outlives the
    // click handler this callback runs in.
    if (!presented) close();
  }, this);
  guide_->setFixedSize(HelpGuideView::kWidth, HelpGuideView::kHeight);
  column->addWidget(guide_);
  setFixedSize(HelpGuideView::kWidth, HelpGuideView::kHeight);
}

void HelpGuidePopup::open() {
  // Placed before it is shown, so that it doesn't appear elsewhere and then jump. Without an
  // anchor it is shown unplaced.
  if (anchor_) placePopover(this, anchor_, PopoverSide::below, 6);
  show();
}

}  // namespace korvantis
