#pragma once
// The live output of the run in progress: the text streamed so far, the
// artifacts found in it and the copy shown in the output view. Lives on the
// main thread and refers back to the central view model weakly.
#include "base/cancel_token.h"
#include "base/clock.h"
#include "model/task_artifact.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <optional>

namespace korvantis {

class AppViewModel;

class StreamingManager : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString liveOutput READ liveOutput WRITE setLiveOutput NOTIFY liveOutputChanged)
  Q_PROPERTY(QList<TaskArtifact> liveArtifacts READ liveArtifacts WRITE setLiveArtifacts NOTIFY
                 liveArtifactsChanged)
  Q_PROPERTY(QString cachedLiveOutputForDisplay READ cachedLiveOutputForDisplay WRITE
                 setCachedLiveOutputForDisplay NOTIFY cachedLiveOutputForDisplayChanged)
  Q_PROPERTY(bool suppressArtifactsInOutput READ suppressArtifactsInOutput WRITE
                 setSuppressArtifactsInOutput NOTIFY suppressArtifactsInOutputChanged)
 public:
  explicit StreamingManager(Clock& clock = Clock::system(), QObject* parent = nullptr)
      : QObject(parent), clock_(&clock) {}
  ~StreamingManager() override {
    if (streamDrainTask) streamDrainTask->cancel();
    if (liveArtifactsDebounceWorkItem) liveArtifactsDebounceWorkItem->cancel();
    if (previewDebounceWorkItem) previewDebounceWorkItem->cancel();
  }

  const QString& liveOutput() const { return liveOutput_; }
  void setLiveOutput(QString text) { assign(liveOutput_, std::move(text), &StreamingManager::liveOutputChanged); }

  const QList<TaskArtifact>& liveArtifacts() const { return liveArtifacts_; }
  void setLiveArtifacts(QList<TaskArtifact> artifacts) {
    assign(liveArtifacts_, std::move(artifacts), &StreamingManager::liveArtifactsChanged);
  }

  const QString& cachedLiveOutputForDisplay() const { return cachedLiveOutputForDisplay_; }
  void setCachedLiveOutputForDisplay(QString text) {
    assign(cachedLiveOutputForDisplay_, std::move(text),
           &StreamingManager::cachedLiveOutputForDisplayChanged);
  }

  bool suppressArtifactsInOutput() const { return suppressArtifactsInOutput_; }
  void setSuppressArtifactsInOutput(bool on) {
    assign(suppressArtifactsInOutput_, on, &StreamingManager::suppressArtifactsInOutputChanged);
  }

  Clock& clock() const { return *clock_; }

  // The operations of a run (beginLiveOutput → appendStreamChunk… →
  // finishStreamWhenDrained or finishStream → finalizeArtifacts).
  void beginLiveOutput(QUuid taskID, QUuid messageID);
  void appendStreamChunk(QUuid messageID, const QString& chunk);
  void finishStream(QUuid messageID);
  QCoro::Task<> finishStreamWhenDrained(QUuid messageID);
  void finalizeArtifacts(std::optional<QString> commandLine);
  void updateCachedLiveOutput();
  static QString sanitizeCLIOutput(const QString& chunk);
  static QString stripArtifactNoise(const QString& text);

  // Not observed.
  QString streamBuffer;
  std::optional<CancelToken> streamDrainTask;
  QString lastLiveChunkFingerprint;
  ScheduledCallHandle liveArtifactsDebounceWorkItem;
  ScheduledCallHandle previewDebounceWorkItem;
  qsizetype lastPreviewParseLength = 0;
  qsizetype liveOutputCharacterLimit = 18000;
  QPointer<AppViewModel> viewModel;

 Q_SIGNALS:
  void liveOutputChanged();
  void liveArtifactsChanged();
  void cachedLiveOutputForDisplayChanged();
  void suppressArtifactsInOutputChanged();
  // Any of the observed fields changed.
  void changed();

 private:
  template <typename T>
  void assign(T& field, T value, void (StreamingManager::*signal)()) {
    if (field == value) return;
    field = std::move(value);
    Q_EMIT(this->*signal)();
    Q_EMIT changed();
  }

  Clock* clock_;
  QString liveOutput_;
  QList<TaskArtifact> liveArtifacts_;
  QString cachedLiveOutputForDisplay_;
  bool suppressArtifactsInOutput_ = false;
};

}  // namespace korvantis
