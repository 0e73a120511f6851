/*
 * Turns settings into the editable form of the settings pane and back. A draft flattens the key
 * terms to one text and keeps each model as provider and typed text. On saving, applied checks
 * that the choices are complete, then lays the edited fields over the current settings, so values
 * the pane does not own survive. It does not run Settings::validate.
 */
#include "core/settings/SettingsDraft.h"

#include "core/foundation/Unicode.h"

#include <vector>

namespace velmora {

namespace {

std::string trimmed(std::string_view text) { return Unicode::trimmingWhitespace(text); }

// The range takes in line feed, vertical tab, form feed and carriage return; the others are the
// next-line character and the Unicode line and paragraph separators.
bool isLineBreak(char32_t scalar) {
  return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029;
}

// Blanks within a line: spaces of every kind and tabs.
bool isBlank(char32_t scalar) {
  return scalar == U'\t' || Unicode::generalCategoryGroup(scalar) == Unicode::GeneralCategoryGroup::separator;
}

// Works on the half-open range from start to end. In a line of blanks only, start reaches end, the
// second loop does not run and the result is empty.
std::u32string trimmedBlanks(const std::u32string& line) {
  std::size_t start = 0;
  std::size_t end = line.size();
  while (start < end && isBlank(line[start])) ++start;
  while (end > start && isBlank(line[end - 1])) --end;
  return line.substr(start, end - start);
}

// Cuts the text at line breaks, trims each piece and drops the empty ones; order and duplicates
// stay. "alpha", CR LF, "  beta gamma " gives "alpha" and "beta gamma", as blanks inside a term
// are kept.
std::vector<std::string> splitKeyterms(std::string_view text) {
  std::vector<std::string> terms;
  std::u32string line;
  auto finishLine = [&] {
    auto term = trimmedBlanks(line);
    if (!term.empty()) terms.push_back(Unicode::toUtf8(term));
    line.clear();
  };
  for (char32_t scalar : Unicode::scalars(text)) {
    // A CR LF pair leaves an empty piece between them, dropped like any other.
    if (isLineBreak(scalar))
      finishLine();
    else
      line.push_back(scalar);
  }
  // The last line has no break after it, so it must be finished here or its term would be lost.
  finishLine();
  return terms;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  return joined;
}

// Without a default case, compilers that warn about switches can report a kind that has no text.
// The last return serves values outside the enum.
const char* incompleteText(SettingsDraft::Incomplete::Kind kind) {
  using Kind = SettingsDraft::Incomplete::Kind;
  switch (kind) {
  case Kind::speechModel:
    return "Choose the speech-to-text model";
  case Kind::cleanupModel:
    return "Choose the cleanup model, or None";
  case Kind::summaryModel:
    return "Choose the summary model, or None";
  case Kind::storageFields:
    return "Fill in the storage's endpoint, region and bucket, or turn it off";
  case Kind::storageEndpoint:
    return "The storage endpoint must be an https address";
  }
  return "";
}

// No provider means None and is complete; only a provider with blank model text is not. The speech
// model is stricter, since applied also demands a provider there.
bool lacksModel(const SettingsDraft::ModelDraft& draft) {
  return draft.provider && trimmed(draft.model).empty();
}

} // namespace

SettingsDraft::ModelDraft::ModelDraft(std::optional<ModelProvider> provider, std::string model)
    : provider(provider), model(std::move(model)) {}

SettingsDraft::ModelDraft::ModelDraft(const std::optional<ModelChoice>& choice) {
  if (!choice) return;
  provider = choice->provider;
  model = choice->model;
}

std::optional<ModelChoice> SettingsDraft::ModelDraft::choice() const {
  auto text = trimmed(model);
  if (!provider || text.empty()) return std::nullopt;
  return ModelChoice{*provider, std::move(text)};
}

SettingsDraft::Incomplete::Incomplete(Kind kind) : Error(incompleteText(kind)), kind_(kind) {}

// The default settings have no key terms and no cleanup or summary model, so
// only the flag differs from their draft.
SettingsDraft::SettingsDraft() : SettingsDraft(Settings()) { loaded = false; }

SettingsDraft::SettingsDraft(const Settings& settings)
    : settings(settings), keyterms(joinLines(settings.transcription.keyterms)),
      speech(ModelDraft(settings.transcription.speechModel())), cleanup(settings.processing.cleanupModel),
      summary(settings.processing.summaryModel), loaded(true) {}

// Answers from the stored settings, not from the text being typed. Local comes first because its
// model has a field of its own, which is used even when local is the current engine. A provider
// that is neither local nor the current engine starts with empty text, which applied refuses until
// a model is entered.
SettingsDraft::ModelDraft SettingsDraft::speechDraft(ModelProvider provider) const {
  const auto& transcription = settings.transcription;
  if (provider == ModelProvider::local) return {provider, transcription.localModel};
  if (provider == transcription.engine) return {provider, transcription.model};
  return {provider, ""};
}

bool SettingsDraft::usesServerOnThisMac() const {
  return cleanup.provider == ModelProvider::local || summary.provider == ModelProvider::local;
}

// Works on a copy, so a thrown Incomplete leaves both the draft and the current settings as they
// were. Only the first gap is reported: speech, cleanup, summary, then storage.
Settings SettingsDraft::applied(const Settings& current) const {
  auto speechModel = trimmed(speech.model);
  if (!speech.provider || speechModel.empty()) throw Incomplete(Incomplete::Kind::speechModel);
  if (lacksModel(cleanup)) throw Incomplete(Incomplete::Kind::cleanupModel);
  if (lacksModel(summary)) throw Incomplete(Incomplete::Kind::summaryModel);

  Settings result = current;
  result.dataDir = settings.dataDir;
  result.intervalMinutes = settings.intervalMinutes;
  result.trashRemovedRecordings = settings.trashRemovedRecordings;
  result.updates.check = settings.updates.check;
  // The next line replaces the whole transcription group, so the current speaker names are kept
  // aside and put back; the draft's copy may be out of date.
  auto speakerNames = current.transcription.speakerNames;
  result.transcription = settings.transcription;
  result.transcription.speakerNames = std::move(speakerNames);
  // Processing is taken over field by field, unlike transcription, so that the rest, such as
  // maxAttempts, stays as it is in the current settings.
  result.processing.enabled = settings.processing.enabled;
  result.processing.renameFolders = settings.processing.renameFolders;

  // Must follow the assignment of the transcription group, which would otherwise overwrite the
  // typed model and key terms.
  result.transcription.setSpeechModel({*speech.provider, speechModel});
  result.transcription.keyterms = splitKeyterms(keyterms);
  // After the checks above, an empty choice can only mean that no provider is picked.
  result.processing.cleanupModel = cleanup.choice();
  result.processing.summaryModel = summary.choice();
  result.processing.localBase = trimmed(settings.processing.localBase);

  auto& storage = result.storage;
  storage = settings.storage;
  storage.endpoint = trimmed(storage.endpoint);
  storage.region = trimmed(storage.region);
  storage.bucket = trimmed(storage.bucket);
  storage.prefix = trimmed(storage.prefix);
  // Storage that is off may stay half filled. The prefix is optional, and the empty fields are
  // tested first so that a blank endpoint is reported as missing rather than as a bad address.
  if (storage.enabled) {
    if (storage.endpoint.empty() || storage.region.empty() || storage.bucket.empty())
      throw Incomplete(Incomplete::Kind::storageFields);
    if (!StorageSettings::isEndpoint(storage.endpoint)) throw Incomplete(Incomplete::Kind::storageEndpoint);
  }
  return result;
}

} // namespace velmora
