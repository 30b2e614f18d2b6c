#pragma once
// Speech recognition of voice commands. This build has no recognizer, so
// starting reports it unavailable and listening never begins.
#include <QCoroTask>
#include <QObject>
#include <QString>

namespace korvantis {

class VoiceControlService : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString transcript READ transcript NOTIFY transcriptChanged)
  Q_PROPERTY(bool isListening READ isListening NOTIFY isListeningChanged)
  Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
 public:
  explicit VoiceControlService(QObject* parent = nullptr) : QObject(parent) {}

  const QString& transcript() const { return transcript_; }
  bool isListening() const { return isListening_; }
  const QString& lastError() const { return lastError_; }

  // Never fails towards the caller; a failure is published as lastError.
  QCoro::Task<> startListening();
  void stopListening();

 Q_SIGNALS:
  void transcriptChanged();
  void isListeningChanged();
  void lastErrorChanged();

 private:
  void setLastError(const QString& text);
  QString transcript_;
  bool isListening_ = false;
  QString lastError_;
};

}  // namespace korvantis
