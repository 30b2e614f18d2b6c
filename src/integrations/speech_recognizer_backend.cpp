/*
 * Passes samples from a feeding thread to one recognizer through a buffer guarded by mutex_.
 * append(), endAudio() and interrupt() change the state under the lock and notify after releasing
 * it, so that the woken reader does not run straight into a held lock.
 */
#include "speech_recognizer_backend.h"

namespace korvantis {

void SpeechAudioRequest::append(std::span<const int16_t> samples) {
  if (samples.empty()) return;
  {
    std::lock_guard lock(mutex_);
    // Samples that come after the end or an interruption are dropped and not counted.
    if (ended_ || interrupted_) return;
    pending_.insert(pending_.end(), samples.begin(), samples.end());
    appended_ += qint64(samples.size());
  }
  changed_.notify_all();
}

void SpeechAudioRequest::endAudio() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

bool SpeechAudioRequest::isEnded() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

qint64 SpeechAudioRequest::samplesAppended() const {
  std::lock_guard lock(mutex_);
  return appended_;
}

qint64 SpeechAudioRequest::pendingSamples() const {
  std::lock_guard lock(mutex_);
  return qint64(pending_.size());
}

SpeechAudioRequest::Next SpeechAudioRequest::take(std::vector<int16_t>& out,
                                                  std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  auto ready = [this] { return interrupted_ || ended_ || !pending_.empty(); };
  if (deadline == std::chrono::steady_clock::time_point::max())
    changed_.wait(lock, ready);
  else if (!changed_.wait_until(lock, deadline, ready))
    return Next::timedOut;
  // An interruption wins even over waiting samples, and leaves `out` as it was.
  if (interrupted_) return Next::interrupted;
  out.clear();
  // Pending samples go before the end: after append() and endAudio(), the first take() answers
  // audio, the second ended.
  if (!pending_.empty()) {
    out.swap(pending_);
    return Next::audio;
  }
  return Next::ended;
}

void SpeechAudioRequest::interrupt() {
  {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
  }
  changed_.notify_all();
}

}  // namespace korvantis
