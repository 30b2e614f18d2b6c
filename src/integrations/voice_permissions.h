#pragma once
// The two permissions that voice control asks for. A desktop session has no
// such permissions, so the default answers yes to both; a layer that can
// refuse takes its place.
#include <QCoroTask>

namespace korvantis {

class VoicePermissions {
 public:
  virtual ~VoicePermissions() = default;
  // Each resumes its caller once, on the main thread.
  virtual QCoro::Task<bool> requestSpeechRecognition() = 0;
  virtual QCoro::Task<bool> requestMicrophone() = 0;
};

class GrantedVoicePermissions final : public VoicePermissions {
 public:
  QCoro::Task<bool> requestSpeechRecognition() override { co_return true; }
  QCoro::Task<bool> requestMicrophone() override { co_return true; }
};

}  // namespace korvantis
