/*
 * Makes reproducible damaged variants of intact JSON texts from one seeded random engine. Each
 * call of next() picks a text and applies a few random damages, either to raw bytes or by swapping
 * a value found by a light scan for separators. Every choice draws from the same engine, so a copy
 * depends on the seed and on all draws before it: to get copy 40 again, the 39 before it must be
 * made too.
 */
#include "support/DamagedJson.h"

#include "support/LoopKnobs.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace velmora::test {

namespace {

// Values of every kind, at and past the limits of the types that read them.
constexpr std::array<std::string_view, 36> replacements = {"null",
                                                           "[]",
                                                           "{}",
                                                           "true",
                                                           "false",
                                                           "0",
                                                           "-1",
                                                           "0.5",
                                                           "1e308",
                                                           "-1e308",
                                                           "1e-400",
                                                           "4294967296",
                                                           "9223372036854775807",
                                                           "-9223372036854775809",
                                                           "18446744073709551615",
                                                           "18446744073709551616",
                                                           "\"\"",
                                                           "\"\\u0000\"",
                                                           "\"\\ud800\"",
                                                           "\"\xff\xfe\"",
                                                           "\"../..\"",
                                                           "\"a/b\"",
                                                           "\".\"",
                                                           "\"..\"",
                                                           "\"2025-13-45T99:99:99Z\"",
                                                           "\"2025-04-01T10:00:00.123456789+14:00\"",
                                                           "\"0000-01-01T00:00:00Z\"",
                                                           "\"9999-12-31T23:59:59Z\"",
                                                           "\"-2025-01-01T00:00:00Z\"",
                                                           "\"speaker_99999999999999999999\"",
                                                           "\"speaker_-1\"",
                                                           "[null]",
                                                           "[[[[[[]]]]]]",
                                                           "{\"a\": 1}",
                                                           "\"\\\"quoted\\\"\"",
                                                           "-0"};

// Bytes with a meaning in JSON's grammar; inserting one tends to break or shift the structure
// rather than just alter some text.
constexpr std::string_view structuralBytes = "{}[],:\"\\0123456789-.e";

// Where a value starts after `at`, a ':', '[' or ',', and where it ends.
std::pair<std::size_t, std::size_t> valueAfter(const std::string& text, std::size_t at) {
  // In `{"a": 12, "b": 3}` the first ':' is at 4, so the space is skipped and the result is {6,
  // 8}, the range of `12`. A value that opens with '[' or '{' gives an empty range, and a
  // replacement then goes in front of it.
  auto start = at + 1;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\n')) ++start;
  auto end = start;
  if (end < text.size() && text[end] == '"') {
    // An escaped byte is stepped over, so `\"` does not end the string.
    for (++end; end < text.size() && text[end] != '"'; ++end)
      if (text[end] == '\\') ++end;
    ++end;
  } else {
    while (end < text.size() && std::string_view(",}]\n{[").find(text[end]) == std::string_view::npos) ++end;
  }
  // An unterminated string, or one cut after a backslash, carries `end` past the text; the clamp
  // keeps the range valid.
  return {start, std::min(end, text.size())};
}

} // namespace

// seed_ is declared before random_ and so is set by the time the engine takes it.
DamagedJson::DamagedJson(std::vector<std::string> intact)
    : intact_(std::move(intact)), seed_(seedFrom("VELMORA_DAMAGED_JSON_SEED", 20261216)),
      rounds_(countFrom("VELMORA_DAMAGED_JSON_ROUNDS", 1500)), random_(seed_) {}

// The guard avoids a division by zero for an empty range; otherwise the result is from 0 to bound
// - 1.
std::size_t DamagedJson::below(std::size_t bound) { return bound == 0 ? 0 : random_() % bound; }

std::string DamagedJson::next() {
  ++made_;
  auto text = intact_[below(intact_.size())];
  // One to six damages, each applied to what the previous one left, which may already be empty.
  for (auto damages = 1 + below(6); damages > 0; --damages) damageOnce(text);
  return text;
}

// Names the copy by the number of next() calls so far, so it fits the latest copy only.
// PrintToString escapes bytes that a report could not show.
std::string DamagedJson::describe(const std::string& copy) const {
  return "damaged copy " + std::to_string(made_) + " of seed " + std::to_string(seed_) + " (" +
         testing::PrintToString(copy) + ")";
}

void DamagedJson::damageOnce(std::string& text) {
  // Five of the eight outcomes damage bytes; 5, 6 and 7 all reach the default, so three in eight
  // swap a value.
  switch (below(8)) {
  case 0:
    if (!text.empty()) text[below(text.size())] = static_cast<char>(random_());
    break;
  case 1:
    text.insert(below(text.size() + 1), 1, structuralBytes[below(structuralBytes.size())]);
    break;
  case 2:
    if (!text.empty()) text.erase(below(text.size()), below(16));
    // Removes up to 15 bytes; erase stops at the end of the text by itself, as substr does in the
    // next case.
    break;
  case 3:
    if (!text.empty()) text.insert(below(text.size()), text.substr(below(text.size()), below(64)));
    break;
  case 4:
    // Keeps a prefix of any length, from nothing to the whole text.
    text.resize(below(text.size() + 1));
    break;
  default:
    replaceValue(text);
    break;
  }
}

void DamagedJson::replaceValue(std::string& text) {
  std::vector<std::size_t> places;
  // Separators inside strings count as well, so a time such as "10:00" can be damaged in its
  // middle. After a ',' in an object, what gets replaced is the next key.
  for (std::size_t at = 0; at < text.size(); ++at)
    if (text[at] == ':' || text[at] == '[' || text[at] == ',') places.push_back(at);
  if (places.empty()) return;
  const auto [start, end] = valueAfter(text, places[below(places.size())]);
  text.replace(start, end - start, replacements[below(replacements.size())]);
}

} // namespace velmora::test
