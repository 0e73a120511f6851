#include "core/foundation/JsonReader.h"

#include "core/foundation/FileContents.h"

#include <fmt/format.h>
#include <sanitizer/asan_interface.h>
#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace velmora {

// The values of a document in document order, each container followed by
// everything inside it, then every text, all in one allocation made at the
// document's size. A flat list costs a fraction of a tree of separately
// allocated nodes to build, read and free.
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

  // A piece of the texts.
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

  // The texts are kept in the room of further nodes after the last value.
  Document(std::size_t nodeCapacity, std::size_t textCapacity)
      : room_(SpareRoom::take(nodeCapacity + (textCapacity + sizeof(Node) - 1) / sizeof(Node))),
        texts_(reinterpret_cast<char*>(room_.nodes.get() + nodeCapacity)) {}
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document() { SpareRoom::giveBack(std::move(room_)); }

  // Appends within the capacity given when the document was made.
  Node& addNode() { return room_.nodes[nodeCount_++] = Node{}; }
  Text addText(std::string_view text) {
    const Text piece{textSize_, static_cast<std::uint32_t>(text.size())};
    std::copy(text.begin(), text.end(), texts_ + textSize_);
    textSize_ += piece.length;
    return piece;
  }
  std::uint32_t nodeCount() const { return nodeCount_; }
  Node& node(std::uint32_t index) { return room_.nodes[index]; }

  std::string_view text(Text piece) const { return std::string_view(texts_ + piece.offset, piece.length); }
  const Node& node(std::uint32_t index) const { return room_.nodes[index]; }
  // The first node inside a container, and the one after a given child.
  std::uint32_t firstChild(std::uint32_t index) const { return index + 1; }
  std::uint32_t nextSibling(std::uint32_t index) const { return node(index).end; }

private:
  // Made as `Room{}` when empty.
  struct Room {
    std::unique_ptr<Node[]> nodes;
    std::size_t capacity;
  };

  // A thread keeps the room of the last small document it dropped for its
  // next: a scan decodes thousands of manifests one after another, and fresh
  // room for each would land on fresh pages between the records the scan
  // keeps. The kept room is poisoned for the address sanitizer until taken.
  class SpareRoom {
  public:
    static Room take(std::size_t capacity) {
      if (!gone && slot.room.capacity >= capacity) {
        auto room = std::exchange(slot.room, Room{});
        ASAN_UNPOISON_MEMORY_REGION(room.nodes.get(), room.capacity * sizeof(Node));
        return room;
      }
      return Room{std::make_unique<Node[]>(capacity), capacity};
    }
    static void giveBack(Room room) {
      if (gone || room.capacity > keptNodes || room.capacity <= slot.room.capacity) return;
      ASAN_UNPOISON_MEMORY_REGION(slot.room.nodes.get(), slot.room.capacity * sizeof(Node));
      ASAN_POISON_MEMORY_REGION(room.nodes.get(), room.capacity * sizeof(Node));
      slot.room = std::move(room);
    }

  private:
    static constexpr std::size_t keptNodes = 64 * 1024 / sizeof(Node);
    struct Slot {
      Room room;
      // A document dropped while the thread's own objects are destroyed frees its room.
      ~Slot() {
        ASAN_UNPOISON_MEMORY_REGION(room.nodes.get(), room.capacity * sizeof(Node));
        gone = true;
      }
    };
    static thread_local inline bool gone = false;
    static thread_local inline Slot slot{};
  };

  Room room_;
  char* texts_;
  std::uint32_t nodeCount_ = 0;
  std::uint32_t textSize_ = 0;
};

namespace {

using Document = JsonReader::Document;
using Kind = Document::Kind;

// 2^63 and 2^64 exactly; every double below them converts to the integer type.
constexpr double signedLimit = 9223372036854775808.0;
constexpr double unsignedLimit = 18446744073709551616.0;

// simdjson counts a level more for an object's members than for an array's
// elements: its own limit, one above ours, only bounds its work, and the
// walk below keeps ours exactly.
constexpr std::size_t parserDepth = JsonReader::maxDepth + 1;
// A parser keeps buffers of some fifteen bytes per byte of the largest text
// it has read; past this size of text they are given back after the parse.
constexpr std::size_t keptParserCapacity = 256 * 1024;
constexpr std::size_t smallestParserCapacity = 4096;

// What a text needs beyond its end to be parsed where it lies.
constexpr std::size_t roomNeeded = simdjson::SIMDJSON_PADDING;
static_assert(FileContents::spareRoom >= roomNeeded);

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

bool isWhole(double value) { return std::trunc(value) == value; }

// Stand-ins that name the expected type of an object or an array in failures.
using AnyObject = std::map<std::string, int>;
using AnyArray = std::vector<int>;

[[noreturn]] void refuseAsNotJson(std::string_view reason) {
  throw DecodingError::dataCorrupted(fmt::format("the data is not valid JSON: {}", reason), {});
}

// Each thread's parser, its buffers reused from one text to the next.
simdjson::dom::parser& threadParser() {
  thread_local simdjson::dom::parser parser;
  return parser;
}

// Lends the thread's parser for one parse, set to the depth limit, and gives
// back what a large text made it allocate, also when the parse fails.
class ParserLoan {
public:
  explicit ParserLoan(std::size_t textSize) {
    // A parser made or given back since the last parse has the library's depth.
    if (parser_.max_depth() != parserDepth &&
        parser_.allocate(std::max(textSize, smallestParserCapacity), parserDepth) == simdjson::MEMALLOC)
      throw std::bad_alloc();
  }
  ParserLoan(const ParserLoan&) = delete;
  ParserLoan& operator=(const ParserLoan&) = delete;
  ~ParserLoan() {
    if (parser_.capacity() > keptParserCapacity) parser_ = simdjson::dom::parser{};
  }

  simdjson::dom::element parse(std::string_view text, bool roomBeyond) {
    simdjson::dom::element root;
    // Without room beyond the text, the parser copies it into a buffer that has it.
    auto error = parser_.parse(text.data(), text.size(), !roomBeyond).get(root);
    if (error == simdjson::NUMBER_ERROR) {
      if (const auto rewritten = wideIntegersAsFractions(text))
        error = parser_.parse(rewritten->data(), rewritten->size()).get(root);
    }
    // Memory running out says nothing of the text.
    if (error == simdjson::MEMALLOC) throw std::bad_alloc();
    if (error) refuseAsNotJson(simdjson::error_message(error));
    return root;
  }

private:
  static bool isNumberOrWordByte(char byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
           byte == '-' || byte == '+' || byte == '.';
  }

  // Whether `token` is an integer, digits only, beyond every 64-bit integer type.
  static bool isWideInteger(std::string_view token) {
    const bool negative = token.starts_with('-');
    const auto digits = token.substr(negative ? 1 : 0);
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    std::int64_t signedValue = 0;
    std::uint64_t unsignedValue = 0;
    const auto* end = token.data() + token.size();
    const auto result = negative ? std::from_chars(token.data(), end, signedValue)
                                 : std::from_chars(token.data(), end, unsignedValue);
    return result.ec == std::errc::result_out_of_range;
  }

  // An integer beyond 64 bits reads as the nearest double, as JSON readers
  // commonly give it; simdjson refuses it, so such integers outside texts
  // get a zero fraction for a second parse. None when there is none.
  static std::optional<std::string> wideIntegersAsFractions(std::string_view text) {
    std::string rewritten;
    std::size_t copied = 0;
    bool inString = false;
    for (std::size_t index = 0; index < text.size(); ++index) {
      const char byte = text[index];
      if (inString) {
        if (byte == '\\')
          ++index;
        else if (byte == '"')
          inString = false;
        continue;
      }
      if (byte == '"') {
        inString = true;
        continue;
      }
      if (!isNumberOrWordByte(byte)) continue;
      auto end = index;
      while (end < text.size() && isNumberOrWordByte(text[end])) ++end;
      if (isWideInteger(text.substr(index, end - index))) {
        rewritten.append(text.substr(copied, end - copied)).append(".0");
        copied = end;
      }
      index = end - 1;
    }
    if (copied == 0) return std::nullopt;
    return rewritten.append(text.substr(copied));
  }

  simdjson::dom::parser& parser_ = threadParser();
};

// Walks a parsed text in document order without recursion: `visit` gets each
// value with its key (empty in an array), `leave` the end of each container.
template <typename Visitor> void walk(simdjson::dom::element root, Visitor& visitor) {
  struct Open {
    bool isObject;
    simdjson::dom::array::iterator element, elementsEnd;
    simdjson::dom::object::iterator member, membersEnd;
  };
  std::vector<Open> open;
  const auto enter = [&](std::string_view key, simdjson::dom::element value) {
    visitor.visit(key, value);
    const auto type = value.type();
    if (type != simdjson::dom::element_type::ARRAY && type != simdjson::dom::element_type::OBJECT) return;
    if (open.size() == JsonReader::maxDepth)
      refuseAsNotJson(fmt::format("nested more than {} levels deep", JsonReader::maxDepth));
    if (type == simdjson::dom::element_type::ARRAY) {
      const auto array = value.get_array().value_unsafe();
      open.push_back({false, array.begin(), array.end(), {}, {}});
    } else {
      const auto object = value.get_object().value_unsafe();
      open.push_back({true, {}, {}, object.begin(), object.end()});
    }
  };
  enter({}, root);
  while (!open.empty()) {
    auto& top = open.back();
    if (top.isObject ? top.member == top.membersEnd : top.element == top.elementsEnd) {
      visitor.leave();
      open.pop_back();
    } else if (top.isObject) {
      const auto member = top.member++;
      enter(member.key(), member.value());
    } else {
      enter({}, *top.element++);
    }
  }
}

// What a Document of a parsed text holds, counted first so that it is
// allocated once at its size.
struct DocumentSize {
  std::size_t nodes = 0;
  std::size_t textBytes = 0;

  void visit(std::string_view key, simdjson::dom::element value) {
    ++nodes;
    textBytes += key.size();
    if (value.type() == simdjson::dom::element_type::STRING)
      textBytes += value.get_string_length().value_unsafe();
  }
  void leave() {}
};

// Lays the values of a parsed text down in a Document made at their size.
class DocumentBuilder {
public:
  explicit DocumentBuilder(Document& document) : document_(document) {}

  void visit(std::string_view key, simdjson::dom::element value) {
    auto& node = document_.addNode();
    node.parent = open_.empty() ? Document::noParent : open_.back();
    node.key = document_.addText(key);
    node.end = document_.nodeCount();
    switch (value.type()) {
    case simdjson::dom::element_type::ARRAY:
    case simdjson::dom::element_type::OBJECT:
      node.kind = value.type() == simdjson::dom::element_type::ARRAY ? Kind::array : Kind::object;
      open_.push_back(document_.nodeCount() - 1);
      break;
    case simdjson::dom::element_type::INT64:
      node.kind = Kind::signedInteger;
      node.value.signedInteger = value.get_int64().value_unsafe();
      break;
    case simdjson::dom::element_type::UINT64:
      node.kind = Kind::unsignedInteger;
      node.value.unsignedInteger = value.get_uint64().value_unsafe();
      break;
    case simdjson::dom::element_type::DOUBLE:
      node.kind = Kind::floating;
      node.value.floating = value.get_double().value_unsafe();
      break;
    case simdjson::dom::element_type::STRING:
      node.kind = Kind::string;
      node.value.string = document_.addText(value.get_string().value_unsafe());
      break;
    case simdjson::dom::element_type::BOOL:
      node.kind = Kind::boolean;
      node.value.boolean = value.get_bool().value_unsafe();
      break;
    case simdjson::dom::element_type::NULL_VALUE:
      node.kind = Kind::null;
      break;
    }
  }
  void leave() {
    document_.node(open_.back()).end = document_.nodeCount();
    open_.pop_back();
  }

private:
  Document& document_;
  std::vector<std::uint32_t> open_;
};

} // namespace

JsonReader JsonReader::parse(std::string_view bytes) { return parseText(bytes, false); }

JsonReader JsonReader::parse(const std::string& bytes) {
  return parseText(bytes, bytes.capacity() - bytes.size() >= roomNeeded);
}

JsonReader JsonReader::parseText(std::string_view bytes, bool roomBeyond) {
  // Positions are kept in 32 bits.
  if (bytes.size() >= UINT32_MAX) throw DecodingError::dataCorrupted("the data is too large to be read", {});
  if (bytes.starts_with(byteOrderMark)) bytes.remove_prefix(byteOrderMark.size());
  // An empty view may have no data at all, which the parser must never be given.
  if (bytes.data() == nullptr) bytes = std::string_view("", 0);
  ParserLoan parser(bytes.size());
  const auto root = parser.parse(bytes, roomBeyond);
  DocumentSize size;
  walk(root, size);
  auto document = std::make_shared<Document>(size.nodes, size.textBytes);
  DocumentBuilder builder(*document);
  walk(root, builder);
  return JsonReader(std::move(document), 0);
}

std::optional<JsonReader> JsonReader::tryParse(std::string_view bytes) {
  try {
    return parse(bytes);
  } catch (const DecodingError&) {
    return std::nullopt;
  }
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

bool JsonReader::isObject() const { return document_->node(node_).kind == Kind::object; }

bool JsonReader::isArray() const { return document_->node(node_).kind == Kind::array; }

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

std::vector<std::pair<std::string_view, JsonReader>> JsonReader::membersByKey() const {
  expectObject();
  std::vector<std::pair<std::string_view, std::uint32_t>> members;
  const auto end = document_->node(node_).end;
  for (auto child = document_->firstChild(node_); child != end; child = document_->nextSibling(child))
    members.emplace_back(document_->text(document_->node(child).key), child);
  // Stable, so that a key's values stay in the order written and the last is last.
  std::stable_sort(members.begin(), members.end(),
                   [](const auto& left, const auto& right) { return left.first < right.first; });
  std::vector<std::pair<std::string_view, JsonReader>> result;
  result.reserve(members.size());
  for (std::size_t index = 0; index < members.size(); ++index)
    if (index + 1 == members.size() || members[index + 1].first != members[index].first)
      result.emplace_back(members[index].first, JsonReader(document_, members[index].second));
  return result;
}

std::optional<JsonReader> JsonReader::find(std::string_view key) const {
  if (!isObject()) return std::nullopt;
  return lookup(key);
}

std::optional<std::string> JsonReader::findText(std::string_view key) const {
  const auto found = find(key);
  if (!found || !found->isString()) return std::nullopt;
  return found->readString();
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
