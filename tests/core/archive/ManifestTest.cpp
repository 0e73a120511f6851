/*
 * Pins the JSON text of a manifest from both sides: what encoded() writes, and what a decode
 * accepts or refuses. The tests take a fully populated record, encode it, and then either compare
 * the text itself or parse it into a JSON tree, change a spot and decode the result. Checks of key
 * order and exact layout stay on the text, because the tree keeps neither; checks of single values
 * use the tree. Refusals arrive as DecodingError, and the wording of the message is fixed here as
 * well as the fact of the throw.
 */
#include "core/archive/Manifest.h"
#include "core/foundation/DecodingError.h"
#include "core/foundation/SerdeJSON.h"

#include "ArchiveTestSupport.h"
#include "support/DamagedJson.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmora {
namespace {

using test::at;

// The exact text and the failure messages expected further down are built on these values, so a
// change here has to be repeated there. Two fields are left empty on purpose in the processing
// error, to show how an absent value is written.
Manifest fullManifest() {
  // The last argument becomes first_synced_at, last_checked_at and last_changed_at alike. The half
  // second in the start time must survive as "59.5Z" when written.
  Manifest manifest = Manifest::forNewRecording("rec1", "Weekly call", at("2025-03-03T09:05:59.5Z"), 3600000,
                                                at("2025-03-04T08:00:00Z"));
  manifest.serialNumber = "SN-1";
  // The etag carries its own quotation marks, so the writer has to escape them: the value "e1"
  // with quotes appears as \"e1\" inside the JSON string.
  manifest.audio =
      AudioEntry{.file = "audio.ogg", .bytes = 1234, .etag = "\"e1\"", .sha256 = std::string(64, 'a')};
  manifest.removedFromCloudAt = at("2025-05-01T00:00:00Z");
  // The hashes are 64 characters, the length of a SHA-256 in hex, and one letter marks what was
  // hashed: a for the audio, b for the transcript, c for the summary's markdown, d for the source.
  // The 3600.25 seconds are exact in binary, so they can be compared with ==.
  manifest.transcript = TranscriptEntry{.file = std::string(Manifest::transcriptFile),
                                        .rawFile = std::string(Manifest::transcriptRawFile),
                                        .model = "scribe_v1",
                                        .language = "en",
                                        .audioSHA256 = std::string(64, 'a'),
                                        .audioSeconds = 3600.25,
                                        .speakers = 2,
                                        .words = 5000,
                                        .transcribedAt = at("2025-03-04T09:00:00Z"),
                                        .speakerSamples = std::vector<std::string>{"speaker_0.m4a"},
                                        .transcriptSHA256 = std::string(64, 'b')};
  manifest.transcriptionError = TranscriptionErrorEntry{.failureClass = FailureClass::rejected,
                                                        .code = "http_400",
                                                        .status = 400,
                                                        .attempts = 3,
                                                        .lastAttemptAt = at("2025-03-04T09:00:00Z"),
                                                        .nextAttemptAt = at("2025-03-05T09:00:00Z"),
                                                        .audioSHA256 = std::string(64, 'a')};
  // Filled by position: file, provider, model, transcript hash, time. The first four are strings,
  // so swapping two of them still compiles and shows up just in the comparison of the text.
  manifest.cleanup = CleanupEntry{std::string(Manifest::cleanedTranscriptFile), "anthropic", "claude",
                                  std::string(64, 'b'), at("2025-03-04T10:00:00Z")};
  manifest.summary = SummaryEntry{.title = "Weekly call",
                                  .file = std::string(Manifest::summaryFile),
                                  .provider = "openai",
                                  .model = "gpt",
                                  .transcriptSHA256 = std::string(64, 'b'),
                                  .generatedAt = at("2025-03-04T11:00:00Z"),
                                  .folderSuffix = "Weekly call",
                                  .markdownSHA256 = std::string(64, 'c')};
  // With no status and no next attempt, this entry shows both forms of absence side by side: the
  // status key is left out, while next_attempt_at is written as null. The transcription error
  // above has both set.
  manifest.processingError = ProcessingErrorEntry{.step = RefineStep::summary,
                                                  .failureClass = FailureClass::transient,
                                                  .code = "timeout",
                                                  .status = std::nullopt,
                                                  .attempts = 1,
                                                  .lastAttemptAt = at("2025-03-04T11:00:00Z"),
                                                  .nextAttemptAt = std::nullopt,
                                                  .transcriptSHA256 = std::string(64, 'b')};
  manifest.title = TitleEntry{"My title", at("2025-03-06T00:00:00Z"), "My title"};
  manifest.origin = "import";
  manifest.video = VideoEntry{"screen.mov", 99, 3600000};
  manifest.sourceSHA256 = std::string(64, 'd');
  return manifest;
}

// Dumps the tree to text first, so a changed tree passes through the same text decoder as a real
// file. The dump has its keys sorted, which means these decodes also show that a manifest need not
// arrive in its written order.
Manifest decode(const nlohmann::json& document) { return SerdeJSON::decode<Manifest>(document.dump()); }
// Parses what encoded() wrote instead of building a tree by hand; output that is not valid JSON
// throws here and fails the test.
nlohmann::json encodedJson(const Manifest& manifest) { return nlohmann::json::parse(manifest.encoded()); }

// Collects the top-level keys by their indentation of exactly two spaces. Nested keys sit at four
// or more, so the quote does not follow directly and they are passed over. A line feed inside a
// string value is escaped in JSON and cannot match either.
std::vector<std::string> keysInFileOrder(const std::string& encoded) {
  // nlohmann sorts keys; the file order is checked on the text itself.
  std::vector<std::string> keys;
  std::size_t at = 0;
  // The pattern is four characters long, so the key begins at the match plus 4. In a text starting
  // with a brace, a line feed and an indented "id", the match is at 1, the key starts at 5, its
  // closing quote is at 7, and 2 characters are taken.
  while ((at = encoded.find("\n  \"", at)) != std::string::npos) {
    const auto start = at + 4;
    keys.push_back(encoded.substr(start, encoded.find('"', start) - start));
    // Searching on from the key's first character moves past the match just found; starting again
    // at the match itself would loop forever.
    at = start;
  }
  return keys;
}

// A new record writes null for the serial number, the audio and the removal time, but has no key
// at all for later entries such as transcript or summary. The raw string closes on a line of its
// own, which makes the final line feed part of the comparison.
TEST(ManifestTest, NewRecordWritesItsKeysInOrderWithNullsAndAFinalLineFeed) {
  const auto manifest =
      Manifest::forNewRecording("rec1", "Call", at("2025-03-03T09:05:00Z"), 1500, at("2025-03-04T00:00:00Z"));
  EXPECT_EQ(manifest.encoded(), R"({
  "schema_version": 2,
  "id": "rec1",
  "name": "Call",
  "start_at": "2025-03-03T09:05:00Z",
  "duration_ms": 1500,
  "serial_number": null,
  "audio": null,
  "first_synced_at": "2025-03-04T00:00:00Z",
  "last_checked_at": "2025-03-04T00:00:00Z",
  "last_changed_at": "2025-03-04T00:00:00Z",
  "removed_from_cloud_at": null
}
)");
}

TEST(ManifestTest, FullRecordKeepsKeyOrderAndReadsBackEqual) {
  const auto manifest = fullManifest();
  const auto encoded = manifest.encoded();
  EXPECT_EQ(keysInFileOrder(encoded), (std::vector<std::string>{"schema_version",
                                                                "id",
                                                                "name",
                                                                "start_at",
                                                                "duration_ms",
                                                                "serial_number",
                                                                "audio",
                                                                "first_synced_at",
                                                                "last_checked_at",
                                                                "last_changed_at",
                                                                "removed_from_cloud_at",
                                                                "transcript",
                                                                "transcription_error",
                                                                "cleanup",
                                                                "summary",
                                                                "processing_error",
                                                                "title",
                                                                "origin",
                                                                "video",
                                                                "source_sha256"}));
  // Key order alone would not notice a value lost or altered, so the whole record is compared
  // after a round trip.
  EXPECT_EQ(SerdeJSON::decode<Manifest>(encoded), manifest);

  const auto json = nlohmann::json::parse(encoded);
  EXPECT_EQ(json["transcript"]["audio_seconds"], 3600.25);
  EXPECT_EQ(json["transcription_error"]["class"], "rejected");
  EXPECT_EQ(json["processing_error"]["step"], "summary");
  EXPECT_EQ(json["audio"]["etag"], "\"e1\"");
}

// Absence is tried both ways, three keys erased and one set to null, together with a key the
// manifest does not know. Reading treats the two alike; writing then follows the field and not the
// form it was read from.
TEST(ManifestTest, AbsentOptionalsReadTheSameMissingOrNullAndAreWrittenByTheirRule) {
  auto json = encodedJson(fullManifest());
  json.erase("serial_number");
  json.erase("audio");
  json.erase("removed_from_cloud_at");
  json["transcript"] = nullptr;
  json["audio_unknown_key"] = "ignored";

  const auto manifest = decode(json);
  EXPECT_FALSE(manifest.serialNumber);
  EXPECT_FALSE(manifest.audio);
  EXPECT_FALSE(manifest.removedFromCloudAt);
  EXPECT_FALSE(manifest.transcript);

  const auto written = encodedJson(manifest);
  // The contains() test has to come first: a const tree must not be indexed with a key it lacks.
  // It also tells a key written as null from one left out.
  EXPECT_TRUE(written.contains("serial_number") && written["serial_number"].is_null());
  EXPECT_TRUE(written.contains("audio") && written["audio"].is_null());
  EXPECT_TRUE(written.contains("removed_from_cloud_at") && written["removed_from_cloud_at"].is_null());
  EXPECT_FALSE(written.contains("transcript"));
  EXPECT_FALSE(written.contains("audio_unknown_key"));
}

// Ten optional fields are emptied, and they fall into two groups. The next attempt, etag, language
// and audio seconds are written as null; status, the two hashes, the speaker samples and both
// folder suffixes lose their key.
TEST(ManifestTest, FailureRecordsLeaveOutStatusButWriteNextAttemptAsNull) {
  auto manifest = fullManifest();
  manifest.transcriptionError->status.reset();
  manifest.transcriptionError->nextAttemptAt.reset();
  manifest.transcriptionError->audioSHA256.reset();
  manifest.audio->etag.reset();
  manifest.transcript->language.reset();
  manifest.transcript->audioSeconds.reset();
  manifest.transcript->transcriptSHA256.reset();
  manifest.transcript->speakerSamples.reset();
  manifest.summary->folderSuffix.reset();
  manifest.title->folderSuffix.reset();

  const auto json = encodedJson(manifest);
  const auto& failure = json["transcription_error"];
  EXPECT_FALSE(failure.contains("status"));
  EXPECT_FALSE(failure.contains("audio_sha256"));
  EXPECT_TRUE(failure.contains("next_attempt_at") && failure["next_attempt_at"].is_null());
  // Nothing was reset in this entry: the full record already leaves both fields empty.
  const auto& processing = json["processing_error"];
  EXPECT_FALSE(processing.contains("status"));
  EXPECT_TRUE(processing.contains("next_attempt_at") && processing["next_attempt_at"].is_null());
  EXPECT_TRUE(json["audio"]["etag"].is_null());
  EXPECT_TRUE(json["transcript"]["language"].is_null());
  EXPECT_TRUE(json["transcript"]["audio_seconds"].is_null());
  EXPECT_FALSE(json["transcript"].contains("transcript_sha256"));
  EXPECT_FALSE(json["transcript"].contains("speaker_samples"));
  EXPECT_FALSE(json["summary"].contains("folder_suffix"));
  EXPECT_FALSE(json["title"].contains("folder_suffix"));
  // Both written forms of absence must come back as an empty optional, or the record would differ
  // from the one that was encoded.
  EXPECT_EQ(decode(json), manifest);
}

// An empty list and no list are different values: the first is written as [], the second leaves
// the key out. Folding them together would lose that difference on the next write.
TEST(ManifestTest, EmptySpeakerSampleListStaysAList) {
  auto json = encodedJson(fullManifest());
  json["transcript"]["speaker_samples"] = nlohmann::json::array();
  const auto manifest = decode(json);
  // Must be an ASSERT, since the next line dereferences the optional.
  ASSERT_TRUE(manifest.transcript->speakerSamples);
  EXPECT_TRUE(manifest.transcript->speakerSamples->empty());
  EXPECT_EQ(encodedJson(manifest)["transcript"]["speaker_samples"], nlohmann::json::array());
}

// The origin is free text, unlike the failure class and the step: a word in another case is
// neither refused nor folded to "import".
TEST(ManifestTest, UnknownOriginIsKeptAsItStands) {
  auto manifest = fullManifest();
  manifest.origin = "Import";
  EXPECT_EQ(decode(encodedJson(manifest)).origin, "Import");
}

TEST(ManifestTest, ValuesOutsideTheirTypeMakeTheFileUnreadable) {
  // Covers unknown words for an enumeration, numbers that are negative, fractional or too large, a
  // time without its zone, a wrong type, and null where a value is required. The large numbers sit
  // just past a limit: 65536 is one more than 16 unsigned bits hold, 4294967296 one more than 32.
  const struct {
    const char* pointer;
    nlohmann::json value;
  } cases[] = {
      {"/transcription_error/class", "fatal"},
      {"/processing_error/step", "title"},
      {"/duration_ms", -1},
      {"/duration_ms", 1.5},
      {"/audio/bytes", -1000},
      {"/schema_version", 4294967296ull},
      {"/transcription_error/status", 65536},
      {"/transcription_error/attempts", -1},
      {"/start_at", "2025-03-03T09:05:00"},
      {"/id", nullptr},
      {"/name", 42},
      {"/cleanup/model", nullptr},
  };
  const auto base = encodedJson(fullManifest());
  for (const auto& c : cases) {
    auto json = base;
    // The pointer must name a place that exists in the full record. Indexing a tree that can be
    // changed creates a missing member, so a misspelt path would add an unknown key instead of
    // damaging a known one.
    json[nlohmann::json::json_pointer(c.pointer)] = c.value;
    EXPECT_THROW(decode(json), DecodingError) << c.pointer << " = " << c.value.dump();
  }
  // A required key that is gone is tried apart from the table, which can replace values but not
  // remove them.
  auto missing = base;
  missing.erase("last_checked_at");
  EXPECT_THROW(decode(missing), DecodingError);
}

TEST(ManifestTest, DamagedManifestsAreRefusedOrReadAsTheyStand) {
  // Gives the damage helper a second starting text, with a transient failure and status 503 in
  // place of the rejected one with 400.
  auto failed = fullManifest();
  failed.transcriptionError = TranscriptionErrorEntry{
      FailureClass::transient,    "http_503",          503, 2, at("2025-03-04T09:00:00Z"),
      at("2025-03-04T10:00:00Z"), std::string(64, 'a')};
  test::expectDamagedCopiesDecodeOrFail<Manifest>({fullManifest().encoded(), failed.encoded()});
}

// Every entry set, and each failure of a read with the text and path the
// user's log shows for it.
TEST(ManifestTest, AFullRecordIsWrittenAndRefusedInItsOwnWords) {
  // Compared character by character, so indentation, escapes, number format and key order are all
  // fixed. A new field in the record has to be added here at its place in the order.
  EXPECT_EQ(fullManifest().encoded(), R"({
  "schema_version": 2,
  "id": "rec1",
  "name": "Weekly call",
  "start_at": "2025-03-03T09:05:59.5Z",
  "duration_ms": 3600000,
  "serial_number": "SN-1",
  "audio": {
    "file": "audio.ogg",
    "bytes": 1234,
    "etag": "\"e1\"",
    "sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
  },
  "first_synced_at": "2025-03-04T08:00:00Z",
  "last_checked_at": "2025-03-04T08:00:00Z",
  "last_changed_at": "2025-03-04T08:00:00Z",
  "removed_from_cloud_at": "2025-05-01T00:00:00Z",
  "transcript": {
    "file": "transcript.md",
    "raw_file": ".transcript.json",
    "model": "scribe_v1",
    "language": "en",
    "audio_sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "audio_seconds": 3600.25,
    "speakers": 2,
    "words": 5000,
    "transcribed_at": "2025-03-04T09:00:00Z",
    "speaker_samples": [
      "speaker_0.m4a"
    ],
    "transcript_sha256": "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"
  },
  "transcription_error": {
    "class": "rejected",
    "code": "http_400",
    "status": 400,
    "attempts": 3,
    "last_attempt_at": "2025-03-04T09:00:00Z",
    "next_attempt_at": "2025-03-05T09:00:00Z",
    "audio_sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
  },
  "cleanup": {
    "file": ".transcript.clean.json",
    "provider": "anthropic",
    "model": "claude",
    "transcript_sha256": "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "cleaned_at": "2025-03-04T10:00:00Z"
  },
  "summary": {
    "title": "Weekly call",
    "file": "summary.md",
    "provider": "openai",
    "model": "gpt",
    "transcript_sha256": "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "generated_at": "2025-03-04T11:00:00Z",
    "folder_suffix": "Weekly call",
    "markdown_sha256": "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc"
  },
  "processing_error": {
    "step": "summary",
    "class": "transient",
    "code": "timeout",
    "attempts": 1,
    "last_attempt_at": "2025-03-04T11:00:00Z",
    "next_attempt_at": null,
    "transcript_sha256": "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"
  },
  "title": {
    "text": "My title",
    "edited_at": "2025-03-06T00:00:00Z",
    "folder_suffix": "My title"
  },
  "origin": "import",
  "video": {
    "file": "screen.mov",
    "bytes": 99,
    "duration_ms": 3600000
  },
  "source_sha256": "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd"
}
)");

  // Of a key written twice, the last value counts.
  auto twice = fullManifest().encoded();
  // A replacement of length zero inserts, so "Earlier" stands directly before the real name. This
  // is done on the text because a JSON tree holds one value per key and could not carry the
  // duplicate.
  twice.replace(twice.find("\"name\""), 0, "\"name\": \"Earlier\",\n  ");
  EXPECT_EQ(SerdeJSON::decode<Manifest>(twice), fullManifest());

  const struct {
    const char* pointer;
    nlohmann::json value;
  } cases[] = {
      {"/id", nullptr},
      {"/name", 42},
      {"/audio/sha256", nullptr},
      {"/transcript/speakers", "two"},
      {"/transcript/speaker_samples", nlohmann::json::array({"a", 1})},
      {"/transcription_error/class", "fatal"},
      {"/transcription_error/status", 65536},
      {"/processing_error/step", "title"},
      {"/summary/generated_at", "yesterday"},
      {"/video/duration_ms", -1},
  };
  const auto base = encodedJson(fullManifest());
  std::vector<std::string> failures;
  // Joins the described message and the error's detail with a slash. A document that is accepted
  // yields "decoded", so a missing refusal shows up in the list comparison at its own position.
  // The description is made inside the handler because std::current_exception() is empty outside
  // it.
  const auto failureOf = [&](const nlohmann::json& json) {
    try {
      decode(json);
      return std::string("decoded");
    } catch (const DecodingError& error) {
      return describeDecodingError(std::current_exception()) + " / " + error.detail();
    }
  };
  for (const auto& c : cases) {
    auto json = base;
    json[nlohmann::json::json_pointer(c.pointer)] = c.value;
    failures.push_back(failureOf(json));
  }
  // For a missing field the path names the enclosing object, here cleanup, and the field itself
  // appears in the message and the detail.
  auto missing = base;
  missing["cleanup"].erase("cleaned_at");
  failures.push_back(failureOf(missing));
  // Of the first failing field in the file's order.
  auto twoFailures = base;
  twoFailures["video"] = nullptr;
  // A null name and a missing last_changed_at would each be refused alone. The name stands earlier
  // in the written order, so the report must be the null at name and not the missing field.
  twoFailures["name"] = nullptr;
  twoFailures.erase("last_changed_at");
  failures.push_back(failureOf(twoFailures));
  // The entries follow the order of the pushes: the ten table cases, then the missing field, then
  // the double failure. A new case needs its line at the same position. Array elements are named
  // by index from zero, so the 1 after "a" is reported at speaker_samples[1].
  EXPECT_EQ(failures,
            (std::vector<std::string>{
                "invalid null, expected String at `id` / String",
                "invalid type, expected String at `name` / String",
                "invalid null, expected String at `audio.sha256` / String",
                "invalid type, expected Int64 at `transcript.speakers` / Int64",
                "invalid type, expected String at `transcript.speaker_samples[1]` / String",
                "invalid value at `transcription_error.class` / unknown failure class \"fatal\"",
                "invalid value at `transcription_error.status` / number 65536 does not fit in UInt16",
                "invalid value at `processing_error.step` / unknown refinement step \"title\"",
                "invalid value at `summary.generated_at` / invalid RFC 3339 timestamp",
                "invalid value at `video.duration_ms` / number -1 does not fit in UInt64",
                "missing field `cleaned_at` at `cleanup` / cleaned_at",
                "invalid null, expected String at `name` / String",
            }));
}

TEST(ManifestTest, EqualityComparesNanoseconds) {
  auto a = fullManifest();
  auto b = a;
  EXPECT_EQ(a, b);
  // Keeps the seconds and sets the part below them to 1, where the original time has 0. A
  // comparison by whole seconds would call the two records equal.
  b.lastCheckedAt = Timestamp::fromParts(a.lastCheckedAt.seconds(), 1);
  EXPECT_NE(a, b);
}

} // namespace
} // namespace velmora
