#pragma once

#include "core/archive/Archive.h"
#include "core/archive/LocalRecording.h"
#include "core/archive/Manifest.h"
#include "core/archive/Trash.h"
#include "core/foundation/StopRequest.h"
#include "core/foundation/Timestamp.h"
#include "core/models/ModelClient.h"
#include "core/refine/RefineSteps.h"
#include "core/refine/WrittenSummaries.h"
#include "core/settings/ModelChoice.h"
#include "core/transcribe/Transcript.h"

#include <cstdint>
#include <optional>
#include <stop_token>

namespace velmora {

// Carries out one refinement step on one recording and writes its results
// into the recording's folder, in an order that leaves a consistent folder
// after any failure:
// - cleanup: ".transcript.clean.json", then the transcript Markdown, then
//   the manifest's cleanup entry;
// - summary: "summary.md", then the manifest's summary entry, then the
//   folder's name after the title. A "summary.md" changed since the last
//   summary was written (by hand, here or elsewhere) is kept beside it as
//   "summary (edited).md" first, and goes to the Trash from there once the
//   new one is in place; a step that fails leaves it where it was.
// Nothing is written before the model step has succeeded, nor after a
// cancellation. Keeps no state; its caller keeps other writers away.
class RefineExecutor {
public:
  // `written` tells the summary files this computer wrote or brought with
  // their entries; without it, a summary file changed since its entry was
  // made is taken for the user's.
  RefineExecutor(Archive archive, Transcript::Names speakerNames, bool renameFolders, Trash trash,
                 std::optional<WrittenSummaries> written)
      : archive_(std::move(archive)), speakerNames_(std::move(speakerNames)), renameFolders_(renameFolders),
        trash_(std::move(trash)), written_(std::move(written)) {}

  // Returns the manifest as written. Throws RefineError, RefineStopped (a
  // stop between chunks) and CancellationError; anything else the client
  // throws passes unchanged.
  Manifest cleanup(const LocalRecording& recording, const ModelChoice& model, const ModelClient& client,
                   std::int64_t maxOutputTokens, const WallClock& now, const StopRequest& stop,
                   const RefineSteps::ChunkProgress& onChunk, std::stop_token cancel = {}) const;
  // Returns the recording with its new manifest and, after a rename, its new
  // folder. Throws RefineError and CancellationError.
  LocalRecording summarize(const LocalRecording& recording, const ModelChoice& model,
                           const ModelClient& client, std::int64_t maxOutputTokens, const WallClock& now,
                           std::stop_token cancel = {}) const;

  // Names the folder after the recording's display title, unless the user
  // named it otherwise, and records the suffix written. Never fails: a
  // failure is logged and the recording returned as it was.
  static LocalRecording nameFolder(const Archive& archive, const LocalRecording& recording);

private:
  Archive archive_;
  Transcript::Names speakerNames_;
  bool renameFolders_;
  Trash trash_;
  std::optional<WrittenSummaries> written_;
};

} // namespace velmora
