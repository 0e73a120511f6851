/*
 * Words a repeat transcription for the user: the question, its warning, the time the on-device
 * engine takes and the first obstacle found. The functions keep no state and do not call each
 * other; the caller passes in the settings and the facts about key, model and running job.
 */
#include "core/status/RetranscribeConfirmation.h"

#include "core/status/RetranscribeEstimate.h"

#include <cmath>

namespace velmora::RetranscribeConfirmation {

std::string title(std::int64_t count) {
  if (count == 1) return "Transcribe 1 recording again?";
  return "Transcribe " + std::to_string(count) + " recordings again?";
}

std::string message(std::string_view summary) {
  return std::string(summary) +
         ". The current transcripts are overwritten; the estimate is not a guarantee. Corrections and "
         "speaker "
         "names you entered for these transcripts are lost. " +
         std::string(leftoverNote);
}

std::optional<std::string> unavailableReason(const TranscriptionSettings& settings, bool keyStored,
                                             const std::optional<SpeechModelFiles::State>& speechModel,
                                             bool busy) {
  // The first obstacle found is the one reported, so the order of the tests decides what the user
  // reads: with transcription off and a job running, only the setting is named.
  if (!settings.enabled) return "Transcription is off in Settings";
  const bool local = settings.engine == ModelProvider::local;
  // An absent model state counts the same as a model that is not ready.
  if (local && (!speechModel || speechModel->kind != SpeechModelFiles::State::Kind::ready))
    return "The speech model is not downloaded";
  if (!local && !keyStored) return "No " + std::string(displayName(settings.engine)) + " API key is stored";
  if (settings.engine == ModelProvider::elevenlabs && !settings.useSpeakerLibrary)
    return "\u201cRecognise speakers from the ElevenLabs speaker library\u201d is off in Settings";
  if (busy) return "Another job is running";
  return std::nullopt;
}

std::string localCost(double hours) {
  // Rounded up: 0.3 hours × 4 = 1.2, shown as 2 minutes. 0 hours still reads as "1 minute".
  const auto minutes =
      static_cast<std::int64_t>(std::ceil(hours * RetranscribeEstimate::localMinutesPerHour));
  return "about " + (minutes < 2 ? std::string("1 minute") : std::to_string(minutes) + " minutes") +
         " on this computer";
}

} // namespace velmora::RetranscribeConfirmation
