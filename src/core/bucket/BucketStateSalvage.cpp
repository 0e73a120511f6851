#include "core/bucket/BucketStateSalvage.h"

#include "core/foundation/DecodingError.h"
#include "core/foundation/JsonReader.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace velmora::BucketStateSalvage {

namespace {

// The recordings whose records are lost; `unnamed` when some of their IDs
// cannot be read.
struct Lost {
  std::set<std::string> ids;
  bool unnamed = false;
};

template <typename T> struct IsMap : std::false_type {};
template <typename V> struct IsMap<std::map<std::string, V>> : std::true_type {};

// Whether every part of the value was kept; the parts that decode are kept
// either way. `lost` collects the keys of the map entries that were not whole.
template <typename T> bool take(const JsonReader& value, T& field, Lost* lost = nullptr);
template <typename V>
bool take(const JsonReader& value, std::map<std::string, V>& field, Lost* lost = nullptr);
template <typename V> bool take(const JsonReader& value, std::vector<V>& field, Lost* lost = nullptr);
bool take(const JsonReader& value, std::set<std::string>& field, Lost* lost = nullptr);

template <typename T> bool take(const JsonReader& value, T& field, Lost*) {
  try {
    field = value.template as<T>();
    return true;
  } catch (const DecodingError&) {
    return false;
  }
}

// A map keeps the partial value of an entry that is a map itself, and of
// others only the whole ones.
template <typename V> void keep(std::map<std::string, V>& into, std::string key, V item, bool whole) {
  if constexpr (IsMap<V>::value) {
    if (item.empty()) return;
  } else if (!whole) {
    return;
  }
  into.insert_or_assign(std::move(key), std::move(item));
}

template <typename V> bool take(const JsonReader& value, std::map<std::string, V>& field, Lost* lost) {
  if (value.isNull()) return true;
  if (!value.isObject()) {
    if (lost) lost->unnamed = true;
    return false;
  }
  bool whole = true;
  for (const auto& [key, entry] : value.membersByKey()) {
    V item{};
    const bool kept = take(entry, item);
    if (!kept && lost) lost->ids.emplace(key);
    whole = whole && kept;
    keep(field, std::string(key), std::move(item), kept);
  }
  return whole;
}

template <typename V> bool take(const JsonReader& value, std::vector<V>& field, Lost*) {
  if (value.isNull()) return true;
  if (!value.isArray()) return false;
  bool whole = true;
  for (const auto& element : value.elements()) {
    V item{};
    if (take(element, item))
      field.push_back(std::move(item));
    else
      whole = false;
  }
  return whole;
}

bool take(const JsonReader& value, std::set<std::string>& field, Lost*) {
  std::vector<std::string> ids;
  const bool whole = take(value, ids);
  field.insert(ids.begin(), ids.end());
  return whole;
}

// One entry of a container as the writer lays it out: its key (none in an
// array, or when it cannot be read) and the text of its value.
struct Piece {
  std::optional<std::string> key;
  std::string_view value;
};

std::string_view trimmedEntry(std::string_view entry) {
  while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\n' || entry.back() == '\r'))
    entry.remove_suffix(1);
  if (!entry.empty() && entry.back() == ',') entry.remove_suffix(1);
  return entry;
}

std::optional<std::string> keyOf(std::string_view quoted) {
  try {
    return JsonReader::parse(quoted).as<std::string>();
  } catch (const DecodingError&) {
    return std::nullopt;
  }
}

Piece pieceOf(std::string_view entry, bool keyed) {
  entry = trimmedEntry(entry);
  if (!keyed) return {std::nullopt, entry};
  const auto colon = entry.find("\": ");
  if (colon == std::string_view::npos) return {std::nullopt, {}};
  return {keyOf(entry.substr(0, colon + 1)), entry.substr(colon + 3)};
}

std::size_t spacesAt(std::string_view line) {
  std::size_t count = 0;
  while (count < line.size() && line[count] == ' ') ++count;
  return count;
}

// The entries of the container whose text starts with its opening bracket,
// nested `level` deep: each starts on a line of 2 x (level + 1) spaces and
// the container ends at a line of 2 x level spaces and its closing bracket.
// None when the text is not laid out so.
std::optional<std::vector<Piece>> piecesOf(std::string_view text, std::size_t level, bool keyed) {
  const auto firstEnd = text.find('\n');
  if (firstEnd == std::string_view::npos) return std::nullopt;
  const auto indent = 2 * (level + 1);
  std::vector<Piece> pieces;
  std::optional<std::size_t> start;
  const auto close = [&](std::size_t end) {
    if (start) pieces.push_back(pieceOf(text.substr(*start, end - *start), keyed));
  };
  for (auto lineStart = firstEnd + 1; lineStart < text.size();) {
    auto lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    const auto line = text.substr(lineStart, lineEnd - lineStart);
    const auto spaces = spacesAt(line);
    const bool closing = spaces < line.size() && (line[spaces] == '}' || line[spaces] == ']');
    if (spaces + 2 == indent && closing) {
      close(lineStart);
      return pieces;
    }
    if (spaces == indent && spaces < line.size() && !closing) {
      close(lineStart);
      start = lineStart + spaces;
    }
    lineStart = lineEnd + 1;
  }
  close(text.size());
  return pieces;
}

template <typename T> bool takeText(std::string_view text, std::size_t level, T& field, Lost* lost = nullptr);

template <typename T> bool takeParsed(std::string_view text, T& field, Lost* lost) {
  try {
    return take(JsonReader::parse(text), field, lost);
  } catch (const DecodingError&) {
    if (lost) lost->unnamed = true;
    return false;
  }
}

template <typename V>
bool takePieces(const std::vector<Piece>& pieces, std::size_t level, std::map<std::string, V>& field,
                Lost* lost) {
  bool whole = true;
  for (const auto& piece : pieces) {
    V item{};
    const bool kept = piece.key && takeText(piece.value, level + 1, item);
    whole = whole && kept;
    if (!kept && lost) {
      if (piece.key)
        lost->ids.insert(*piece.key);
      else
        lost->unnamed = true;
    }
    if (piece.key) keep(field, *piece.key, std::move(item), kept);
  }
  return whole;
}

template <typename V>
bool takePieces(const std::vector<Piece>& pieces, std::size_t level, std::vector<V>& field, Lost*) {
  bool whole = true;
  for (const auto& piece : pieces) {
    V item{};
    if (takeText(piece.value, level + 1, item))
      field.push_back(std::move(item));
    else
      whole = false;
  }
  return whole;
}

bool takePieces(const std::vector<Piece>& pieces, std::size_t level, std::set<std::string>& field, Lost*) {
  std::vector<std::string> ids;
  const bool whole = takePieces(pieces, level, ids, nullptr);
  field.insert(ids.begin(), ids.end());
  return whole;
}

template <typename T> struct IsContainer : IsMap<T> {};
template <typename V> struct IsContainer<std::vector<V>> : std::true_type {};
template <> struct IsContainer<std::set<std::string>> : std::true_type {};

// A container goes piece by piece, never parsed whole unless it is not laid
// out in pieces; a scalar or a record is parsed on its own.
template <typename T> bool takeText(std::string_view text, std::size_t level, T& field, Lost* lost) {
  if constexpr (IsContainer<T>::value) {
    if (const auto pieces = piecesOf(text, level, IsMap<T>::value))
      return takePieces(*pieces, level, field, lost);
  }
  return takeParsed(text, field, lost);
}

// Every record may be lost: the place cannot be told.
Salvaged everythingLost(const BucketPlace& place) {
  Salvaged result{BucketState::empty(place), {}};
  result.repair.unnamedRecordsLost = true;
  return result;
}

Salvaged nothingOurs(const BucketPlace& place) { return {BucketState::empty(place), {}}; }

// What was read of the place: none when it cannot be read; an absent or
// null place reads as none of this place.
using PlaceRead = std::optional<std::optional<std::string>>;

// The members of a text of this place, each through `takeMember(key, field, lost)`.
template <typename TakeMember>
Salvaged salvaged(const BucketPlace& place, const PlaceRead& read, const TakeMember& takeMember) {
  if (!read) return everythingLost(place);
  if (*read != place.fingerprint) return nothingOurs(place);
  auto state = BucketState::empty(place);
  Lost lost;
  state.eachMember([&](std::string_view key, auto& field) {
    if (key != "place") takeMember(key, field, key == "recordings" ? &lost : nullptr);
  });
  Salvaged result{std::move(state), {}};
  result.repair.recordsLost = std::move(lost.ids);
  result.repair.unnamedRecordsLost = lost.unnamed;
  return result;
}

} // namespace

Salvaged fromDocument(const JsonReader& root, const BucketPlace& place) {
  if (!root.isObject()) return everythingLost(place);
  PlaceRead read = std::optional<std::string>();
  if (const auto member = root.find("place"); member && !take(*member, *read)) read.reset();
  return salvaged(place, read, [&](std::string_view key, auto& field, Lost* lost) {
    if (const auto member = root.find(key)) take(*member, field, lost);
  });
}

Salvaged fromText(std::string_view text, const BucketPlace& place) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const auto start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos || text[start] != '{') return everythingLost(place);
  const auto top = piecesOf(text.substr(start), 0, true);
  if (!top) return everythingLost(place);
  std::map<std::string, std::string_view> members;
  // A member whose key cannot be read may be the recordings.
  bool keyUnread = false;
  for (const auto& piece : *top) {
    if (piece.key)
      members.insert_or_assign(*piece.key, piece.value);
    else
      keyUnread = true;
  }
  PlaceRead read = std::optional<std::string>();
  const auto placeMember = members.find("place");
  if (placeMember == members.end() ? keyUnread : !takeText(placeMember->second, 1, *read)) read.reset();
  auto result = salvaged(place, read, [&](std::string_view key, auto& field, Lost* lost) {
    if (const auto member = members.find(std::string(key)); member != members.end())
      takeText(member->second, 1, field, lost);
  });
  result.repair.unnamedRecordsLost = result.repair.unnamedRecordsLost || keyUnread;
  return result;
}

} // namespace velmora::BucketStateSalvage
