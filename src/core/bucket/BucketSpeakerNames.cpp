/*
 * Chooses what a pass does with the shared speaker names and merges them key by key. action()
 * compares the listed ETag and the settings' names with the last record, and merge() settles three
 * maps, counting an absent key as a value of its own.
 */
#include "core/bucket/BucketSpeakerNames.h"

#include "core/foundation/SerdeJSON.h"
#include "core/settings/TranscriptionSettings.h"

#include <set>

namespace velmora::BucketSpeakerNames {

namespace {

std::optional<std::string> valueAt(const Names& names, const std::string& key) {
  auto found = names.find(key);
  if (found == names.end()) return std::nullopt;
  return found->second;
}

} // namespace

std::optional<Names> decode(std::string_view bytes) {
  try {
    return TranscriptionSettings::cleanSpeakerNames(SerdeJSON::decode<Names>(bytes));
  } catch (const DecodingError&) {
    return std::nullopt;
  }
}

std::string encoded(const Names& names) { return SerdeJSON::encodePrettyWithNewline(names); }

std::optional<Action> action(const Names& local, const std::optional<RemoteFile>& remote,
                             const std::optional<BucketState::NamesRecord>& record) {
  if (!remote) {
    // An object that vanished is written again, even empty.
    if (!record && local.empty()) return std::nullopt;
    return Action::upload(S3WriteCondition::newObject());
  }
  // This test comes before the local comparison: when both sides changed, the answer is a fetch,
  // so local edits are not sent over names this computer has not read.
  if (!record || remote->etag != record->etag) return Action::fetch();
  if (local == record->names) return std::nullopt;
  return Action::upload(S3WriteCondition::replacing(remote->etag));
}

Names merge(const Names& base, const Names& local, const Names& remote, const std::optional<Names>& sent) {
  std::set<std::string> keys;
  for (const auto* names : {&base, &local, &remote})
    for (const auto& entry : *names) keys.insert(entry.first);
  Names merged;
  for (const auto& key : keys) {
    auto theirs = valueAt(remote, key);
    // With base Ann, local Bob and storage Ann, Bob stays; with storage Eve, Eve wins. If Bob was
    // sent and the storage holds Bob, a newer local Kim still wins.
    const bool changedElsewhere = theirs != valueAt(base, key) && !(sent && theirs == valueAt(*sent, key));
    auto chosen = changedElsewhere ? theirs : valueAt(local, key);
    if (chosen) merged[key] = std::move(*chosen);
  }
  return merged;
}

} // namespace velmora::BucketSpeakerNames
