/*
 * Turns a fixed table of formats into clickable rows for one chat reply and hands the picked
 * format to an export function. A row's click goes to choose(), which copies the message's text
 * and author, calls the dismiss callback and then schedules the export on the clock.
 * makeExportPickerDialog() puts the widget in a dialog whose accept() serves as that callback, and
 * supplies an exporter tied to the parent's window. The scheduled call holds copies only, since
 * the sheet may be gone when it runs.
 */
#include "export_picker_sheet.h"

#include "reply_export_progress.h"
#include "ui/window/symbol_icon.h"
#include "view_palette.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvantis {

namespace {

// Both titles are kept because the language is known only when a sheet is built. The symbol is
// read as Latin-1 and the titles as UTF-8, so only the titles may hold Cyrillic.
struct FormatRow {
  ExportFormat format;
  const char* symbol;
  QColor (*colour)();
  const char* titleEn;
  const char* titleRu;
};

// The order here is the order of the rows on screen and in rowTexts().
const FormatRow kRows[] = {
    {ExportFormat::markdown, "text.badge.checkmark", theme::accent, "Markdown", "Markdown"},
    {ExportFormat::txt, "doc.text", theme::muted, "Text", "Текст"},
    {ExportFormat::html, "globe", theme::orange, "HTML", "HTML"},
    {ExportFormat::rtf, "doc.richtext", theme::violet, "RTF", "RTF"},
    {ExportFormat::pdf, "doc.fill", theme::red, "PDF", "PDF"},
};

// One format: symbol, title over ".ext", chevron; the whole row clicks.
class FormatButton : public QToolButton {
 public:
  FormatButton(const FormatRow& row, const QString& title, const QString& subtitle, QWidget* parent)
      : QToolButton(parent) {
    setCursor(Qt::PointingHandCursor);
    // A tool button does not stretch by default; this lets the row fill the width of the sheet.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 8px; }")
                      .arg(theme::css(theme::deepest())));
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(16, 10, 16, 10);
    line->setSpacing(12);
    auto* symbol = new QLabel(this);
    symbol->setFixedWidth(28);
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setPixmap(symbolIcon(QString::fromLatin1(row.symbol)).pixmap(16, 16));
    line->addWidget(symbol);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setFont(theme::font(theme::TextStyle::subheadline, QFont::Medium));
    titleLabel->setStyleSheet(QStringLiteral("color: white;"));
    texts->addWidget(titleLabel);
    auto* sub = new QLabel(subtitle, this);
    sub->setFont(theme::font(theme::TextStyle::caption2));
    sub->setStyleSheet(colourStyle(theme::muted()));
    texts->addWidget(sub);
    line->addLayout(texts);
    line->addStretch(1);
    auto* chevron = new QLabel(this);
    chevron->setPixmap(symbolIcon(QStringLiteral("chevron.right")).pixmap(10, 10));
    line->addWidget(chevron);
    // The labels lie over the button, so mouse events must pass through them for a click on the
    // text or an icon to press the row.
    for (QLabel* label : {symbol, titleLabel, sub, chevron}) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // QToolButton reckons its size hint from its own text and icon, which are empty here, and not
    // from the layout inside it. Without this minimum the row would be too low for its two lines.
    setMinimumHeight(line->sizeHint().height());
  }
};

}  // namespace

ExportPickerSheet::ExportPickerSheet(const ChatMessage& message, std::function<void()> onDismiss, AppLanguage lang,
                                     ExportAction exporter, Clock& clock, QWidget* parent)
    : QWidget(parent), message_(message), onDismiss_(std::move(onDismiss)), lang_(lang),
      exporter_(std::move(exporter)), clock_(clock) {
  // An empty exporter is replaced here, so choose() can call it without a check.
  if (!exporter_) {
    exporter_ = [](const QString& text, const QString& title, ExportFormat format, AppLanguage language) {
      startReplyExport(text, title, format, language, nullptr);
    };
  }
  setFixedWidth(280);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(12, 12, 12, 12);
  header_ = new QLabel(bilingual(lang, QStringLiteral("Export response"), QStringLiteral("Экспорт ответа")), this);
  header_->setFont(theme::font(theme::TextStyle::headline));
  header_->setStyleSheet(QStringLiteral("color: white;"));
  header->addWidget(header_);
  header->addStretch(1);
  auto* closeButton = new QToolButton(this);
  closeButton->setAutoRaise(true);
  closeButton->setIcon(symbolIcon(QStringLiteral("xmark.circle.fill")));
  connect(closeButton, &QToolButton::clicked, this, &ExportPickerSheet::dismiss);
  header->addWidget(closeButton);
  column->addLayout(header);
  auto* divider = new QFrame(this);
  divider->setFixedHeight(1);
  divider->setStyleSheet(QStringLiteral("background: %1;").arg(theme::css(theme::hairline())));
  column->addWidget(divider);
  auto* list = new QVBoxLayout;
  list->setContentsMargins(12, 12, 12, 12);
  list->setSpacing(8);
  for (const FormatRow& row : kRows) {
    const QString title = bilingual(lang, QString::fromUtf8(row.titleEn), QString::fromUtf8(row.titleRu));
    const QString subtitle = QStringLiteral(".") + exportFormatFileExtension(row.format);
    // Two entries go in for each row, so row i has its title at 2i and its subtitle at 2i + 1:
    // HTML, the third row, is at 4 and 5.
    rowTexts_ << title << subtitle;
    auto* button = new FormatButton(row, title, subtitle, this);
    const ExportFormat format = row.format;
    connect(button, &QToolButton::clicked, this, [this, format] { choose(format); });
    list->addWidget(button);
  }
  column->addLayout(list);
}

QStringList ExportPickerSheet::rowTexts() const { return rowTexts_; }
QString ExportPickerSheet::headerText() const { return header_->text(); }

// Only tells the owner; the sheet neither hides nor deletes itself. With an empty callback the
// close button does nothing.
void ExportPickerSheet::dismiss() {
  if (onDismiss_) onDismiss_();
}

void ExportPickerSheet::choose(ExportFormat format) {
  // The export outlives the sheet: it keeps its own copy of what it needs.
  const QString text = message_.text;
  // The author's name serves as the title of the exported document.
  const QString title = message_.author;
  const AppLanguage lang = lang_;
  const ExportAction exporter = exporter_;
  // The callback must not destroy the sheet before it returns, as clock_ is read from the sheet
  // right after. The dialog's accept() keeps to this: it hides the dialog without deleting it on
  // the spot.
  if (onDismiss_) onDismiss_();
  // The context is the application and not the sheet, which may not last the 200 ms.
  clock_.schedule(200, qApp, [exporter, text, title, format, lang] { exporter(text, title, format, lang); });
}

void ExportPickerSheet::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(theme::bar());
  p.drawRoundedRect(QRectF(rect()), 14, 14);
}

// The dialog is returned unshown and belongs to `parent`; without a parent the caller has to
// delete it.
QDialog* makeExportPickerDialog(const std::optional<ChatMessage>& message, AppLanguage lang, QWidget* parent) {
  auto* dialog = new QDialog(parent);
  dialog->setObjectName(QStringLiteral("ExportPickerSheet"));
  dialog->setWindowModality(Qt::WindowModal);
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(0, 0, 0, 0);
  // The export outlives the sheet; its progress shows over the window.
  const QPointer<QWidget> host = parent ? parent->window() : nullptr;
  // The window is held weakly: if it is destroyed before the export starts, `host` reads as null
  // and the export gets no host, as with the default exporter.
  auto exporter = [host](const QString& text, const QString& title, ExportFormat format, AppLanguage language) {
    startReplyExport(text, title, format, language, host);
  };
  // Picking a format and pressing the close button both end in accept(), so the dialog's result
  // does not tell whether an export follows. The callback may hold the bare dialog pointer because
  // the sheet is the dialog's child and dies with it.
  if (message)
    layout->addWidget(
        new ExportPickerSheet(*message, [dialog] { dialog->accept(); }, lang, exporter, Clock::system(), dialog));
  return dialog;
}

}  // namespace korvantis
