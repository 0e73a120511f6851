#include "core/foundation/JsonReader.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace velmora {

// The values of a document in document order, each container followed by
// everything inside it, with every text in one buffer. A flat list costs a
// fraction of a tree of separately allocated nodes to build, read and free.
class JsonReader::Document {
public:
  enum class Kind : std::uint8_t {
    null,
    boolean,
    signedInteger,
    unsignedInteger,
    floating,
    string,
    array,
    object
  };

  // A piece of `texts`.
  struct Text {
    std::uint32_t offset;
    std::uint32_t length;
  };

  static constexpr std::uint32_t noParent = UINT32_MAX;

  struct Node {
    Kind kind = Kind::null;
    std::uint32_t parent = noParent;
    // One past the last node inside this one; the next node for a scalar.
    std::uint32_t end = 0;
    // The member's key when the parent is an object.
    Text key{};
    union {
      bool boolean;
      std::int64_t signedInteger;
      std::uint64_t unsignedInteger;
      double floating;
      Text string;
    } value{};
  };

  std::vector<Node> nodes;
  std::string texts;

  std::string_view text(Text piece) const {
    return std::string_view(texts).substr(piece.offset, piece.length);
  }
  const Node& node(std::uint32_t index) const { return nodes[index]; }
  // The first node inside a container, and the one after a given child.
  std::uint32_t firstChild(std::uint32_t index) const { return index + 1; }
  std::uint32_t nextSibling(std::uint32_t index) const { return nodes[index].end; }
};

namespace {

using Document = JsonReader::Document;
using Kind = Document::Kind;

// 2^63 and 2^64 exactly; every double below them converts to the integer type.
constexpr double signedLimit = 9223372036854775808.0;
constexpr double unsignedLimit = 18446744073709551616.0;

bool isWhole(double value) { return std::trunc(value) == value; }

// Stand-ins that name the expected type of an object or an array in failures.
using AnyObject = std::map<std::string, int>;
using AnyArray = std::vector<int>;

// Receives the parser's events and lays the values down as a Document.
class DocumentBuilder {
public:
  explicit DocumentBuilder(std::size_t inputSize) {
    // Room for a small document at once (texts never outgrow the input, and
    // a value takes a dozen bytes or more of it); a large one grows as it is read.
    const auto expected = std::min<std::size_t>(inputSize, 64 * 1024);
    document_.texts.reserve(expected);
    document_.nodes.reserve(expected / 12 + 1);
  }

  Document finish() { return std::move(document_); }
  const std::string& failure() const { return failure_; }

  bool null() {
    add(Kind::null);
    return true;
  }
  bool boolean(bool value) {
    add(Kind::boolean).value.boolean = value;
    return true;
  }
  bool number_integer(std::int64_t value) {
    add(Kind::signedInteger).value.signedInteger = value;
    return true;
  }
  bool number_unsigned(std::uint64_t value) {
    add(Kind::unsignedInteger).value.unsignedInteger = value;
    return true;
  }
  bool number_float(double value, const std::string&) {
    add(Kind::floating).value.floating = value;
    return true;
  }
  bool string(std::string& value) {
    const auto text = keep(value);
    add(Kind::string).value.string = text;
    return true;
  }
  bool binary(nlohmann::json::binary_t&) { return refuse("binary values are not JSON"); }
  bool start_object(std::size_t) { return open(Kind::object); }
  bool key(std::string& key) {
    pendingKey_ = keep(key);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Kind::array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& error) {
    return refuse(error.what());
  }

private:
  Document::Node& add(Kind kind) {
    auto& node = document_.nodes.emplace_back();
    node.kind = kind;
    node.parent = open_.empty() ? Document::noParent : open_.back();
    node.key = pendingKey_;
    node.end = static_cast<std::uint32_t>(document_.nodes.size());
    pendingKey_ = {};
    return node;
  }
  bool open(Kind kind) {
    if (open_.size() == JsonReader::maxDepth)
      return refuse(fmt::format("nested more than {} levels deep", JsonReader::maxDepth));
    add(kind);
    open_.push_back(static_cast<std::uint32_t>(document_.nodes.size() - 1));
    return true;
  }
  bool close() {
    document_.nodes[open_.back()].end = static_cast<std::uint32_t>(document_.nodes.size());
    open_.pop_back();
    return true;
  }
  Document::Text keep(std::string_view text) {
    Document::Text piece{static_cast<std::uint32_t>(document_.texts.size()),
                         static_cast<std::uint32_t>(text.size())};
    document_.texts.append(text);
    return piece;
  }
  bool refuse(std::string failure) {
    failure_ = std::move(failure);
    return false;
  }

  Document document_;
  std::vector<std::uint32_t> open_;
  Document::Text pendingKey_{};
  std::string failure_;
};

} // namespace

JsonReader JsonReader::parse(std::string_view bytes) {
  // Positions are kept in 32 bits.
  if (bytes.size() >= UINT32_MAX) throw DecodingError::dataCorrupted("the data is too large to be read", {});
  DocumentBuilder builder(bytes.size());
  if (!nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &builder))
    throw DecodingError::dataCorrupted("the data is not valid JSON: " + builder.failure(), {});
  return JsonReader(std::make_shared<const Document>(builder.finish()), 0);
}

CodingPath JsonReader::codingPath() const {
  CodingPath path;
  for (auto index = node_; document_->node(index).parent != Document::noParent;) {
    const auto& node = document_->node(index);
    const auto parent = node.parent;
    if (document_->node(parent).kind == Kind::object) {
      path.push_back(CodingKey::key(std::string(document_->text(node.key))));
    } else {
      int position = 0;
      for (auto sibling = document_->firstChild(parent); sibling != index;
           sibling = document_->nextSibling(sibling))
        ++position;
      path.push_back(CodingKey::index(position));
    }
    index = parent;
  }
  std::reverse(path.begin(), path.end());
  return path;
}

bool JsonReader::isNull() const { return document_->node(node_).kind == Kind::null; }

bool JsonReader::isNumber() const {
  const auto kind = document_->node(node_).kind;
  return kind == Kind::signedInteger || kind == Kind::unsignedInteger || kind == Kind::floating;
}

bool JsonReader::isString() const { return document_->node(node_).kind == Kind::string; }

void JsonReader::expectObject() const {
  if (isNull()) valueNotFound(typeName<AnyObject>());
  if (document_->node(node_).kind != Kind::object) typeMismatch(typeName<AnyObject>());
}

std::vector<std::string> JsonReader::keys() const {
  expectObject();
  std::vector<std::string> result;
  const auto end = document_->node(node_).end;
  for (auto child = document_->firstChild(node_); child != end; child = document_->nextSibling(child))
    result.emplace_back(document_->text(document_->node(child).key));
  std::sort(result.begin(), result.end());
  result.erase(std::unique(result.begin(), result.end()), result.end());
  return result;
}

bool JsonReader::contains(std::string_view key) const { return lookup(key).has_value(); }

std::optional<JsonReader> JsonReader::lookup(std::string_view key) const {
  expectObject();
  // Of a key written twice, the last value counts.
  std::optional<std::uint32_t> found;
  const auto end = document_->node(node_).end;
  for (auto child = document_->firstChild(node_); child != end; child = document_->nextSibling(child))
    if (document_->text(document_->node(child).key) == key) found = child;
  if (!found) return std::nullopt;
  return JsonReader(document_, *found);
}

std::map<std::string, JsonReader> JsonReader::membersByKey() const {
  expectObject();
  std::map<std::string, JsonReader> members;
  const auto end = document_->node(node_).end;
  for (auto child = document_->firstChild(node_); child != end; child = document_->nextSibling(child))
    members.insert_or_assign(std::string(document_->text(document_->node(child).key)),
                             JsonReader(document_, child));
  return members;
}

JsonReader JsonReader::member(std::string_view key) const {
  auto found = lookup(key);
  if (!found) throw DecodingError::keyNotFound(std::string(key), codingPath());
  return *found;
}

std::vector<JsonReader> JsonReader::elements() const {
  if (isNull()) valueNotFound(typeName<AnyArray>());
  if (document_->node(node_).kind != Kind::array) typeMismatch(typeName<AnyArray>());
  std::vector<JsonReader> result;
  const auto end = document_->node(node_).end;
  for (auto child = document_->firstChild(node_); child != end; child = document_->nextSibling(child))
    result.push_back(JsonReader(document_, child));
  return result;
}

void JsonReader::fail(std::string debugDescription) const {
  throw DecodingError::dataCorrupted(std::move(debugDescription), codingPath());
}

void JsonReader::typeMismatch(std::string_view expectedType) const {
  throw DecodingError::typeMismatch(std::string(expectedType), codingPath());
}

void JsonReader::valueNotFound(std::string_view expectedType) const {
  throw DecodingError::valueNotFound(std::string(expectedType), codingPath());
}

void JsonReader::doesNotFit(std::string_view typeName) const {
  const auto& node = document_->node(node_);
  std::string number;
  switch (node.kind) {
  case Kind::signedInteger:
    number = std::to_string(node.value.signedInteger);
    break;
  case Kind::unsignedInteger:
    number = std::to_string(node.value.unsignedInteger);
    break;
  default:
    number = fmt::format("{}", node.value.floating);
  }
  fail(fmt::format("number {} does not fit in {}", number, typeName));
}

bool JsonReader::readBool() const {
  const auto& node = document_->node(node_);
  if (node.kind != Kind::boolean) typeMismatch(typeName<bool>());
  return node.value.boolean;
}

std::int64_t JsonReader::readSigned(std::int64_t lowest, std::int64_t highest, std::string_view name) const {
  const auto& node = document_->node(node_);
  switch (node.kind) {
  case Kind::unsignedInteger:
    if (node.value.unsignedInteger > static_cast<std::uint64_t>(highest)) doesNotFit(name);
    return static_cast<std::int64_t>(node.value.unsignedInteger);
  case Kind::signedInteger:
    if (node.value.signedInteger < lowest || node.value.signedInteger > highest) doesNotFit(name);
    return node.value.signedInteger;
  case Kind::floating: {
    const auto value = node.value.floating;
    if (!isWhole(value) || value < -signedLimit || value >= signedLimit) doesNotFit(name);
    const auto whole = static_cast<std::int64_t>(value);
    if (whole < lowest || whole > highest) doesNotFit(name);
    return whole;
  }
  default:
    typeMismatch(name);
  }
}

std::uint64_t JsonReader::readUnsigned(std::uint64_t highest, std::string_view name) const {
  const auto& node = document_->node(node_);
  std::uint64_t whole = 0;
  switch (node.kind) {
  case Kind::unsignedInteger:
    whole = node.value.unsignedInteger;
    break;
  case Kind::signedInteger:
    if (node.value.signedInteger < 0) doesNotFit(name);
    whole = static_cast<std::uint64_t>(node.value.signedInteger);
    break;
  case Kind::floating: {
    const auto value = node.value.floating;
    if (!isWhole(value) || value < 0 || value >= unsignedLimit) doesNotFit(name);
    whole = static_cast<std::uint64_t>(value);
    break;
  }
  default:
    typeMismatch(name);
  }
  if (whole > highest) doesNotFit(name);
  return whole;
}

double JsonReader::readDouble(std::string_view name) const {
  const auto& node = document_->node(node_);
  switch (node.kind) {
  case Kind::unsignedInteger:
    return static_cast<double>(node.value.unsignedInteger);
  case Kind::signedInteger:
    return static_cast<double>(node.value.signedInteger);
  case Kind::floating:
    return node.value.floating;
  default:
    typeMismatch(name);
  }
}

float JsonReader::readFloat() const {
  auto value = readDouble(typeName<float>());
  // Halfway between the largest float and 2^128: from here on a double rounds to infinity.
  constexpr double floatOverflow = 0x1.ffffffp127;
  if (std::fabs(value) >= floatOverflow) doesNotFit(typeName<float>());
  return static_cast<float>(value);
}

std::string JsonReader::readString() const {
  const auto& node = document_->node(node_);
  if (node.kind != Kind::string) typeMismatch(typeName<std::string>());
  return std::string(document_->text(node.value.string));
}

} // namespace velmora
