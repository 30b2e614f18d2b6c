#include "terminal_text_view.h"

#include "process/terminal_input_view.h"
#include "process/terminal_screen_worker.h"
#include "process/terminal_session.h"

#include <QVBoxLayout>

namespace korvantis {

namespace {

const QColor kBackground = QColor::fromRgbF(0.04f, 0.04f, 0.07f);
constexpr int kFrameMs = 16;

static_assert(TerminalOutputNSView::kCapLength == TerminalScreenWorker::kCapLength &&
              TerminalOutputNSView::kKeptLength == TerminalScreenWorker::kKeptLength);
static_assert(TerminalOutputNSView::kBottomSlack == TerminalInputView::kBottomSlack);

}  // namespace

TerminalOutputNSView::TerminalOutputNSView(TerminalSession* session, QWidget* parent)
    : QWidget(parent) {
  textView_ = new TerminalInputView(this);
  QPalette palette = textView_->palette();
  palette.setColor(QPalette::Base, kBackground);
  palette.setColor(QPalette::Window, kBackground);
  palette.setColor(QPalette::Text, QColor::fromRgbF(0.88f, 0.88f, 0.88f));
  textView_->setPalette(palette);
  textView_->setAutoFillBackground(true);
  textView_->setFrameShape(QFrame::NoFrame);
  QFont font(terminalFontFamilies().first());
  font.setStyleHint(QFont::Monospace);
  font.setPointSizeF(kTerminalFontPointSize);
  textView_->setFont(font);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(textView_);

  coordinator_ = new Coordinator(session, textView_, this);

  // Take the keyboard as soon as the terminal is shown.
  QPointer<TerminalInputView> view(textView_);
  QTimer::singleShot(0, this, [view] {
    if (view && view->window()) view->setFocus(Qt::OtherFocusReason);
  });
}

TerminalOutputNSView::~TerminalOutputNSView() = default;

TerminalOutputNSView::Coordinator::Coordinator(TerminalSession* session,
                                               TerminalInputView* textView, QObject* parent)
    : QObject(parent), session_(session), textView_(textView) {
  frame_.setSingleShot(true);
  frame_.setInterval(kFrameMs);
  connect(&frame_, &QTimer::timeout, this, [this] { showLatest(); });
  // The worker tells of a change from its own thread; the view hears of it
  // in a later turn of the window's thread.
  worker_ = std::make_unique<TerminalScreenWorker>([this] {
    QMetaObject::invokeMethod(this, [this] { screenChanged(); }, Qt::QueuedConnection);
  });
  QPointer<Coordinator> self(this);
  textView->ptyWriter = [self](const QString& text) {
    if (self) self->write(text);
  };
  connect(session, &TerminalSession::outputChunks, this,
          [this](const StyledText& chunk) { appendChunk(chunk); });
  connect(session, &TerminalSession::clearScreen, this, [this] { clear(); });
}

// The worker goes first: it may still be telling of a change.
TerminalOutputNSView::Coordinator::~Coordinator() { worker_.reset(); }

void TerminalOutputNSView::Coordinator::write(const QString& text) {
  if (!session_) return;
  if (!session_->isRunning() && text == QStringLiteral("\r")) {
    session_->start(QStringLiteral("/bin/zsh"));
    return;
  }
  session_->send(text);
}

void TerminalOutputNSView::Coordinator::appendChunk(const StyledText& chunk) { worker_->append(chunk); }

void TerminalOutputNSView::Coordinator::clear() { worker_->clear(); }

void TerminalOutputNSView::Coordinator::screenChanged() {
  // At most one picture a frame, however often the worker tells of one.
  if (!frame_.isActive()) frame_.start();
}

void TerminalOutputNSView::Coordinator::showLatest() {
  frame_.stop();
  if (!textView_) return;
  // Later pictures are counted at the view's width as it is now.
  worker_->setColumns(textView_->columns());
  // The picture shown before goes back to the worker: freeing the output cut
  // away since is its work, not the window's.
  TerminalBlockRows rows;
  TerminalScreen screen = worker_->takeScreen(&rows);
  worker_->dispose(textView_->setScreen(std::move(screen), &rows));
}

void TerminalOutputNSView::Coordinator::flush() {
  worker_->waitUntilApplied();
  showLatest();
}

}  // namespace korvantis
