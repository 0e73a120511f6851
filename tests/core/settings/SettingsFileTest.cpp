/*
 * Pins the JSON form of the settings file and the values derived from the settings. Encoding
 * leaves out some keys and groups while they hold their defaults, and decoding fills in what is
 * absent, so the two must agree on every default or a saved file would read back differently.
 * Decoding is strict in the other direction: an unknown key or a value of the wrong type fails the
 * whole file, and the error carries the path to the spot. Further down, the tests turn to speaker
 * names, model choices and storage, which work on the structs without any JSON.
 */
#include "core/foundation/DecodingError.h"
#include "core/foundation/SerdeJSON.h"
#include "core/settings/Settings.h"
#include "support/DamagedJson.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using enum ModelProvider;

Settings decode(std::string_view json) { return SerdeJSON::decode<Settings>(json); }
std::string encode(const Settings& settings) { return SerdeJSON::encodePrettyWithNewline(settings); }

// The one-line text the settings store reports for a file that fails to read.
std::string failureText(std::string_view json) {
  // The handler takes any exception, since describeDecodingError works from the current one and
  // must be called while it is being handled. The text "decoded" is no error message, so a case
  // that expects a failure cannot pass when the file reads.
  try {
    decode(json);
  } catch (...) {
    return describeDecodingError(std::current_exception());
  }
  return "decoded";
}

TEST(SettingsFileTest, DefaultSettingsAreWrittenShort) {
  // The engine, local model, local base, updates and storage are left out while they hold their
  // defaults, but the two unset models are written as null. The text is compared whole, so key
  // order, indentation, the "2.0" and the final newline are all part of the format.
  EXPECT_EQ(encode(Settings()), R"({
  "data_dir": "~/Velmora",
  "interval_minutes": 15,
  "request_delay_ms": 250,
  "api_base": "https://platform.plaud.ai/developer/api",
  "start_at_login": false,
  "trash_removed_recordings": false,
  "transcription": {
    "enabled": true,
    "model": "scribe_v3",
    "language": "cs",
    "keyterms": [],
    "low_credit_hours": 2.0,
    "delete_remote": true,
    "use_speaker_library": true,
    "max_attempts": 3,
    "speaker_names": {}
  },
  "processing": {
    "enabled": true,
    "cleanup_model": null,
    "summary_model": null,
    "rename_folders": true,
    "max_attempts": 3
  }
}
)");
}

TEST(SettingsFileTest, GroupsAndKeysAppearOnlyWhenTheyDifferFromTheirDefaults) {
  Settings settings;
  settings.updates.check = false;
  // One changed value brings the whole storage group into the file, with its other keys at their
  // defaults.
  settings.storage.prefix = "other/";
  settings.transcription.engine = local;
  settings.processing.localBase = "http://127.0.0.1:8080";
  auto json = SerdeJSON::encodeCompact(settings);
  EXPECT_NE(
      json.find(
          R"("processing":{"enabled":true,"cleanup_model":null,"summary_model":null,"rename_folders":true,"max_attempts":3,"local_base":"http://127.0.0.1:8080"},"updates":{"check":false},"storage":{"enabled":false,"endpoint":"","region":"auto","bucket":"","prefix":"other/","upload_videos":true}})"),
      std::string::npos)
      << json;
  // A local engine is named, but its default model is still left out.
  EXPECT_NE(
      json.find(R"("transcription":{"enabled":true,"engine":"local","model":"scribe_v3","language":"cs")"),
      std::string::npos)
      << json;

  settings.transcription.localModel = "tiny";
  // No language means detection and is written as "auto". It cannot be written as null, because
  // null reads back as the default "cs".
  settings.transcription.language.reset();
  json = SerdeJSON::encodeCompact(settings);
  EXPECT_NE(json.find(R"("model":"scribe_v3","local_model":"tiny","language":"auto")"), std::string::npos)
      << json;
}

// Settings with every value away from its default.
Settings everyValueSet() {
  // The values must differ from the defaults: a key that encoding forgot would otherwise be filled
  // in by decoding, and the round trip would pass all the same. A new setting needs a value here
  // too.
  Settings settings;
  settings.dataDir = "/srv/archive";
  settings.intervalMinutes = 5;
  settings.requestDelayMs = 0;
  settings.apiBase = "https://plaud.test/api/";
  settings.startAtLogin = true;
  settings.trashRemovedRecordings = true;
  // The values are matched to the members by position, so they must follow the order of
  // declaration. Neighbours of the same type, such as the two model names or the two flags, could
  // be swapped without a compile error.
  settings.transcription = {false,
                            openai,
                            "whisper-1",
                            "tiny",
                            "DE",
                            {"Velmora", "Plaud"},
                            0.5,
                            false,
                            false,
                            7,
                            {{"spk_1", "Ann"}, {"spk_2", "Bob"}}};
  // The spaces in " qwen " must survive: reading a model choice does not trim it.
  settings.processing = {false, ModelChoice{anthropic, "claude"}, ModelChoice{local, " qwen "}, false,
                         2,     "http://localhost:9000/v1"};
  settings.updates.check = false;
  // The empty prefix differs from the default "velmora/", so it has to be written and read as a
  // value, not taken for an absent one.
  settings.storage = {true, "https://s3.test", "eu-1", "bucket", "", false};
  return settings;
}

TEST(SettingsFileTest, EveryValueSurvivesARoundTrip) {
  const auto settings = everyValueSet();
  EXPECT_EQ(decode(encode(settings)), settings);
}

TEST(SettingsFileTest, DamagedFilesAreRefusedOrReadAsTheyStand) {
  // Starts from settings with no defaults left, so the text to be damaged holds the optional keys
  // and groups as well.
  test::expectDamagedCopiesDecodeOrFail<Settings>({encode(everyValueSet())});
}

TEST(SettingsFileTest, AbsentAndNullKeysTakeTheirDefaults) {
  EXPECT_EQ(decode("{}"), Settings());
  // Null means the same as absent, for a whole group as for a single number.
  EXPECT_EQ(decode(R"({"transcription": null, "processing": null, "interval_minutes": null})"), Settings());
  EXPECT_EQ(decode(R"({"processing": {"cleanup_model": null}})"), Settings());
}

TEST(SettingsFileTest, LanguageAutoInAnyCaseMeansDetection) {
  EXPECT_EQ(decode(R"({"transcription": {"language": "AuTo"}})").transcription.language, std::nullopt);
  // Null is not detection but the default language; only the word "auto" turns detection on.
  EXPECT_EQ(decode(R"({"transcription": {"language": null}})").transcription.language, "cs");
  // Other languages keep their case as written.
  EXPECT_EQ(decode(R"({"transcription": {"language": "DE"}})").transcription.language, "DE");

  auto detected = decode(R"({"transcription": {"language": "AUTO"}})");
  // Whatever the case in the file was, "auto" is written back in lower case.
  EXPECT_NE(encode(detected).find(R"("language": "auto")"), std::string::npos);
}

TEST(SettingsFileTest, SpeakerNamesAreTidiedWhenRead) {
  // Runs of whitespace shrink to one space and the ends are trimmed. The second entry has nothing
  // left of its name, so the speaker is dropped.
  auto settings = decode(R"({"transcription": {"speaker_names": {"spk": "  Ann\t\tLee\n", "blank": "  "}}})");
  EXPECT_EQ(settings.transcription.speakerNames, (std::map<std::string, std::string>{{"spk", "Ann Lee"}}));
}

TEST(SettingsFileTest, UnknownKeysAreRefusedWithTheirPath) {
  try {
    decode(R"({"transcription": {"colour": "blue"}})");
    FAIL() << "decoded";
  } catch (const DecodingError& error) {
    EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
    // The path ends with the unknown key itself, which lets the message point to it and not just
    // to its group.
    EXPECT_EQ(error.codingPath(), (CodingPath{CodingKey::key("transcription"), CodingKey::key("colour")}));
    EXPECT_EQ(error.detail(), "unknown field `colour`");
  }
  // Inside the speaker names any key is a speaker identifier.
  EXPECT_EQ(
      decode(R"({"transcription": {"speaker_names": {"colour": "Ann"}}})").transcription.speakerNames.size(),
      1u);

  // Every group refuses unknown keys, down to a model choice inside processing. The one-line text
  // joins the path with dots and leaves out the detail about the field.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"colour": 1})", "invalid value at `colour`"},
      {R"({"storage": {"enabled": true, "colour": 1}})", "invalid value at `storage.colour`"},
      {R"({"updates": {"check": true, "daily": true}})", "invalid value at `updates.daily`"},
      {R"({"processing": {"cleanup_model": {"provider": "openai", "model": "m", "temperature": 1}}})",
       "invalid value at `processing.cleanup_model.temperature`"},
  };
  for (const auto& [json, text] : cases) EXPECT_EQ(failureText(json), text) << json;
}

TEST(SettingsFileTest, BadValuesFailTheWholeFile) {
  // The path differs with the fault: a missing field is named in the text and the path stops at
  // the object that lacks it, while a null or mistyped value has the path of its own key. At the
  // top level there is no path to add.
  const std::pair<const char*, const char*> cases[] = {
      {"", "invalid JSON"},
      {"[]", "invalid type, expected Dictionary"},
      {R"({"transcription": 5})", "invalid type, expected Dictionary at `transcription`"},
      {R"({"start_at_login": "yes"})", "invalid type, expected Bool at `start_at_login`"},
      {R"({"transcription": {"keyterms": {}}})", "invalid type, expected Array at `transcription.keyterms`"},
      {R"({"transcription": {"engine": "whisper"}})", "invalid value at `transcription.engine`"},
      {R"({"processing": {"summary_model": {"provider": "openai"}}})",
       "missing field `model` at `processing.summary_model`"},
      {R"({"processing": {"summary_model": {"provider": null, "model": "m"}}})",
       "invalid null, expected String at `processing.summary_model.provider`"},
  };
  for (const auto& [json, text] : cases) EXPECT_EQ(failureText(json), text) << json;
  // A fraction or a number beyond 64 bits is no integer.
  EXPECT_NE(failureText(R"({"interval_minutes": 1.5})"), "decoded");
  // This is 2 to the power of 64, one more than the largest unsigned 64-bit number.
  EXPECT_NE(failureText(R"({"interval_minutes": 18446744073709551616})"), "decoded");
}

TEST(SettingsFileTest, AChoiceOfAProviderThatCannotGenerateTextStillReads) {
  // Decoding only asks that the provider is a known one. The elevenlabs provider has no text
  // capability, yet the file reads and the choice is kept.
  auto settings = decode(R"({"processing": {"cleanup_model": {"provider": "elevenlabs", "model": "x"}}})");
  EXPECT_EQ(settings.processing.cleanupModel, (ModelChoice{elevenlabs, "x"}));
}

TEST(SpeakerNamesTest, CleaningCollapsesSeparatorsAndLaterKeysWin) {
  // The map is walked in key order. "spk" is stored first, then "spk " is trimmed to the same key
  // and its name replaces "first". The tab is an empty key and the no-break space an empty name,
  // so both entries go. A zero-width space separates words like any other, and the run of three
  // line breaks in the last name becomes one space.
  const std::map<std::string, std::string> names{
      {"spk", "first"},         {"spk ", "  second\u200Bname "}, // sorts after "spk", tidies to the same key
      {"\t", "nobody"},         {"spk_2", "\u00A0"},
      {"x\ny", "A\r\n\u0085B"},
  };
  EXPECT_EQ(TranscriptionSettings::cleanSpeakerNames(names),
            (std::map<std::string, std::string>{{"spk", "second name"}, {"x y", "A B"}}));
}

TEST(SpeakerNamesTest, NamingWithAnEmptyNameRemovesTheSpeaker) {
  TranscriptionSettings settings;
  // The name comes first and the speaker identifier second. Both are texts, so swapping them
  // compiles.
  settings.setSpeakerName(" Ann ", "spk_1");
  settings.setSpeakerName("Bob", "spk_2");
  EXPECT_EQ(settings.speakerNames, (std::map<std::string, std::string>{{"spk_1", "Ann"}, {"spk_2", "Bob"}}));
  settings.setSpeakerName("", "spk_1");
  // The name is trimmed before the test for emptiness, so a blank one removes the speaker just as
  // "" does.
  settings.setSpeakerName(" \n", "spk_2");
  EXPECT_TRUE(settings.speakerNames.empty());
}

TEST(DerivedSettingsTest, SpeechAndTranscriptModels) {
  TranscriptionSettings settings;
  EXPECT_EQ(settings.transcriptModel(), "scribe_v3");
  EXPECT_EQ(settings.speechModel(), (ModelChoice{elevenlabs, "scribe_v3"}));

  // Which field is written depends on the engine: a local choice goes to localModel and leaves the
  // hosted model alone, and the openai choice below does the opposite.
  settings.setSpeechModel({local, "base"});
  EXPECT_EQ(settings.localModel, "base");
  EXPECT_EQ(settings.model, "scribe_v3");
  EXPECT_EQ(settings.speechModel(), (ModelChoice{local, "base"}));
  settings.localModel = std::string(TranscriptionSettings::defaultLocalModel);
  // Elevenlabs and local models appear in a transcript under their bare name, while an openai
  // model gets its provider in front, as in "openai/gpt-4o-transcribe".
  EXPECT_EQ(settings.transcriptModel(), "whisper-large-v3-v20240930_turbo");

  settings.setSpeechModel({openai, "gpt-4o-transcribe"});
  EXPECT_EQ(settings.transcriptModel(), "openai/gpt-4o-transcribe");
  EXPECT_EQ(settings.localModel, TranscriptionSettings::defaultLocalModel);
}

TEST(DerivedSettingsTest, ElevenLabsBalanceIsReadOnlyForAnEnabledElevenLabsEngineWithAKey) {
  TranscriptionSettings settings;
  // The argument tells whether a key is there. Transcription must also be on and its engine must
  // be elevenlabs; the lines below take away one condition at a time.
  EXPECT_TRUE(settings.readsElevenLabsBalance(true));
  EXPECT_FALSE(settings.readsElevenLabsBalance(false));
  settings.enabled = false;
  EXPECT_FALSE(settings.readsElevenLabsBalance(true));
  settings.enabled = true;
  settings.engine = openai;
  EXPECT_FALSE(settings.readsElevenLabsBalance(true));
}

TEST(DerivedSettingsTest, SelectedProvidersFollowTheListingOrder) {
  ProcessingSettings settings;
  EXPECT_TRUE(settings.selectedProviders().empty());
  settings.cleanupModel = ModelChoice{openai, "a"};
  settings.summaryModel = ModelChoice{openai, "b"};
  // Both models come from openai, which is listed once.
  EXPECT_EQ(settings.selectedProviders(), std::vector{openai});
  settings.cleanupModel = ModelChoice{local, "a"};
  settings.summaryModel = ModelChoice{anthropic, "b"};
  // Turning processing off does not empty the list. The order is that of the providers, not of the
  // fields: cleanup uses local and summary anthropic, yet anthropic comes first.
  settings.enabled = false;
  EXPECT_EQ(settings.selectedProviders(), (std::vector{anthropic, local}));

  settings.localBase = "http://box:1/v1/";
  // The local base is returned as written, with "/v1/" still on it; Config::modelAPIBase is what
  // shortens it.
  EXPECT_EQ(settings.apiBase(local), "http://box:1/v1/");
  EXPECT_EQ(settings.apiBase(openai), "https://api.openai.com");
}

TEST(DerivedSettingsTest, StorageIsConfiguredWithAnEndpointAndABucket) {
  // The endpoint is trimmed before the test for emptiness, so a space and a tab count as none. The
  // bucket is taken as written: " " passes below and only "" fails.
  StorageSettings storage{true, " \t", "auto", "bucket", "velmora/", true};
  EXPECT_FALSE(storage.isConfigured());
  storage.endpoint = "https://s3.test";
  storage.bucket = " ";
  EXPECT_TRUE(storage.isConfigured());
  storage.bucket = "";
  EXPECT_FALSE(storage.isConfigured());
  storage.bucket = "b";
  storage.enabled = false;
  EXPECT_FALSE(storage.isConfigured());
  // Naming a place needs the endpoint and the bucket but not the switch, so storage that is off
  // still has one.
  EXPECT_TRUE(storage.namesAPlace()) << "on or off";
  storage.endpoint = " ";
  EXPECT_FALSE(storage.namesAPlace());
}

} // namespace
} // namespace velmora
