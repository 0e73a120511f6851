/*
 * Cuts a short audio sample for each speaker who has enough clear speech. The words of the
 * transcript are first joined into stretches per speaker, the longest of these are chosen up to a
 * time limit, and the chosen ranges are cut from the recording and written as one file per
 * speaker. Names from the previous pass that were not written again are then removed. `generate`
 * wraps this and turns failures into a result that separates audio that cannot be cut from trouble
 * worth another try.
 */
#include "core/transcribe/SpeakerSamples.h"

#include "core/audio/AudioCutError.h"
#include "core/foundation/AsciiCase.h"
#include "core/foundation/Atomic.h"
#include "core/foundation/FileContents.h"
#include "core/foundation/Log.h"
#include "core/transcribe/Transcript.h"

#include <algorithm>
#include <limits>
#include <map>
#include <system_error>

namespace velmora {

namespace {

using Stretches = std::map<std::string, std::vector<TimeRange>>;

// The stretch still being extended, held apart from the closed ones until a word ends it.
struct OpenStretch {
  std::string speaker;
  TimeRange range;
};

// Words whose end is not after their start are refused as well, so every stretch has a positive
// length.
bool isTimedWord(const Word& word) {
  return word.kind == WordKind::word && word.speakerID && word.start && word.end && *word.start < *word.end;
}

// Runs of one speaker's words with gaps of at most a second; spacing neither
// ends nor extends a run, anything else but a timed word ends it.
// GCC 12 at -O3 takes the optional's string for one read before it is set
// (a known false positive of -Wmaybe-uninitialized with std::optional).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
Stretches stretchesOf(const TranscriptResponse& response) {
  Stretches closed;
  std::optional<OpenStretch> open;
  // Does nothing when no stretch is open, so it may be called after every interruption and once
  // more at the end.
  const auto close = [&] {
    if (open) closed[open->speaker].push_back(open->range);
    open.reset();
  };
  for (const auto& word : response.words) {
    if (word.kind == WordKind::spacing) continue;
    if (!isTimedWord(word)) {
      close();
      continue;
    }
    // A word that starts before the stretch does, out of time order, opens a new one. An
    // overlapping word gives a negative gap and is joined.
    if (open && open->speaker == *word.speakerID && open->range.start <= *word.start &&
        *word.start - open->range.end <= SpeakerSamples::joiningGap) {
      // A word may lie inside the stretch: for 0 to 5 followed by 2 to 3 the end must stay at 5.
      open->range.end = std::max(open->range.end, *word.end);
      continue;
    }
    close();
    open = OpenStretch{*word.speakerID, {*word.start, *word.end}};
  }
  // The last stretch has no following word to end it and would be lost without this call.
  close();
  return closed;
}
#pragma GCC diagnostic pop

// The longest stretches first (the earlier of equals), until the sample is full.
std::vector<TimeRange> longestRanges(std::vector<TimeRange> stretches) {
  // Fragments are dropped before the choice, so they can never use up sample time.
  std::erase_if(stretches, [](const TimeRange& range) {
    return range.end - range.start < SpeakerSamples::shortestStretch;
  });
  std::stable_sort(stretches.begin(), stretches.end(), [](const TimeRange& a, const TimeRange& b) {
    const double lengthA = a.end - a.start;
    const double lengthB = b.end - b.start;
    return lengthA != lengthB ? lengthA > lengthB : a.start < b.start;
  });
  std::vector<TimeRange> taken;
  double remaining = SpeakerSamples::maxSeconds;
  for (const auto& stretch : stretches) {
    // Stops before a leftover too short to be worth hearing is cut from the next stretch.
    if (remaining < SpeakerSamples::shortestStretch) break;
    // The last stretch taken may be shortened, keeping its beginning: with 3 seconds remaining, a
    // stretch from 10 to 15 gives 10 to 13.
    const double length = std::min(remaining, stretch.end - stretch.start);
    taken.push_back({stretch.start, stretch.start + length});
    remaining -= length;
  }
  // Chosen by length, but returned in time order, so the sample follows the course of the
  // conversation.
  std::sort(taken.begin(), taken.end(),
            [](const TimeRange& a, const TimeRange& b) { return a.start < b.start; });
  return taken;
}

// Turns "talk.MP3" into "mp3". Lower case matters beyond finding the format: the extension goes
// into the sample names, and `isSampleName` accepts no capitals.
std::string lowerExtension(const std::filesystem::path& audio) {
  auto extension = audio.extension().string();
  if (!extension.empty()) extension.erase(0, 1); // the dot
  return asciiLowercased(extension);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

double SpeakerSamples::Plan::seconds() const {
  double total = 0;
  for (const auto& range : ranges) total += range.end - range.start;
  return total;
}

// Speaker numbers come from `Transcript::Speakers`, not from the order of the stretches. The
// number leads each pair, so that sorting puts the plans in ascending speaker number.
std::vector<SpeakerSamples::Plan> SpeakerSamples::plan(const TranscriptResponse& response) {
  auto stretches = stretchesOf(response);
  const auto speakers = Transcript::Speakers::of(response);
  std::vector<std::pair<int, std::string>> numbered;
  for (const auto& [id, number] : speakers.numbers) numbered.emplace_back(number, id);
  std::sort(numbered.begin(), numbered.end());

  std::vector<Plan> plans;
  for (const auto& [number, id] : numbered) {
    // A speaker without any timed word has no entry; the lookup then creates an empty list, whose
    // total is 0 seconds.
    Plan candidate{number, longestRanges(std::move(stretches[id]))};
    if (candidate.seconds() >= minSeconds) plans.push_back(std::move(candidate));
  }
  return plans;
}

// New samples are written before old ones are removed. An exception on the way skips the removal,
// so the previous files that were not overwritten stay in place.
std::vector<std::string> SpeakerSamples::write(const TranscriptResponse& response,
                                               const std::filesystem::path& audio,
                                               const std::filesystem::path& dir,
                                               const std::vector<std::string>& previous) {
  const auto plans = plan(response);
  std::vector<std::string> written;
  // With no plans the audio is neither read nor its format checked, and an unknown extension
  // causes no error. The removal below still runs.
  if (!plans.empty()) {
    const auto extension = lowerExtension(audio);
    const auto format = AudioSource::formatFromExtension(extension);
    if (!format) throw AudioCutError::unsupported("unknown audio format");
    // Recordings are read whole; the cap only keeps out what is no file.
    const AudioSource source(readFileContents(audio, FileContents::audioFileLimit), *format);
    for (const auto& speaker : plans) {
      std::string bytes;
      try {
        bytes = source.cut(speaker.ranges);
      } catch (const AudioCutError& error) {
        // An empty cut costs only this speaker the sample; any other audio error ends the whole
        // call.
        if (error.kind() == AudioCutError::Kind::empty) continue;
        throw;
      }
      auto name = fileName(speaker.number, extension);
      Atomic::write(bytes, dir / name);
      written.push_back(std::move(name));
    }
  }
  for (const auto& name : previous) {
    // Only names of the sample pattern are removed, whatever else the previous list holds. The
    // pattern has no room for a path separator, so the removal stays within `dir`. A file that is
    // already gone or cannot be removed is ignored.
    if (!isSampleName(name) || std::find(written.begin(), written.end(), name) != written.end()) continue;
    std::error_code ignored;
    std::filesystem::remove(dir / name, ignored);
  }
  return written;
}

// An empty list means that the attempt is settled without samples, while no value means that it
// should be repeated. Audio that cannot be cut falls in the first group, since another pass over
// the same file would end the same way; everything else, such as a failed read or write, falls in
// the second.
std::optional<std::vector<std::string>> SpeakerSamples::generate(std::string_view id,
                                                                 const TranscriptResponse& response,
                                                                 const std::filesystem::path& audio,
                                                                 const std::filesystem::path& dir,
                                                                 const std::vector<std::string>& previous) {
  try {
    auto names = write(response, audio, dir, previous);
    if (!names.empty())
      Log::transcribe().info("{}: {} speaker sample(s) written", pub(id), pub(names.size()));
    return names;
  } catch (const AudioCutError& error) {
    Log::transcribe().error("{}: no speaker samples, {}", pub(id), pub(error.description()));
    return std::vector<std::string>{};
  } catch (...) {
    Log::transcribe().error("{}: cannot write speaker samples; trying again next pass", pub(id));
    return std::nullopt;
  }
}

// Must stay in step with `isSampleName`, or old samples would no longer be recognised and removed.
std::string SpeakerSamples::fileName(std::int64_t number, std::string_view fileExtension) {
  return "speaker-" + std::to_string(number) + "." + std::string(fileExtension);
}

// Expects exactly one dot, digits after the prefix and a lower-case alphanumeric extension:
// "speaker-2.mp3" passes, while "speaker-.mp3", "speaker-2.tar.gz" and "speaker-2.MP3" do not.
bool SpeakerSamples::isSampleName(std::string_view name) {
  constexpr std::string_view prefix = "speaker-";
  const auto dot = name.find('.');
  if (dot == std::string_view::npos || name.find('.', dot + 1) != std::string_view::npos) return false;
  const auto stem = name.substr(0, dot);
  const auto extension = name.substr(dot + 1);
  // The size check is needed because the digit test below is true for an empty range.
  if (!stem.starts_with(prefix) || stem.size() == prefix.size()) return false;
  return std::all_of(stem.begin() + prefix.size(), stem.end(), isDigit) && !extension.empty() &&
         std::all_of(extension.begin(), extension.end(),
                     [](char c) { return isDigit(c) || (c >= 'a' && c <= 'z'); });
}

} // namespace velmora
