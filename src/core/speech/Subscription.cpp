/*
 * Decodes the subscription from JSON; only the two character counts must be there, and decoding
 * fails without them.
 */
#include "core/speech/Subscription.h"

#include "core/foundation/JsonReader.h"

namespace velmora {

Subscription fromJson(const JsonReader& reader, JsonType<Subscription>) {
  Subscription subscription;
  // An absent tier leaves the text empty, so callers cannot tell it from an empty one.
  if (reader.contains("tier")) subscription.tier = reader.required<std::string>("tier");
  subscription.status = reader.optional<std::string>("status");
  subscription.characterCount = reader.required<std::uint64_t>("character_count");
  subscription.characterLimit = reader.required<std::uint64_t>("character_limit");
  subscription.nextCharacterCountResetUnix = reader.optional<std::int64_t>("next_character_count_reset_unix");
  return subscription;
}

} // namespace velmora
