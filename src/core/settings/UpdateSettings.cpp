/*
 * Stores the update check as a JSON object with the single key "check"; a new setting needs its
 * key in toJson and in both calls below.
 */
#include "core/settings/UpdateSettings.h"

#include "core/foundation/JsonEncoding.h"
#include "core/settings/RecordFields.h"

namespace velmora {

JsonValue toJson(const UpdateSettings& settings) {
  return JsonObjectBuilder().set("check", settings.check).build();
}

UpdateSettings fromJson(const JsonReader& reader, JsonType<UpdateSettings>) {
  rejectUnknownKeys(reader, {"check"});
  UpdateSettings settings;
  readField(reader, "check", settings.check);
  return settings;
}

} // namespace velmora
