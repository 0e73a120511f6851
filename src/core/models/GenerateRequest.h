#pragma once

#include <cstdint>
#include <string>

namespace velmora {

// One system-plus-user prompt to one model.
struct GenerateRequest {
  // The provider's model id.
  std::string model;
  // The instructions; sent also when empty.
  std::string system;
  // The text to work on.
  std::string user;
  // The most output tokens the answer may use.
  std::int64_t maxOutputTokens = 0;

  bool operator==(const GenerateRequest&) const = default;
};

} // namespace velmora
