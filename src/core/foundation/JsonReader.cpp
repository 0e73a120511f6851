#include "core/foundation/JsonReader.h"

#include <cmath>

namespace velmora {
namespace {

CodingPath extended(const CodingPath& path, CodingKey key) {
  CodingPath result = path;
  result.push_back(std::move(key));
  return result;
}

// 2^63 and 2^64 exactly; every double below them converts to the integer type.
constexpr double signedLimit = 9223372036854775808.0;
constexpr double unsignedLimit = 18446744073709551616.0;

bool isWhole(double value) { return std::trunc(value) == value; }

// Stand-ins that name the expected type of an object or an array in failures.
using AnyObject = std::map<std::string, int>;
using AnyArray = std::vector<int>;

} // namespace

JsonReader JsonReader::parse(std::string_view bytes) {
  std::shared_ptr<const nlohmann::json> document;
  try {
    document = std::make_shared<const nlohmann::json>(nlohmann::json::parse(bytes));
  } catch (const nlohmann::json::exception& error) {
    throw DecodingError::dataCorrupted(std::string("the data is not valid JSON: ") + error.what(), {});
  }
  const nlohmann::json* root = document.get();
  return JsonReader(std::move(document), root, {});
}

const nlohmann::json& JsonReader::objectNode() const {
  if (isNull()) valueNotFound(typeName<AnyObject>());
  if (!node_->is_object()) typeMismatch(typeName<AnyObject>());
  return *node_;
}

std::vector<std::string> JsonReader::keys() const {
  std::vector<std::string> result;
  for (const auto& item : objectNode().items()) result.push_back(item.key());
  return result;
}

bool JsonReader::contains(std::string_view key) const { return objectNode().contains(std::string(key)); }

std::optional<JsonReader> JsonReader::lookup(std::string_view key) const {
  const auto& object = objectNode();
  auto found = object.find(std::string(key));
  if (found == object.end()) return std::nullopt;
  return JsonReader(document_, &*found, extended(path_, CodingKey::key(std::string(key))));
}

JsonReader JsonReader::member(std::string_view key) const {
  auto found = lookup(key);
  if (!found) throw DecodingError::keyNotFound(std::string(key), path_);
  return *found;
}

std::vector<JsonReader> JsonReader::elements() const {
  if (isNull()) valueNotFound(typeName<AnyArray>());
  if (!node_->is_array()) typeMismatch(typeName<AnyArray>());
  std::vector<JsonReader> result;
  result.reserve(node_->size());
  int index = 0;
  for (const auto& element : *node_) {
    result.push_back(JsonReader(document_, &element, extended(path_, CodingKey::index(index))));
    ++index;
  }
  return result;
}

void JsonReader::fail(std::string debugDescription) const {
  throw DecodingError::dataCorrupted(std::move(debugDescription), path_);
}

void JsonReader::typeMismatch(std::string expectedType) const {
  throw DecodingError::typeMismatch(std::move(expectedType), path_);
}

void JsonReader::valueNotFound(std::string expectedType) const {
  throw DecodingError::valueNotFound(std::move(expectedType), path_);
}

bool JsonReader::readBool() const {
  if (!node_->is_boolean()) typeMismatch(typeName<bool>());
  return node_->get<bool>();
}

std::int64_t JsonReader::readSigned(std::int64_t lowest, std::int64_t highest,
                                    const std::string& name) const {
  if (!node_->is_number()) typeMismatch(name);
  auto doesNotFit = [&] { fail("number " + node_->dump() + " does not fit in " + name); };
  if (node_->is_number_unsigned()) {
    auto value = node_->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(highest)) doesNotFit();
    return static_cast<std::int64_t>(value);
  }
  if (node_->is_number_integer()) {
    auto value = node_->get<std::int64_t>();
    if (value < lowest || value > highest) doesNotFit();
    return value;
  }
  auto value = node_->get<double>();
  if (!isWhole(value) || value < -signedLimit || value >= signedLimit) doesNotFit();
  auto whole = static_cast<std::int64_t>(value);
  if (whole < lowest || whole > highest) doesNotFit();
  return whole;
}

std::uint64_t JsonReader::readUnsigned(std::uint64_t highest, const std::string& name) const {
  if (!node_->is_number()) typeMismatch(name);
  auto doesNotFit = [&] { fail("number " + node_->dump() + " does not fit in " + name); };
  if (node_->is_number_unsigned()) {
    auto value = node_->get<std::uint64_t>();
    if (value > highest) doesNotFit();
    return value;
  }
  std::uint64_t whole = 0;
  if (node_->is_number_integer()) {
    auto value = node_->get<std::int64_t>();
    if (value < 0) doesNotFit();
    whole = static_cast<std::uint64_t>(value);
  } else {
    auto value = node_->get<double>();
    if (!isWhole(value) || value < 0 || value >= unsignedLimit) doesNotFit();
    whole = static_cast<std::uint64_t>(value);
  }
  if (whole > highest) doesNotFit();
  return whole;
}

double JsonReader::readDouble(const std::string& name) const {
  if (!node_->is_number()) typeMismatch(name);
  return node_->get<double>();
}

float JsonReader::readFloat() const {
  auto value = readDouble(typeName<float>());
  // Halfway between the largest float and 2^128: from here on a double rounds to infinity.
  constexpr double floatOverflow = 0x1.ffffffp127;
  if (std::fabs(value) >= floatOverflow) fail("number " + node_->dump() + " does not fit in Float");
  return static_cast<float>(value);
}

std::string JsonReader::readString() const {
  if (!node_->is_string()) typeMismatch(typeName<std::string>());
  return node_->get<std::string>();
}

} // namespace velmora
