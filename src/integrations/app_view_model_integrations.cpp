// The voice commands of the central view model.
#include "orchestration/app_view_model.h"

namespace korvantis {

void AppViewModel::handleVoiceTranscript(const QString& transcript) {
  // Spoken commands are not interpreted in this build; every transcript,
  // the empty one included, is accepted and left alone.
  Q_UNUSED(transcript);
}

}  // namespace korvantis
