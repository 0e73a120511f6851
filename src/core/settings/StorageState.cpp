/*
 * Tracks why the storage sync is paused and whether that pause was notified, and stores both in
 * JSON with the alerted failures and the last success.
 */
#include "core/settings/StorageState.h"

#include "core/foundation/JsonEncoding.h"
#include "core/foundation/JsonReader.h"
#include "core/settings/RecordFields.h"

namespace velmora {

void StorageState::pause(StoragePause reason) {
  // An empty optional equals no reason, so the first pause always passes this test. A repeated
  // reason keeps pauseNotified, which prevents a second notice.
  if (paused == reason) return;
  paused = reason;
  pauseNotified = false;
}

void StorageState::resume() {
  paused.reset();
  pauseNotified = false;
}

JsonValue toJson(const StorageState& state) {
  return JsonObjectBuilder()
      .set("paused", state.paused)
      .set("pause_notified", state.pauseNotified)
      .set("failures_alerted", state.failuresAlerted)
      .set("last_success_at", state.lastSuccessAt)
      .build();
}

StorageState fromJson(const JsonReader& reader, JsonType<StorageState>) {
  StorageState state;
  // Read as plain text because the StoragePause reader would fail on an unknown reason.
  if (auto text = reader.optional<std::string>("paused")) state.paused = storagePauseFromRawValue(*text);
  readField(reader, "pause_notified", state.pauseNotified);
  readField(reader, "failures_alerted", state.failuresAlerted);
  state.lastSuccessAt = reader.optional<Timestamp>("last_success_at");
  return state;
}

} // namespace velmora
