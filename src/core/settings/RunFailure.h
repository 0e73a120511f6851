#pragma once

#include <string>

namespace velmora {

class JsonValue;
class JsonReader;
template <typename T> struct JsonType;

// One failed item of a run or pass.
struct RunFailure {
  // The recording id.
  std::string id;
  std::string error;

  bool operator==(const RunFailure&) const = default;
};

JsonValue toJson(const RunFailure& failure);
RunFailure fromJson(const JsonReader& reader, JsonType<RunFailure>);

} // namespace velmora
