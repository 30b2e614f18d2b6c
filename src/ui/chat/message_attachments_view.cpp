/*
 * Shows a message's images as a row of thumbnails, and a bubble with three swinging dots for an
 * agent at work. setAttachments() rebuilds the whole row, skips files that give no image and takes
 * the view's height from the tallest thumbnail; each thumbnail keeps the original bytes for
 * copying. The bubble runs a chain of frame steps from its show event to its hide event. Each step
 * works out the dots' phase from the clock, so a late step makes the swing coarser but not slower.
 */
#include "message_attachments_view.h"

#include "attachment_image.h"
#include "base/frame_step.h"
#include "ui/window/symbol_icon.h"
#include "view_palette.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace korvantis {

namespace {

// One thumbnail: the picture scaled to fit 300 × 200, with its copy menu.
class Thumbnail : public QWidget {
 public:
  Thumbnail(AttachmentImage image, QWidget* parent) : QWidget(parent), image_(std::move(image)) {
    // Small pictures are enlarged as well: 100 × 50 becomes 300 × 150, while 600 × 800 becomes 150
    // × 200.
    const QSize size = image_.image.size().scaled(QSize(300, 200), Qt::KeepAspectRatio);
    scaled_ = QPixmap::fromImage(image_.image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // The size comes from the finished pixmap, as rounding in the second scaling may leave it a
    // pixel off the computed size.
    setFixedSize(scaled_.size());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    // The half-pixel inset puts the middle of the 1 px outline on pixel centres, so it is drawn
    // sharp and inside the widget.
    clip.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.setClipPath(clip);
    p.drawPixmap(0, 0, scaled_);
    // The outline is centred on the clip path; with the clip still set, its outer half would be
    // cut away.
    p.setClipping(false);
    p.setPen(QPen(theme::hairline(), 1));
    p.drawPath(clip);
  }
  void contextMenuEvent(QContextMenuEvent* event) override {
    QMenu menu(this);
    // Read at each opening, so the menu follows a language changed since the thumbnail was made.
    const AppLanguage lang = appLanguageCurrent();
    menu.addAction(bilingual(lang, QStringLiteral("Copy image"), QStringLiteral("Копировать изображение")),
                   [this] { MessageAttachmentsView::copyImage(image_.bytes, image_.mimeType); });
    menu.exec(event->globalPos());
  }

 private:
  AttachmentImage image_;
  QPixmap scaled_;
};

}  // namespace

MessageAttachmentsView::MessageAttachmentsView(const QList<AttachedFile>& attachments, QWidget* parent)
    : QWidget(parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 4, 0, 4);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Lets the strip take a new size when setAttachments() changes what is in it.
  scroll->setWidgetResizable(true);
  // The second selector reaches the strip, which sits two levels down, under the scroll area's
  // viewport.
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  auto* strip = new QWidget(scroll);
  row_ = new QHBoxLayout(strip);
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(8);
  scroll->setWidget(strip);
  outer->addWidget(scroll);
  setAttachments(attachments);
}

void MessageAttachmentsView::setAttachments(const QList<AttachedFile>& attachments) {
  // Deleting a layout item does not delete its widget, so both go. The closing stretch has no
  // widget, and deleting null does nothing.
  while (QLayoutItem* item = row_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  thumbnails_ = 0;
  int height = 0;
  for (const AttachedFile& file : attachments) {
    std::optional<AttachmentImage> image = loadAttachmentImage(file);
    if (!image) continue;
    auto* thumb = new Thumbnail(std::move(*image), row_->parentWidget());
    height = std::max(height, thumb->height());
    row_->addWidget(thumb);
    ++thumbnails_;
  }
  // Keeps the thumbnails at the left; the loop above removes it again on the next call.
  row_->addStretch(1);
  // The 8 px are the outer layout's margins, 4 above and 4 below: a tallest thumbnail of 150 gives
  // 158.
  setFixedHeight(height + 8);
  setVisible(thumbnails_ > 0);
}

void MessageAttachmentsView::copyImage(const QByteArray& bytes, const QString& mimeType) {
  auto* data = new QMimeData;
  // The clipboard needs some type name for the data, so bytes without one go under the generic
  // binary type.
  data->setData(mimeType.isEmpty() ? QStringLiteral("application/octet-stream") : mimeType, bytes);
  // The clipboard takes ownership of `data`.
  QApplication::clipboard()->setMimeData(data);
}

namespace {

// Three dots that swing between two sizes, each 0.15 s behind the last.
class TypingDots : public QWidget {
 public:
  // The dots' centres are 10 px apart, and the largest radius, 3 × 1.4 = 4.2, stays within the 5
  // px around each.
  explicit TypingDots(QWidget* parent) : QWidget(parent) { setFixedSize(30, 10); }
  void setColour(const QColor& c) { colour_ = c; update(); }
  void setTime(int ms) {
    if (ms == ms_) return;
    ms_ = ms;
    update();
  }
  int time() const { return ms_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    static const QEasingCurve curve(QEasingCurve::InOutQuad);
    for (int i = 0; i < 3; ++i) {
      // The remainder of a negative number is negative in C++, hence the added 1000. At 100 ms the
      // third dot is at 100 - 300 = -200, which becomes 800.
      const int local = ((ms_ - i * 150) % 1000 + 1000) % 1000;
      // Progress rises over the first half second and falls over the second: 800 gives 0.4, which
      // the curve eases to 0.32.
      const double x = curve.valueForProgress(local < 500 ? local / 500.0 : (1000 - local) / 500.0);
      // The middle dot swells while the outer two shrink. For the third dot at 0.32 the scale is 1
      // - 0.3 × 0.32 = 0.904.
      const double scale = 1.0 + ((i == 1 ? 1.4 : 0.7) - 1.0) * x;
      const double opacity = 0.7 + ((i == 1 ? 1.0 : 0.5) - 0.7) * x;
      const double r = 3 * scale;
      p.setPen(Qt::NoPen);
      p.setBrush(theme::withAlpha(colour_, opacity));
      p.drawEllipse(QPointF(5 + i * 10, 5), r, r);
    }
  }

 private:
  QColor colour_ = theme::accent();
  int ms_ = 0;
};

}  // namespace

TypingBubble::TypingBubble(Clock& clock, QWidget* parent) : QWidget(parent), clock_(clock) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(11, 11, 11, 11);
  row->setSpacing(10);
  row->setAlignment(Qt::AlignTop);
  avatar_ = new QLabel(this);
  avatar_->setFixedSize(28, 28);
  avatar_->setAlignment(Qt::AlignCenter);
  row->addWidget(avatar_, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(5);
  name_ = new QLabel(this);
  // Names are shown letter by letter, even if they look like markup.
  name_->setTextFormat(Qt::PlainText);
  name_->setFont(theme::font(theme::TextStyle::caption, QFont::DemiBold));
  column->addWidget(name_);
  auto* line = new QHBoxLayout;
  line->setSpacing(4);
  dots_ = new TypingDots(this);
  line->addWidget(dots_);
  typing_ = new QLabel(this);
  typing_->setFont(theme::font(theme::TextStyle::footnote));
  typing_->setStyleSheet(colourStyle(theme::withAlpha(theme::muted(), 0.5)));
  line->addWidget(typing_);
  line->addStretch(1);
  column->addLayout(line);
  row->addLayout(column);
  setMaximumWidth(200);
  // Has to come last, since it styles the labels and dots made above.
  setAgent(std::nullopt, AppLanguage::ru);
}

QColor TypingBubble::accent() const { return agent_ ? agentColor(*agent_) : theme::accent(); }

void TypingBubble::setAgent(const std::optional<LocalAgent>& agent, AppLanguage lang) {
  agent_ = agent;
  // accent() reads agent_, so the new agent must be stored first.
  const QColor colour = accent();
  // Asked again at every progress step of a running task: a look already
  // shown is not made again (a style sheet set anew polishes its label anew).
  Look look{agent ? agent->icon : QStringLiteral("ellipsis"), agent ? agent->name : QString(), colour, lang};
  // Before the first call shown_ is empty and equals no look, so the constructor's call does style
  // the bubble.
  if (look == shown_) return;
  shown_ = std::move(look);
  avatar_->setPixmap(symbolIcon(shown_->icon).pixmap(14, 14));
  avatar_->setStyleSheet(QStringLiteral("background: %1; border-radius: 14px;")
                             .arg(theme::css(theme::withAlpha(colour, 0.15))));
  name_->setText(agent ? agent->name : QString());
  name_->setStyleSheet(colourStyle(colour));
  typing_->setText(bilingual(lang, QStringLiteral("typing"), QStringLiteral("печатает")));
  // The cast holds because the constructor puts nothing but a TypingDots in dots_.
  static_cast<TypingDots*>(dots_)->setColour(colour);
  update();
}

QString TypingBubble::typingText() const { return typing_->text(); }
QString TypingBubble::agentName() const { return name_->text(); }

int TypingBubble::dotsTime() const { return static_cast<TypingDots*>(dots_)->time(); }

void TypingBubble::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Each showing starts the swing from its beginning.
  shownMs_ = clock_.monotonicMs();
  stepDots();
}

void TypingBubble::hideEvent(QHideEvent* event) {
  // stepDots() asks for its own next step, so without the cancel the chain would go on while the
  // bubble is hidden.
  if (step_) step_->cancel();
  step_.reset();
  QWidget::hideEvent(event);
}

// The bubble shows while a task is sent, next to the reply that streams in
// at the frame steps: moving the dots at the same steps paints both in one
// pass, where an animation timer of their own painted the window as often
// again in between.
void TypingBubble::stepDots() {
  // Shown at 5000 and stepped at 6250, the dots stand at 250. The remainder is taken before the
  // cast, so a long showing cannot overflow the int.
  static_cast<TypingDots*>(dots_)->setTime(int((clock_.monotonicMs() - shownMs_) % 1000));
  step_ = FrameStep::of(clock_).next(this, [this] { stepDots(); });
}

void TypingBubble::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setBrush(theme::panel());
  p.setPen(QPen(theme::withAlpha(theme::accent(), 0.1), 1));
  p.drawRoundedRect(r, 14, 14);
}

}  // namespace korvantis
