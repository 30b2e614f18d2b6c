#pragma once
// An agent's output while it streams in and after: prose segments as
// Markdown views, code segments as code block cards, and a pulsing bar down
// the left edge while the run is still producing output. Segment widgets
// are kept by segment id and updated in place as chunks arrive; when output
// cut at the front renumbers the segments, they follow their segment.
#include "artifacts/live_output_segments.h"
#include "artifacts/markdown_blocks.h"
#include "base/clock.h"
#include "model/task_artifact.h"

#include <QHash>
#include <QWidget>

class QVBoxLayout;

namespace korvantis {

class LiveOutputFeedView : public QWidget {
  Q_OBJECT
 public:
  explicit LiveOutputFeedView(Clock& clock = Clock::system(), QWidget* parent = nullptr);
  // Points between two of its sections.
  static constexpr int kSectionSpacing = 10;

  void setInputs(const QString& text, const QList<TaskArtifact>& artifacts, bool isStreaming);
  // A text cut into segments, and their prose made ready, ahead (on a
  // worker): taken as it is, not cut or parsed here. `prose` holds the text
  // segments' prose in order.
  void setPreparedInputs(const QString& text, const QList<LiveOutputSegment>& segments,
                         const QList<PreparedMarkdown>& prose, const QList<TaskArtifact>& artifacts);
  void setText(const QString& text);
  void setArtifacts(const QList<TaskArtifact>& artifacts);
  void setStreaming(bool streaming);

  static QList<LiveOutputSegment> parseSegments(const QString& text) {
    return LiveOutputSegments::parse(text);
  }
  static QList<LiveOutputSegment> cachedSegments(const QString& text) {
    return LiveOutputSegments::cached(text);
  }

  const QString& text() const { return text_; }
  bool isStreaming() const { return streaming_; }
  bool streamPulse() const { return streamPulse_; }
  QWidget* streamBar() const { return bar_; }
  // The widget of a segment id, or null; ids in order on screen.
  QWidget* segmentWidget(int id) const;
  QList<int> shownSegmentIds() const;
  // The segments shown, in order on screen, as each was last shown.
  QList<LiveOutputSegment> shownSegments() const;
  // Segment widgets created since the view was made.
  int widgetsCreated() const { return widgetsCreated_; }
  // Lays its texts out now (MarkdownTextView::layOutProse).
  void layOutTexts();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  struct Shown {
    LiveOutputSegment segment;  // as it was last shown
    QWidget* widget;
  };
  QString shownText() const;
  void refresh();
  void refreshWith(const QList<LiveOutputSegment>& segments, const QList<PreparedMarkdown>* prose);
  int idShift(const QList<LiveOutputSegment>& segments) const;
  void updateBar();
  void pulseStep();
  void stopPulse();

  Clock& clock_;
  QString text_;
  QList<TaskArtifact> artifacts_;
  bool streaming_ = false;
  bool streamPulse_ = false;
  QWidget* bar_;
  static constexpr int kPulsePeriodMs = 1600;
  // New sections from this many on are shown into the feed out of sight.
  static constexpr int kManySections = 6;
  ScheduledCallHandle pulse_;
  qint64 pulseStartMs_ = 0;
  QVBoxLayout* column_;
  QHash<int, Shown> shown_;
  QList<int> order_;
  int widgetsCreated_ = 0;
};

}  // namespace korvantis
