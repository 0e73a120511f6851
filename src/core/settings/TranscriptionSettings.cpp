/*
 * Holds the rules for choosing a speech model, naming it in transcripts, tidying speaker names and
 * storing all of this as JSON. The engine decides which of two model fields is in use, so the
 * model should be read and set through speechModel and setSpeechModel. Speaker names pass through
 * the same clean-up when one is set and when the settings are read, but toJson writes the map as
 * it stands.
 */
#include "core/settings/TranscriptionSettings.h"

#include "core/foundation/JsonEncoding.h"
#include "core/foundation/Unicode.h"
#include "core/settings/RecordFields.h"

#include <algorithm>

namespace velmora {

namespace {

// Format characters count too, so a zero-width space inside a word splits it with an ordinary
// space.
bool isSeparator(char32_t scalar) {
  return (scalar >= 0x09 && scalar <= 0x0D) || scalar == 0x85 ||
         Unicode::generalCategoryGroup(scalar) == Unicode::GeneralCategoryGroup::separator ||
         Unicode::isControl(scalar) || Unicode::isFormat(scalar);
}

// Runs of blanks and controls become one space; those at either end go.
std::string collapseSeparators(std::string_view text) {
  std::u32string kept;
  bool pendingSeparator = false;
  for (char32_t scalar : Unicode::scalars(text)) {
    if (isSeparator(scalar)) {
      // The space is only noted here and written once another character follows. A leading run is
      // dropped because nothing is kept yet, and a trailing run because nothing comes after it: "
      // Anna \t B " becomes "Anna B".
      pendingSeparator = !kept.empty();
      continue;
    }
    if (pendingSeparator) kept.push_back(U' ');
    pendingSeparator = false;
    kept.push_back(scalar);
  }
  return Unicode::toUtf8(kept);
}

// Ignores ASCII letter case but not blanks, so "AUTO" matches and " auto" does not.
bool isAuto(std::string_view text) {
  return text.size() == 4 && std::equal(text.begin(), text.end(), "auto", [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
         });
}

} // namespace

ModelChoice TranscriptionSettings::speechModel() const {
  return {engine, engine == ModelProvider::local ? localModel : model};
}

void TranscriptionSettings::setSpeechModel(const ModelChoice& choice) {
  engine = choice.provider;
  (choice.provider == ModelProvider::local ? localModel : model) = choice.model;
}

// By default this gives the bare "scribe_v3". The local engine gives "whisper-" and its model, and
// any other engine puts its raw name and a slash before the model.
std::string TranscriptionSettings::transcriptModel() const {
  switch (engine) {
  case ModelProvider::elevenlabs:
    return model;
  case ModelProvider::local:
    return "whisper-" + localModel;
  default:
    return std::string(rawValue(engine)) + "/" + model;
  }
}

bool TranscriptionSettings::readsElevenLabsBalance(bool keyStored) const {
  return keyStored && enabled && engine == ModelProvider::elevenlabs;
}

// The name comes first although the speaker is the map key; both are strings, so swapped arguments
// would still compile.
void TranscriptionSettings::setSpeakerName(std::string name, std::string speaker) {
  speakerNames[std::move(speaker)] = std::move(name);
  speakerNames = cleanSpeakerNames(speakerNames);
}

std::map<std::string, std::string>
TranscriptionSettings::cleanSpeakerNames(const std::map<std::string, std::string>& names) {
  // std::map already walks its keys in ascending byte order.
  std::map<std::string, std::string> cleaned;
  for (const auto& [key, value] : names) {
    auto cleanKey = collapseSeparators(key);
    auto cleanValue = collapseSeparators(value);
    if (cleanKey.empty() || cleanValue.empty()) continue;
    // Keys arrive in byte order, so of " a" and "a" the second is handled last and its name
    // replaces the first.
    cleaned[std::move(cleanKey)] = std::move(cleanValue);
  }
  return cleaned;
}

JsonValue toJson(const TranscriptionSettings& settings) {
  JsonObjectBuilder object;
  object.set("enabled", settings.enabled);
  // The engine and the local model are written only when they differ from the defaults. fromJson
  // starts from those same defaults, so changing one also changes what a file without the key
  // means.
  if (settings.engine != ModelProvider::elevenlabs) object.set("engine", settings.engine);
  object.set("model", settings.model);
  if (settings.localModel != TranscriptionSettings::defaultLocalModel)
    object.set("local_model", settings.localModel);
  object.set("language", settings.language.value_or("auto"));
  object.set("keyterms", settings.keyterms);
  object.set("low_credit_hours", settings.lowCreditHours);
  object.set("delete_remote", settings.deleteRemote);
  object.set("use_speaker_library", settings.useSpeakerLibrary);
  object.set("max_attempts", settings.maxAttempts);
  object.set("speaker_names", settings.speakerNames);
  return object.build();
}

TranscriptionSettings fromJson(const JsonReader& reader, JsonType<TranscriptionSettings>) {
  rejectUnknownKeys(reader,
                    {"enabled", "engine", "model", "local_model", "language", "keyterms", "low_credit_hours",
                     "delete_remote", "use_speaker_library", "max_attempts", "speaker_names"});
  TranscriptionSettings settings;
  readField(reader, "enabled", settings.enabled);
  readField(reader, "engine", settings.engine);
  readField(reader, "model", settings.model);
  readField(reader, "local_model", settings.localModel);
  // When no language is read, the default "cs" stays. Detection has to be asked for with "auto",
  // which toJson writes for an empty language.
  if (auto language = reader.optional<std::string>("language"))
    settings.language = isAuto(*language) ? std::nullopt : std::optional(*language);
  readField(reader, "keyterms", settings.keyterms);
  readField(reader, "low_credit_hours", settings.lowCreditHours);
  readField(reader, "delete_remote", settings.deleteRemote);
  readField(reader, "use_speaker_library", settings.useSpeakerLibrary);
  readField(reader, "max_attempts", settings.maxAttempts);
  readField(reader, "speaker_names", settings.speakerNames);
  settings.speakerNames = TranscriptionSettings::cleanSpeakerNames(settings.speakerNames);
  return settings;
}

} // namespace velmora
