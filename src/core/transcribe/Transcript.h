#pragma once

#include "core/speech/TranscriptResponse.h"

#include <compare>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// How a raw transcript becomes speaker turns and the text of
// "transcript.md". Every writer of that file goes through `render`, so the
// same inputs always give the same bytes. Pure: no files, no failures.
class Transcript {
public:
  static constexpr std::string_view unknownSpeaker = "Unknown speaker";

  using Names = std::map<std::string, std::string>;

  // A run of consecutive words of one voice.
  struct BaseTurn {
    std::optional<std::string> speaker;
    // Seconds: the first known start of its words.
    std::optional<double> start;
    // Its words and spacing concatenated as they stand.
    std::string text;
    bool operator==(const BaseTurn&) const = default;
  };

  // The base turns from `lower` up to but not including `upper`.
  struct Range {
    std::size_t lower = 0;
    std::size_t upper = 0;
    auto operator<=>(const Range&) const = default;
  };

  // The user's replacement text for exactly one range of base turns.
  using Edits = std::map<Range, std::string>;

  struct Turn {
    // The index of its first base turn.
    std::size_t id = 0;
    Range baseTurns;
    std::optional<std::string> speakerID;
    std::string label;
    // Seconds; 0 when no start is known.
    double start = 0;
    std::string text;
    bool operator==(const Turn&) const = default;
  };

  // The voices of a transcript: anonymous ones numbered from 1 in order of
  // first appearance, every other one identified by the speaker library.
  struct Speakers {
    std::map<std::string, int> numbers;
    std::set<std::string> identified;

    static Speakers of(const TranscriptResponse& response);
    std::size_t count() const { return numbers.size() + identified.size(); }
    void see(const std::string& id);
    // A numbered voice: its local name, else "Speaker <n>"; any other: its
    // global name, else the ID itself.
    std::string label(const std::string& id, const Names& names, const Names& localNames) const;
    bool operator==(const Speakers&) const = default;
  };

  struct Rendered {
    std::string markdown;
    std::size_t speakers = 0;
    // Elements of kind word, with or without a speaker.
    std::size_t words = 0;
    bool operator==(const Rendered&) const = default;
  };

  // "speaker_" followed by one or more ASCII digits: an anonymous voice.
  static bool isUnidentified(std::string_view id);
  static std::vector<BaseTurn> baseTurns(const TranscriptResponse& response);
  // `cleaned` counts only with one entry per base turn.
  static std::vector<Turn> turns(const TranscriptResponse& response, const Names& names,
                                 const Names& localNames,
                                 const std::optional<std::vector<std::string>>& cleaned, const Edits& edits);
  static std::string markdown(const std::vector<Turn>& turns);
  static Rendered render(const TranscriptResponse& response, const Names& names, const Names& localNames,
                         const std::optional<std::vector<std::string>>& cleaned, const Edits& edits);
  // "HH:MM:SS" of the whole seconds; hours may take more digits.
  static std::string hms(double seconds);
  // Speaker IDs by spoken time, longest first; then by words, then by first appearance.
  static std::vector<std::string> speakersByVoice(const TranscriptResponse& response);
};

} // namespace velmora
