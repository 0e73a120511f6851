#pragma once

namespace velmora {

class JsonValue;
class JsonReader;
template <typename T> struct JsonType;

// The update check.
struct UpdateSettings {
  // Look for a new version once a day.
  bool check = true;

  bool operator==(const UpdateSettings&) const = default;
};

JsonValue toJson(const UpdateSettings& settings);
UpdateSettings fromJson(const JsonReader& reader, JsonType<UpdateSettings>);

} // namespace velmora
