#pragma once

#include "core/foundation/Timestamp.h"
#include "core/settings/BalanceSnapshot.h"
#include "core/settings/Pause.h"
#include "core/settings/RemoteDeletion.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora {

class JsonValue;
class JsonReader;
template <typename T> struct JsonType;

// What the transcription pass remembers between runs.
struct TranscriptionState {
  std::optional<Pause> paused;
  // When the current pause began.
  std::optional<Timestamp> pausedAt;
  // The last time a quota pause was entered or confirmed.
  std::optional<Timestamp> lastProbeAt;
  bool pauseAlertShown = false;
  bool lowCreditWarned = false;
  // Recordings whose failure was notified.
  std::vector<std::string> failuresAlerted;
  std::optional<BalanceSnapshot> balance;
  // Recordings to transcribe again, in the order queued, each once.
  std::vector<std::string> retranscribe;
  // The hash of the speaker names the transcripts were last rendered with.
  std::optional<std::string> speakerNamesSHA256;
  // Deletions at the speech service that failed, to be tried again.
  std::vector<RemoteDeletion> pendingRemoteDeletions;

  // A new reason starts a new pause (and a new notice); a quota pause
  // records every confirmation in lastProbeAt.
  void pause(Pause reason, Timestamp now);
  void resume();
  // Appends the ids not queued yet, in order.
  void enqueueRetranscribe(const std::vector<std::string>& ids);
  // Queues a failed deletion; a transcript already queued is not added twice.
  void queueRemoteDeletion(RemoteDeletion deletion);
  // Makes here the changes that turned `from` into `to`, and only those, so
  // that what others changed meanwhile stays: entries added to or removed
  // from the lists, and each other value (the pause with its times and
  // notice as one) that changed, unless it changed here too since `from`.
  void applyChanges(const TranscriptionState& from, const TranscriptionState& to);

  bool operator==(const TranscriptionState&) const = default;
};

// A balance whose hours are not finite has no JSON form, so it is written as
// no balance rather than making the file unreadable.
JsonValue toJson(const TranscriptionState& state);
TranscriptionState fromJson(const JsonReader& reader, JsonType<TranscriptionState>);

} // namespace velmora
