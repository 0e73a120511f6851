#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Why the archive's copy of a cloud recording is compared with the cloud again.
enum class CheckReason { noAudio, filesMissing, durationChanged, startChanged, full };

inline constexpr std::array<CheckReason, 5> allCheckReasons{CheckReason::noAudio, CheckReason::filesMissing,
                                                            CheckReason::durationChanged,
                                                            CheckReason::startChanged, CheckReason::full};

std::string_view rawValue(CheckReason reason);
std::optional<CheckReason> checkReasonFromRawValue(std::string_view text);
// "no audio", "audio missing", "duration changed", "start time changed", "full".
std::string_view description(CheckReason reason);

// Why a listed recording needs nothing.
enum class SkipReason { upToDate, imported };

inline constexpr std::array<SkipReason, 2> allSkipReasons{SkipReason::upToDate, SkipReason::imported};

std::string_view rawValue(SkipReason reason);
std::optional<SkipReason> skipReasonFromRawValue(std::string_view text);

// One step of a Plaud pass for one recording.
class SyncAction {
public:
  enum class Kind { download, check, skip, markRemoved, clearRemoved, trashRemoved };

  static SyncAction download(std::string id) { return SyncAction(Kind::download, std::move(id)); }
  static SyncAction check(std::string id, CheckReason reason);
  static SyncAction skip(std::string id, SkipReason reason);
  static SyncAction markRemoved(std::string id) { return SyncAction(Kind::markRemoved, std::move(id)); }
  static SyncAction clearRemoved(std::string id) { return SyncAction(Kind::clearRemoved, std::move(id)); }
  static SyncAction trashRemoved(std::string id) { return SyncAction(Kind::trashRemoved, std::move(id)); }

  Kind kind() const { return kind_; }
  const std::string& id() const { return id_; }
  // The reason of a check; none for every other kind.
  std::optional<CheckReason> checkReason() const { return checkReason_; }
  // The reason of a skip; none for every other kind.
  std::optional<SkipReason> skipReason() const { return skipReason_; }

  // "download <id>", "check <id> (<reason>)", "skip <id>", "skip <id> (imported)",
  // or the kind's raw text, a blank and the ID.
  std::string description() const;

  bool operator==(const SyncAction&) const = default;

private:
  SyncAction(Kind kind, std::string id) : kind_(kind), id_(std::move(id)) {}

  Kind kind_;
  std::string id_;
  std::optional<CheckReason> checkReason_;
  std::optional<SkipReason> skipReason_;
};

inline constexpr std::array<SyncAction::Kind, 6> allSyncActionKinds{
    SyncAction::Kind::download,    SyncAction::Kind::check,        SyncAction::Kind::skip,
    SyncAction::Kind::markRemoved, SyncAction::Kind::clearRemoved, SyncAction::Kind::trashRemoved};

// "download", "check", "skip", "mark_removed", "clear_removed", "trash_removed":
// also the names of the run's counters.
std::string_view rawValue(SyncAction::Kind kind);
std::optional<SyncAction::Kind> syncActionKindFromRawValue(std::string_view text);

} // namespace velmora
