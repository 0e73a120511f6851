/*
 * Converts the whole settings to JSON and back, handing the nested groups to their own
 * conversions. Reading first refuses unknown keys, then lays the present values over a default
 * object. It checks no value rules: an interval of 0 reads without error and fails only in
 * validate.
 */
#include "core/settings/Settings.h"

#include "core/foundation/JsonEncoding.h"
#include "core/settings/RecordFields.h"

namespace velmora {

JsonValue toJson(const Settings& settings) {
  JsonObjectBuilder object;
  object.set("data_dir", settings.dataDir);
  object.set("interval_minutes", settings.intervalMinutes);
  object.set("request_delay_ms", settings.requestDelayMs);
  object.set("api_base", settings.apiBase);
  object.set("start_at_login", settings.startAtLogin);
  object.set("trash_removed_recordings", settings.trashRemovedRecordings);
  object.set("transcription", settings.transcription);
  object.set("processing", settings.processing);
  if (!settings.updates.check) object.set("updates", settings.updates);
  // Compares the whole group, not just its enabled flag, so storage that is off but has other
  // changed fields is kept.
  if (settings.storage != StorageSettings()) object.set("storage", settings.storage);
  return object.build();
}

Settings fromJson(const JsonReader& reader, JsonType<Settings>) {
  // This list must name every key read below and written by toJson; a key missing here would make
  // a file we wrote ourselves unreadable.
  rejectUnknownKeys(reader,
                    {"data_dir", "interval_minutes", "request_delay_ms", "api_base", "start_at_login",
                     "trash_removed_recordings", "transcription", "processing", "updates", "storage"});
  Settings settings;
  readField(reader, "data_dir", settings.dataDir);
  readField(reader, "interval_minutes", settings.intervalMinutes);
  readField(reader, "request_delay_ms", settings.requestDelayMs);
  readField(reader, "api_base", settings.apiBase);
  readField(reader, "start_at_login", settings.startAtLogin);
  readField(reader, "trash_removed_recordings", settings.trashRemovedRecordings);
  readField(reader, "transcription", settings.transcription);
  readField(reader, "processing", settings.processing);
  readField(reader, "updates", settings.updates);
  readField(reader, "storage", settings.storage);
  return settings;
}

} // namespace velmora
