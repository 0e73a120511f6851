/*
 * Reads phase and recording from the newest step, and compares two progress values to find the
 * recording a job has moved on from.
 */
#include "core/status/JobProgress.h"

namespace velmora {

std::optional<JobPhase> JobProgress::phase() const {
  if (!step) return std::nullopt;
  return step->phase;
}

std::optional<std::string> JobProgress::recordingID() const {
  if (!step) return std::nullopt;
  return step->recordingID;
}

std::optional<std::string> JobProgress::finishedRecording(const std::optional<JobProgress>& previous,
                                                          const std::optional<JobProgress>& current) {
  auto left = previous ? previous->recordingID() : std::nullopt;
  if (!left) return std::nullopt;
  auto now = current ? current->recordingID() : std::nullopt;
  // Without a current progress, now is empty and differs from left, so a job's end also finishes
  // its last recording.
  if (now == left) return std::nullopt;
  return left;
}

} // namespace velmora
