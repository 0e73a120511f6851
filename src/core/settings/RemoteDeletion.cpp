/*
 * Converts a pending deletion to a JSON object with two keys and back; reading requires both.
 */
#include "core/settings/RemoteDeletion.h"

#include "core/foundation/JsonEncoding.h"
#include "core/foundation/JsonReader.h"

namespace velmora {

JsonValue toJson(const RemoteDeletion& deletion) {
  return JsonObjectBuilder()
      .set("recording_id", deletion.recordingID)
      .set("transcription_id", deletion.transcriptionID)
      .build();
}

RemoteDeletion fromJson(const JsonReader& reader, JsonType<RemoteDeletion>) {
  // The values fill the struct by position; both are strings, so a swap would still compile.
  return {reader.required<std::string>("recording_id"), reader.required<std::string>("transcription_id")};
}

} // namespace velmora
