#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velmora {

class JsonValue;
class JsonReader;
template <typename T> struct JsonType;

// Why the storage sync is paused.
enum class StoragePause { key, noBucket, foreignPrefix, unknownSchema };

inline constexpr std::array<StoragePause, 4> allStoragePauses{
    StoragePause::key, StoragePause::noBucket, StoragePause::foreignPrefix, StoragePause::unknownSchema};

std::string_view rawValue(StoragePause pause);
// Exact, case-sensitive match of the raw text; none for any other text.
std::optional<StoragePause> storagePauseFromRawValue(std::string_view text);

// In JSON a storage pause is its raw text; any other text fails as corrupt data.
JsonValue toJson(StoragePause pause);
StoragePause fromJson(const JsonReader& reader, JsonType<StoragePause>);

} // namespace velmora
