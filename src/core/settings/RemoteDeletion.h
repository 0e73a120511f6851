#pragma once

#include <string>

namespace velmora {

class JsonValue;
class JsonReader;
template <typename T> struct JsonType;

// A transcript the user asked the speech service to delete whose deletion
// has not succeeded yet; it is tried again on later runs.
struct RemoteDeletion {
  std::string recordingID;
  // The service's identifier of its stored copy.
  std::string transcriptionID;

  bool operator==(const RemoteDeletion&) const = default;
};

JsonValue toJson(const RemoteDeletion& deletion);
RemoteDeletion fromJson(const JsonReader& reader, JsonType<RemoteDeletion>);

} // namespace velmora
