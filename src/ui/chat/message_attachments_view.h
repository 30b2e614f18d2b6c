#pragma once
// The images attached to a chat message, as a strip of thumbnails that can
// be copied; and the bubble that shows an agent typing while a task runs.
#include "base/clock.h"
#include "model/app_language.h"
#include "model/attached_file.h"
#include "model/local_agent.h"

#include <QWidget>
#include <optional>

class QHBoxLayout;
class QLabel;

namespace korvantis {

class MessageAttachmentsView : public QWidget {
  Q_OBJECT
 public:
  // Images are read and decoded here, once; attachments that are no image
  // (or cannot be read) are left out. With none left the view stays hidden.
  explicit MessageAttachmentsView(const QList<AttachedFile>& attachments, QWidget* parent = nullptr);
  void setAttachments(const QList<AttachedFile>& attachments);
  int thumbnailCount() const { return thumbnails_; }

  // Puts an attachment's stored bytes on the clipboard under their own type.
  static void copyImage(const QByteArray& bytes, const QString& mimeType);

 private:
  QHBoxLayout* row_ = nullptr;
  int thumbnails_ = 0;
};

class TypingBubble : public QWidget {
  Q_OBJECT
 public:
  // The dots move at the clock's frame steps (FrameStep), with the window's
  // other moving views.
  explicit TypingBubble(Clock& clock, QWidget* parent = nullptr);
  void setAgent(const std::optional<LocalAgent>& agent, AppLanguage lang);
  QString typingText() const;
  QString agentName() const;
  QWidget* dots() const { return dots_; }
  // Where the dots are in their one-second swing, in ms.
  int dotsTime() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor accent() const;
  void stepDots();
  struct Look {
    QString icon, name;
    QColor colour;
    AppLanguage lang = AppLanguage::ru;
    bool operator==(const Look&) const = default;
  };
  std::optional<LocalAgent> agent_;
  std::optional<Look> shown_;
  QLabel* avatar_ = nullptr;
  QLabel* name_ = nullptr;
  QLabel* typing_ = nullptr;
  QWidget* dots_ = nullptr;
  Clock& clock_;
  ScheduledCallHandle step_;
  qint64 shownMs_ = 0;
};

}  // namespace korvantis
