#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace velmora {

class JsonReader;
template <typename T> struct JsonType;

// The account's usage statistics in hourly buckets.
struct Usage {
  // The start of each bucket in Unix milliseconds.
  std::vector<std::int64_t> time;
  // For each product type, one value per bucket in the order of `time`.
  std::map<std::string, std::vector<double>> usage;

  bool operator==(const Usage&) const = default;
};

Usage fromJson(const JsonReader& reader, JsonType<Usage>);

} // namespace velmora
