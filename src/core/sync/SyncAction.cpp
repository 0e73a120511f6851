/*
 * Gives sync actions and their reasons fixed text forms, and builds the actions that carry a
 * reason. Reading text back searches the list of all values for one whose raw text matches, so
 * each spelling is written in one place only. The descriptions are separate wording for people and
 * cannot be read back.
 */
#include "core/sync/SyncAction.h"

#include <algorithm>

namespace velmora {

namespace {

template <typename Value, std::size_t count>
std::optional<Value> fromRawValue(const std::array<Value, count>& all, std::string_view text) {
  // The match is exact, so "up_to_date" is found and "upToDate" is not. A value missing from the
  // list passed in can be written but never read back.
  const auto found =
      std::find_if(all.begin(), all.end(), [&](Value value) { return rawValue(value) == text; });
  return found == all.end() ? std::nullopt : std::optional(*found);
}

} // namespace

std::string_view rawValue(CheckReason reason) {
  switch (reason) {
  case CheckReason::noAudio:
    return "noAudio";
  case CheckReason::filesMissing:
    return "filesMissing";
  case CheckReason::durationChanged:
    return "durationChanged";
  case CheckReason::startChanged:
    return "startChanged";
  case CheckReason::full:
    return "full";
  }
  // Reached only by a value outside the enumeration; the result is empty text.
  return {};
}

std::optional<CheckReason> checkReasonFromRawValue(std::string_view text) {
  return fromRawValue(allCheckReasons, text);
}

std::string_view description(CheckReason reason) {
  switch (reason) {
  case CheckReason::noAudio:
    return "no audio";
  case CheckReason::filesMissing:
    return "audio missing";
  case CheckReason::durationChanged:
    return "duration changed";
  case CheckReason::startChanged:
    return "start time changed";
  case CheckReason::full:
    return "full";
  }
  return {};
}

std::string_view rawValue(SkipReason reason) {
  switch (reason) {
  case SkipReason::upToDate:
    return "up_to_date";
  case SkipReason::imported:
    return "imported";
  }
  return {};
}

std::optional<SkipReason> skipReasonFromRawValue(std::string_view text) {
  return fromRawValue(allSkipReasons, text);
}

std::string_view rawValue(SyncAction::Kind kind) {
  switch (kind) {
  case SyncAction::Kind::download:
    return "download";
  case SyncAction::Kind::check:
    return "check";
  case SyncAction::Kind::skip:
    return "skip";
  case SyncAction::Kind::markRemoved:
    return "mark_removed";
  case SyncAction::Kind::clearRemoved:
    return "clear_removed";
  case SyncAction::Kind::trashRemoved:
    return "trash_removed";
  }
  return {};
}

std::optional<SyncAction::Kind> syncActionKindFromRawValue(std::string_view text) {
  return fromRawValue(allSyncActionKinds, text);
}

// Sets the reason that description() later reads without a check.
SyncAction SyncAction::check(std::string id, CheckReason reason) {
  SyncAction action(Kind::check, std::move(id));
  action.checkReason_ = reason;
  return action;
}

SyncAction SyncAction::skip(std::string id, SkipReason reason) {
  SyncAction action(Kind::skip, std::move(id));
  action.skipReason_ = reason;
  return action;
}

std::string SyncAction::description() const {
  switch (kind_) {
  case Kind::download:
    return "download " + id_;
  case Kind::check:
    // Relies on check() having set the reason; a check action built without one must not get here.
    return "check " + id_ + " (" + std::string(velmora::description(*checkReason_)) + ")";
  case Kind::skip:
    // Only an import is spelled out; an up-to-date recording reads as a plain skip.
    return skipReason_ == SkipReason::imported ? "skip " + id_ + " (imported)" : "skip " + id_;
  default:
    return std::string(rawValue(kind_)) + " " + id_;
  }
}

} // namespace velmora
