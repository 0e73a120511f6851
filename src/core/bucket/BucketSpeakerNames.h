#pragma once

#include "core/bucket/BucketState.h"
#include "core/bucket/RemoteFile.h"
#include "core/s3/S3WriteCondition.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The speaker names every computer shares through one object of the storage
// folder: its format, whether a pass fetches or uploads it, and the merge of
// three versions of the map.
namespace BucketSpeakerNames {

using Names = std::map<std::string, std::string>;

// What a pass does with the object.
struct Action {
  enum class Kind { upload, fetch };
  Kind kind;
  // For an upload: create only, or replace the listed version.
  std::optional<S3WriteCondition> condition;

  static Action upload(S3WriteCondition condition) { return {Kind::upload, std::move(condition)}; }
  static Action fetch() { return {Kind::fetch, std::nullopt}; }
  bool operator==(const Action&) const = default;
};

// A JSON object of texts, cleaned as the settings clean speaker names; none
// for anything else.
std::optional<Names> decode(std::string_view bytes);
// Pretty JSON, keys ascending, with a final line feed.
std::string encoded(const Names& names);
// `local` the settings' names, `remote` the listed object, `record` the
// state's copy as last synced; none when nothing is to be done.
std::optional<Action> action(const Names& local, const std::optional<RemoteFile>& remote,
                             const std::optional<BucketState::NamesRecord>& record);
// Key by key: the storage's value where it changed since `base`, else this
// computer's; an absent value removes the key. A value this computer `sent`
// without hearing the answer is its own, not a change made elsewhere, also
// when another computer merged it into the object since.
Names merge(const Names& base, const Names& local, const Names& remote,
            const std::optional<Names>& sent = {});

} // namespace BucketSpeakerNames

} // namespace velmora
