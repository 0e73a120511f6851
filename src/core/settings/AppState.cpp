/*
 * Writes the remembered state as a JSON object and reads it back under the same keys, leaving the
 * nested records to their own conversions.
 */
#include "core/settings/AppState.h"

#include "core/foundation/JsonEncoding.h"
#include "core/foundation/JsonReader.h"
#include "core/settings/RecordFields.h"

namespace velmora {

JsonValue toJson(const AppState& state) {
  JsonObjectBuilder object;
  object.set("last_run", state.lastRun);
  object.set("auth_notification_sent", state.authNotificationSent);
  object.set("transcription", state.transcription);
  // An omitted value cannot be read back, so these tests may pass over nothing but a default.
  if (!state.processing.isEmpty()) object.set("processing", state.processing);
  if (!state.deleted.empty()) object.set("deleted", state.deleted);
  if (!state.storage.isEmpty()) object.set("storage", state.storage);
  return object.build();
}

AppState fromJson(const JsonReader& reader, JsonType<AppState>) {
  // Starting from the defaults matches `toJson`, where a missing "processing", "deleted" or
  // "storage" stands for its default.
  AppState state;
  state.lastRun = reader.optional<RunSummary>("last_run");
  readField(reader, "auth_notification_sent", state.authNotificationSent);
  readField(reader, "transcription", state.transcription);
  readField(reader, "processing", state.processing);
  readField(reader, "deleted", state.deleted);
  readField(reader, "storage", state.storage);
  return state;
}

} // namespace velmora
