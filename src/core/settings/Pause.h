#pragma once

#include <optional>
#include <string_view>

namespace velmora {

class JsonValue;
class JsonReader;
template <typename T> struct JsonType;

// Why transcription or the refinement steps of a provider are paused.
enum class Pause { quota, key };

std::string_view rawValue(Pause pause);
// Exact, case-sensitive match of the raw text; none for any other text.
std::optional<Pause> pauseFromRawValue(std::string_view text);

// In JSON a pause is its raw text; any other text fails as corrupt data.
JsonValue toJson(Pause pause);
Pause fromJson(const JsonReader& reader, JsonType<Pause>);

} // namespace velmora
