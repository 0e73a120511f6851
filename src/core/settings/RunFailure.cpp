/*
 * Converts one failed item to JSON and back; reading requires both keys and fills the struct in
 * the order of its fields.
 */
#include "core/settings/RunFailure.h"

#include "core/foundation/JsonEncoding.h"
#include "core/foundation/JsonReader.h"

namespace velmora {

JsonValue toJson(const RunFailure& failure) {
  return JsonObjectBuilder().set("id", failure.id).set("error", failure.error).build();
}

RunFailure fromJson(const JsonReader& reader, JsonType<RunFailure>) {
  return {reader.required<std::string>("id"), reader.required<std::string>("error")};
}

} // namespace velmora
