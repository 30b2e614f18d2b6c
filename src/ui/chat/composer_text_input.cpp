/*
 * Binds an editor to the view model's draft text in both directions and draws a border around it
 * that follows the input's state. Typing, drops and clicks go to the view model, and its change
 * signals come back to sync, which restyles the buttons and decides whether the border animation
 * runs. The frame keeps no state of its own: at each paint it asks its owner for the style and
 * reads the current angle through a pointer. The animation is a chain of single scheduled calls,
 * started in sync and broken by stopTurning.
 */
#include "composer_text_input.h"

#include "base/frame_step.h"
#include "command_text_view.h"
#include "integrations/voice_control_service.h"
#include "model/chat_view_model.h"
#include "orchestration/app_view_model.h"
#include "ui/window/symbol_icon.h"
#include "ui/window/window_widgets.h"
#include "view_palette.h"

#include <QConicalGradient>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRegion>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvantis {

namespace {

// The field behind the editor with its rounded, state-coloured border.
class EditorFrame : public QWidget {
 public:
  // The pointer leads to the owner's angle, so a repaint is enough to show a new value; owner and
  // angle must exist whenever the frame paints.
  EditorFrame(ComposerTextInput* owner, const double* phase, QWidget* parent)
      : QWidget(parent), owner_(owner), phase_(phase) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double width = owner_->borderWidth();
    // The pen is centred on the rectangle's edge, so half its width is taken off to keep the
    // stroke inside. At width 1.5 the inset is 1.75 on three sides and 3.75 at the bottom, which
    // gives the glow more room below.
    const QRectF r = QRectF(rect()).adjusted(width / 2 + 1, width / 2 + 1, -width / 2 - 1, -width / 2 - 3);
    const ComposerTextInput::BorderStyle style = owner_->borderStyle();
    if (style == ComposerTextInput::BorderStyle::sending) {
      // The glow of a running send.
      p.setPen(Qt::NoPen);
      p.setBrush(theme::withAlpha(theme::accent(), 0.12));
      p.drawRoundedRect(r.translated(0, 2).adjusted(-2, -2, 2, 2), 15, 15);
    }
    QBrush brush;
    switch (style) {
      case ComposerTextInput::BorderStyle::dragging: {
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, theme::accent());
        g.setColorAt(1, theme::violet());
        brush = g;
        break;
      }
      case ComposerTextInput::BorderStyle::sending: {
        QLinearGradient g(r.topLeft(), r.topRight());
        g.setColorAt(0, theme::withAlpha(theme::accent(), 0.5));
        g.setColorAt(1, theme::withAlpha(theme::violet(), 0.3));
        brush = g;
        break;
      }
      case ComposerTextInput::BorderStyle::draft: {
        // Qt counts conical angles counter-clockwise, so the minus sign makes a growing phase turn
        // clockwise. The first and last stops have the same colour, which leaves no seam where the
        // circle closes.
        QConicalGradient g(r.center(), -*phase_);
        g.setColorAt(0, theme::withAlpha(theme::accent(), 0.4));
        g.setColorAt(1.0 / 3, theme::withAlpha(theme::violet(), 0.4));
        g.setColorAt(2.0 / 3, theme::withAlpha(theme::cyan(), 0.4));
        g.setColorAt(1, theme::withAlpha(theme::accent(), 0.4));
        brush = g;
        break;
      }
      case ComposerTextInput::BorderStyle::idle: brush = theme::hairline(); break;
    }
    p.setBrush(theme::deepest());
    p.setPen(QPen(brush, width));
    p.drawRoundedRect(r, 14, 14);
  }

 private:
  ComposerTextInput* owner_;
  const double* phase_;
};

QToolButton* roundButton(QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setFixedSize(36, 36);
  button->setIconSize(QSize(16, 16));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

}  // namespace

ComposerTextInput::ComposerTextInput(AppViewModel& viewModel, QWidget* parent) : QWidget(parent), vm_(viewModel) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* main = new QHBoxLayout;
  main->setContentsMargins(14, 4, 14, 6);
  main->setSpacing(8);

  frame_ = new EditorFrame(this, &phase_, this);
  auto* frameLayout = new QVBoxLayout(frame_);
  frameLayout->setContentsMargins(11, 8, 11, 10);
  editor_ = new SendOnEnterTextView(frame_);
  editor_->setMinimumHeight(54);
  frameLayout->addWidget(editor_);
  frame_->setMinimumHeight(70);
  main->addWidget(frame_, 1);

  auto* buttons = new QVBoxLayout;
  buttons->setContentsMargins(0, 0, 0, 7);
  buttons->setSpacing(7);
  buttons->addStretch(1);
  voiceButton_ = roundButton(this);
  buttons->addWidget(voiceButton_);
  sendButton_ = roundButton(this);
  sendButton_->setIcon(symbolIcon(QStringLiteral("arrow.up")));
  buttons->addWidget(sendButton_);
  main->addLayout(buttons);
  column->addLayout(main, 1);

  auto* hints = new QHBoxLayout;
  hints->setContentsMargins(16, 0, 16, 8);
  hints->setSpacing(12);
  // The labels are made empty and in this order: syncTexts and hintTexts reach them by position, 0
  // for send and 1 for new line.
  for (const QString& glyph : {QStringLiteral("⏎"), QStringLiteral("⇧⏎")}) {
    auto* hint = new QHBoxLayout;
    hint->setSpacing(3);
    auto* cap = new OneLineLabel(glyph, this);
    cap->setFont(theme::systemFont(9, QFont::Medium, true));
    cap->setStyleSheet(QStringLiteral("color: %1; background: %2; border: 0.5px solid %3; border-radius: 3px; padding: 1px 4px;")
                           .arg(theme::css(theme::withAlpha(theme::muted(), 0.5)), theme::css(theme::deepest()),
                                theme::css(theme::hairline())));
    hint->addWidget(cap);
    auto* label = new OneLineLabel(this);
    label->setFont(theme::font(theme::TextStyle::caption2));
    label->setStyleSheet(colourStyle(theme::withAlpha(theme::muted(), 0.35)));
    hint->addWidget(label);
    hintLabels_ << label;
    hints->addLayout(hint);
  }
  hints->addStretch(1);
  column->addLayout(hints);

  ChatViewModel& chat = vm_.chat();
  // The draft may already hold text when the widget is built, and no change signal would report
  // that.
  editor_->setBoundText(chat.draftTask());
  connect(&chat, &ChatViewModel::draftTaskChanged, this, [this] {
    editor_->setBoundText(vm_.chat().draftTask());
    sync();
  });
  // Typed text goes to the view model, whose change signal puts the draft back into the editor and
  // runs sync. The view model's copy is therefore the one that counts, also when a template or a
  // send changes it.
  connect(editor_, &SendOnEnterTextView::textEdited, this, [this](const QString& text) {
    vm_.chat().setDraftTask(text);
  });
  // Dropped text goes to the end of the draft, wherever the cursor stands, and without a
  // separator: "fix" and "this" become "fixthis".
  connect(editor_, &CommandTextView::textDropped, this, [this](const QString& text) {
    vm_.chat().setDraftTask(vm_.chat().draftTask() + text);
  });
  connect(editor_, &CommandTextView::dragHoverChanged, this, [this](bool hovering) {
    draggingOver_ = hovering;
    sync();
  });
  editor_->setSubmitHandler([this] { vm_.sendTask(); });
  editor_->setFileDropHandler([this](const QUrl& url) { vm_.attachFiles(url.toLocalFile()); });
  connect(sendButton_, &QToolButton::clicked, this, [this] { vm_.sendTask(); });
  connect(voiceButton_, &QToolButton::clicked, this, [this] { vm_.toggleVoiceControl(); });
  connect(&vm_, &AppViewModel::isSendingChanged, this, &ComposerTextInput::sync);
  connect(&vm_.voiceService(), &VoiceControlService::isListeningChanged, this, &ComposerTextInput::sync);
  connect(&vm_, &AppViewModel::appLanguageChanged, this, &ComposerTextInput::syncTexts);
  syncTexts();
  sync();
}

// Looked at in place: the border asks at every frame step of its turn, and a
// copy of a pasted task of megabytes would cost more than the frame.
bool ComposerTextInput::hasDraftText() const { return !QStringView(vm_.chat().draftTask()).trimmed().isEmpty(); }

// A draft of spaces and line breaks alone does not count as text, and nothing can be sent while a
// send is running. sync enables the send button by this.
bool ComposerTextInput::canSend() const { return hasDraftText() && !vm_.isSending(); }

// The order of the tests is the priority. Dragging over the field during a send shows the dragging
// border; once the drag leaves, the sending border returns, even if there is draft text.
ComposerTextInput::BorderStyle ComposerTextInput::borderStyle() const {
  if (draggingOver_) return BorderStyle::dragging;
  if (vm_.isSending()) return BorderStyle::sending;
  if (hasDraftText()) return BorderStyle::draft;
  return BorderStyle::idle;
}

double ComposerTextInput::borderWidth() const { return borderStyle() == BorderStyle::idle ? 1.0 : 1.5; }

QStringList ComposerTextInput::hintTexts() const {
  return {hintLabels_[0]->text(), hintLabels_[1]->text()};
}

void ComposerTextInput::syncTexts() {
  const AppLanguage lang = vm_.appLanguage();
  editor_->setPlaceholder(bilingual(lang, QStringLiteral("Describe the task for the agent… (Enter to send)"),
                                    QStringLiteral("Опиши задачу для агента… (Enter — отправить)")));
  hintLabels_[0]->setText(bilingual(lang, QStringLiteral("send"), QStringLiteral("отправить")));
  hintLabels_[1]->setText(bilingual(lang, QStringLiteral("new line"), QStringLiteral("новая строка")));
  voiceButton_->setAccessibleName(bilingual(lang, QStringLiteral("Voice input"), QStringLiteral("Голосовой ввод")));
  voiceButton_->setAccessibleDescription(bilingual(lang, QStringLiteral("Toggles voice input on or off"),
                                                   QStringLiteral("Включает или выключает голосовой ввод")));
  sendButton_->setAccessibleName(bilingual(lang, QStringLiteral("Send"), QStringLiteral("Отправить")));
  sendButton_->setAccessibleDescription(bilingual(lang, QStringLiteral("Sends the current task to the selected agent"),
                                                  QStringLiteral("Отправляет текущую задачу выбранному агенту")));
}

// In the constructor the widget is not yet visible, so sync could not start the turning for a
// draft that was already there. It is started here, and again after each hide.
void ComposerTextInput::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  sync();
}

// Stops the chain directly, so no frame steps are scheduled for a hidden border. The angle is kept
// for the next show.
void ComposerTextInput::hideEvent(QHideEvent* event) {
  stopTurning();
  QWidget::hideEvent(event);
}

// The border gradient turns once every 3 s while it is shown, a step at each
// of the clock's frame steps, in the turns that move the window's other
// animations.
void ComposerTextInput::turnStep() {
  const qint64 elapsed = vm_.clock().monotonicMs() - turnStartMs_;
  // The remainder wraps the time to one turn: 3750 ms after the start leaves 750 of 3000, which is
  // 90 degrees.
  phase_ = 360.0 * double(elapsed % kTurnMs) / kTurnMs;
  // Only the band along the field's edge that the border's stroke lies in
  // (its rounded corners included) is drawn again; the editor inside, and
  // its text, are left as they are.
  const QRect all = frame_->rect();
  // The band is 8 pixels wide, 10 at the bottom, and stays within the layout margins of 11, 8, 11
  // and 10 around the editor. In a top corner the stroke reaches about 6.4 pixels inwards, at the
  // bottom about 8.4. A larger radius, inset or pen width needs a wider band.
  frame_->update(QRegion(all).subtracted(QRegion(all.adjusted(8, 8, -8, -10))));
  // Each step books the next one, so a set handle means that the chain is running.
  turn_ = FrameStep::of(vm_.clock()).next(this, [this] { turnStep(); });
}

// Cancelling keeps the pending step from running and booking another. Clearing the handle matters
// as well, because sync starts a new chain only when there is none.
void ComposerTextInput::stopTurning() {
  if (turn_) turn_->cancel();
  turn_.reset();
}

void ComposerTextInput::sync() {
  const bool listening = vm_.voiceService().isListening();
  voiceButton_->setIcon(symbolIcon(listening ? QStringLiteral("mic.fill") : QStringLiteral("mic")));
  voiceButton_->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid %2; border-radius: 18px; }")
                                  .arg(theme::css(listening ? theme::red() : theme::deepest()),
                                       theme::css(listening ? theme::red() : theme::hairline())));
  const bool enabled = canSend();
  sendButton_->setEnabled(enabled);
  // The disabled button looks smaller without moving the layout: a margin of 2 on each side of 36
  // leaves 32, hence the radius of 16 instead of 18.
  sendButton_->setStyleSheet(
      enabled ? QStringLiteral("QToolButton { border: none; border-radius: 18px; background: qlineargradient(x1:0, y1:0, "
                               "x2:1, y2:1, stop:0 %1, stop:1 %2); }")
                    .arg(theme::css(theme::accent()), theme::css(theme::withAlpha(theme::violet(), 0.85)))
              : QStringLiteral("QToolButton { border: none; border-radius: 16px; margin: 2px; background: %1; }")
                    .arg(theme::css(theme::withAlpha(theme::accent(), 0.28))));
  // The gradient turns only while the draft border shows it, on from where
  // it stood.
  if (borderStyle() == BorderStyle::draft && isVisible()) {
    // sync runs at each change of the draft, so a chain that is already running is left alone.
    if (!turn_) {
      // The start is dated back by the part of the turn already done. A phase of 90 degrees puts
      // it 750 ms in the past, so the first step arrives at 90 again and the colours do not jump.
      turnStartMs_ = vm_.clock().monotonicMs() - qint64(phase_ / 360.0 * kTurnMs);
      turnStep();
    }
  } else {
    stopTurning();
  }
  // The whole frame is redrawn here, not just the band, since a new style can change the glow and
  // the stroke width too.
  frame_->update();
}

}  // namespace korvantis
