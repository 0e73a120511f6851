#pragma once

#include "core/archive/LocalRecording.h"
#include "core/foundation/Timestamp.h"
#include "core/settings/TranscriptionState.h"
#include "core/speech/SpeechError.h"
#include "core/transcribe/TranscribeExecutor.h"
#include "core/transcribe/TranscribePass.h"
#include "core/transcribe/TranscribePassReport.h"

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// One run of a transcription pass on a state held by the caller: the
// working values of the run and its steps in order. Used once.
class TranscribeRun {
public:
  TranscribeRun(const TranscribePass& pass, TranscriptionState& state, const TranscribePassOptions& options,
                const WallClock& clock);

  // Fails with ArchiveError, TranscribeError or, when a balance read is
  // cancelled, CancellationError; the state keeps what the run changed so far.
  TranscribePassReport run();

private:
  struct Pending {
    std::string id;
    std::uint64_t durationMs = 0;
  };
  // How an upload, or the loop around it, ended.
  enum class Next { goOn, leaveLoop, endPass };

  void prepare();
  void plan();
  void backfillSpeakerSamples();
  void backfillSpeakerSamples(LocalRecording& recording);
  // Whether the pause at the start lets the pass upload.
  bool mayUpload();
  bool coveredByBalance();
  Next uploadAll();
  Next upload(const TranscribeExecutor& executor, std::size_t index);
  void succeeded(const std::string& id, Manifest manifest);
  Next failed(const std::string& id, const std::exception_ptr& error);
  Next failed(const std::string& id, const SpeechError& error);
  void recordFailure(const std::string& id, const SpeechFailure& failure);
  void afterLoop();
  void endPause();
  void reportProgress(std::optional<std::string> id, std::size_t done) const;
  bool hosted() const { return report_.provider.has_value(); }

  const TranscribePass& pass_;
  TranscriptionState& state_;
  const TranscribePassOptions& options_;
  const WallClock& clock_;
  Timestamp start_;
  std::map<std::string, LocalRecording> recordings_;
  std::vector<std::string> queue_;
  TranscribePassReport report_;
  std::vector<Pending> pending_;
  std::optional<Pause> pausedAtStart_;
  // The first upload tests whether a quota pause still holds.
  bool probe_ = false;
};

} // namespace velmora
