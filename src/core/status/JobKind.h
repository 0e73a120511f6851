/*
 * Defines the kinds of job and a list of them all, with conversions between a kind and its name.
 * The numeric value of a kind doubles as its index in the list and in the name table, so the three
 * must keep the same order.
 */
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velmora {

// The coordinator's jobs. The name of each kind is its raw value, the text
// that logs and reports use.
enum class JobKind {
  // Values count up from 0 because none is written out. A kind inserted in the middle shifts those
  // after it, so the list below and the name table need the same insertion.
  sync,
  fullCheck,
  transcription,
  retryFailed,
  retranscribe,
  renderTranscripts,
  unqueue,
  editRecording,
  deleteRecordings,
  regenerateSummary,
  beginRecording,
  finishRecording,
  importRecordings,
  login,
  logout,
  saveModelKey,
  removeModelKey,
  saveStorageKey,
  removeStorageKey,
};

// The length is fixed by hand: with fewer than 19 entries the rest would silently become value 0,
// which is sync.
inline constexpr std::array<JobKind, 19> allJobKinds{JobKind::sync,
                                                     JobKind::fullCheck,
                                                     JobKind::transcription,
                                                     JobKind::retryFailed,
                                                     JobKind::retranscribe,
                                                     JobKind::renderTranscripts,
                                                     JobKind::unqueue,
                                                     JobKind::editRecording,
                                                     JobKind::deleteRecordings,
                                                     JobKind::regenerateSummary,
                                                     JobKind::beginRecording,
                                                     JobKind::finishRecording,
                                                     JobKind::importRecordings,
                                                     JobKind::login,
                                                     JobKind::logout,
                                                     JobKind::saveModelKey,
                                                     JobKind::removeModelKey,
                                                     JobKind::saveStorageKey,
                                                     JobKind::removeStorageKey};

// The view points at a string literal, so it stays valid for the whole program.
std::string_view jobKindName(JobKind kind);
// The kind of exactly this name (letter case included); none for any other text.
std::optional<JobKind> jobKindFromName(std::string_view name);

} // namespace velmora
