/*
 * Keeps the pause, the notices and the work queues of the transcription pass, and merges changes
 * made on one copy of this state into another. A pause is four fields that belong together: pause
 * and resume maintain them, and applyChanges moves them as one value. The merge compares a
 * starting copy with a finished one and applies the difference to this object, which may have
 * changed in between.
 */
#include "core/settings/TranscriptionState.h"

#include "core/foundation/JsonEncoding.h"
#include "core/foundation/JsonReader.h"
#include "core/settings/RecordFields.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace velmora {

void TranscriptionState::pause(Pause reason, Timestamp now) {
  // Repeating the reason keeps pausedAt and the notice flag. A quota pause entered at 10:00 and
  // confirmed at 11:00 has pausedAt 10:00 and lastProbeAt 11:00.
  if (paused != reason) {
    paused = reason;
    pausedAt = now;
    pauseAlertShown = false;
  }
  if (reason == Pause::quota) lastProbeAt = now;
}

// With the reason cleared, a later pause for the same reason counts as new, with its own start
// time and notice.
void TranscriptionState::resume() {
  paused.reset();
  pausedAt.reset();
  lastProbeAt.reset();
  pauseAlertShown = false;
}

void TranscriptionState::enqueueRetranscribe(const std::vector<std::string>& ids) {
  // The search covers ids appended earlier in this loop, so an id given twice is queued once.
  for (const auto& id : ids)
    if (std::find(retranscribe.begin(), retranscribe.end(), id) == retranscribe.end())
      retranscribe.push_back(id);
}

void TranscriptionState::queueRemoteDeletion(RemoteDeletion deletion) {
  if (std::find(pendingRemoteDeletions.begin(), pendingRemoteDeletions.end(), deletion) ==
      pendingRemoteDeletions.end())
    pendingRemoteDeletions.push_back(std::move(deletion));
}

namespace {

// A value that someone else changed meanwhile is newer than the one made from `from`.
template <typename Value> void applyChange(const Value& from, const Value& to, Value& here) {
  // With from 1 and to 2, a here of 1 becomes 2, while a here of 3 was changed by someone else and
  // stays 3.
  if (to != from && here == from) here = to;
}

template <typename Item>
void applyListChanges(const std::vector<Item>& from, const std::vector<Item>& to, std::vector<Item>& here) {
  const auto contains = [](const std::vector<Item>& list, const Item& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
  };
  // Only entries that `from` held and `to` dropped are erased; an entry unknown to `from` was
  // added by others and stays. With from [a, b], to [b, c] and here [a, b, d], this leaves [b, d]
  // and the loop below makes it [b, d, c].
  std::erase_if(here, [&](const Item& item) { return contains(from, item) && !contains(to, item); });
  // An entry in both `from` and `to` is not put back when it is absent here, because others
  // removed it meanwhile.
  for (const auto& item : to)
    if (!contains(from, item) && !contains(here, item)) here.push_back(item);
}

} // namespace

void TranscriptionState::applyChanges(const TranscriptionState& from, const TranscriptionState& to) {
  const auto pauseOf = [](const TranscriptionState& state) {
    return std::tuple(state.paused, state.pausedAt, state.lastProbeAt, state.pauseAlertShown);
  };
  // Merging the four fields one by one could join the reason of one pause to the times of another.
  auto pause = pauseOf(*this);
  applyChange(pauseOf(from), pauseOf(to), pause);
  std::tie(paused, pausedAt, lastProbeAt, pauseAlertShown) = pause;
  applyChange(from.lowCreditWarned, to.lowCreditWarned, lowCreditWarned);
  applyChange(from.failuresAlerted, to.failuresAlerted, failuresAlerted);
  applyChange(from.balance, to.balance, balance);
  applyListChanges(from.retranscribe, to.retranscribe, retranscribe);
  applyChange(from.speakerNamesSHA256, to.speakerNamesSHA256, speakerNamesSHA256);
  applyListChanges(from.pendingRemoteDeletions, to.pendingRemoteDeletions, pendingRemoteDeletions);
}

JsonValue toJson(const TranscriptionState& state) {
  // The balance is dropped from a copy, so the state in memory keeps it.
  auto balance = state.balance;
  if (balance && !std::isfinite(balance->hours)) balance.reset();
  // Left out while empty, so the file is as it always was until one fails.
  const auto pendingDeletions =
      state.pendingRemoteDeletions.empty() ? std::nullopt : std::optional(state.pendingRemoteDeletions);
  return JsonObjectBuilder()
      .set("paused", state.paused)
      .set("paused_at", state.pausedAt)
      .set("last_probe_at", state.lastProbeAt)
      .set("pause_alert_shown", state.pauseAlertShown)
      .set("low_credit_warned", state.lowCreditWarned)
      .set("failures_alerted", state.failuresAlerted)
      .set("balance", balance)
      .set("retranscribe", state.retranscribe)
      .setIfPresent("speaker_names_sha256", state.speakerNamesSHA256)
      .setIfPresent("pending_remote_deletions", pendingDeletions)
      .build();
}

TranscriptionState fromJson(const JsonReader& reader, JsonType<TranscriptionState>) {
  TranscriptionState state;
  state.paused = reader.optional<Pause>("paused");
  state.pausedAt = reader.optional<Timestamp>("paused_at");
  state.lastProbeAt = reader.optional<Timestamp>("last_probe_at");
  readField(reader, "pause_alert_shown", state.pauseAlertShown);
  readField(reader, "low_credit_warned", state.lowCreditWarned);
  readField(reader, "failures_alerted", state.failuresAlerted);
  state.balance = reader.optional<BalanceSnapshot>("balance");
  readField(reader, "retranscribe", state.retranscribe);
  state.speakerNamesSHA256 = reader.optional<std::string>("speaker_names_sha256");
  // toJson leaves this key out while the queue is empty, so files without it are normal.
  readField(reader, "pending_remote_deletions", state.pendingRemoteDeletions);
  return state;
}

} // namespace velmora
