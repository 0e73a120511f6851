/*
 * Decodes usage statistics from JSON; both keys are required, and the list lengths are not
 * compared.
 */
#include "core/speech/Usage.h"

#include "core/foundation/JsonReader.h"

namespace velmora {

Usage fromJson(const JsonReader& reader, JsonType<Usage>) {
  return {reader.required<std::vector<std::int64_t>>("time"),
          reader.required<std::map<std::string, std::vector<double>>>("usage")};
}

} // namespace velmora
