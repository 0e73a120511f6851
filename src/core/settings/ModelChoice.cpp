#include "core/settings/ModelChoice.h"

#include "core/foundation/JsonEncoding.h"
#include "core/foundation/JsonReader.h"
#include "core/settings/RecordFields.h"

namespace velmora {

JsonValue toJson(const ModelChoice& choice) {
  return JsonObjectBuilder().set("provider", choice.provider).set("model", choice.model).build();
}

ModelChoice fromJson(const JsonReader& reader, JsonType<ModelChoice>) {
  rejectUnknownKeys(reader, {"provider", "model"});
  // Read as text first, so that a null or a number is reported against the
  // type a provider is stored as.
  auto provider = reader.member("provider");
  provider.as<std::string>();
  return {provider.as<ModelProvider>(), reader.required<std::string>("model")};
}

} // namespace velmora
