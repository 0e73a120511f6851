/*
 * Covers the editable copy of the settings behind the settings pane and its way back into saved
 * settings. A draft is made from Settings, with the keyterms joined into one text and each model
 * split into a provider and a text field. Applying it to the current settings first checks that it
 * is complete, throwing Incomplete with a kind for the first gap, then trims the texts and merges
 * the edited values. What the pane does not edit comes from the current settings, not from the
 * draft.
 */
#include "core/settings/SettingsDraft.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using enum ModelProvider;
using Kind = SettingsDraft::Incomplete::Kind;
using ModelDraft = SettingsDraft::ModelDraft;

// Gives the kind of the first gap found, or nothing when the draft applies. Only Incomplete is
// caught, so any other exception fails the test.
std::optional<Kind> failure(const SettingsDraft& draft) {
  try {
    draft.applied(Settings());
  } catch (const SettingsDraft::Incomplete& error) {
    return error.kind();
  }
  return std::nullopt;
}

TEST(SettingsDraftTest, EmptyDraft) {
  SettingsDraft draft;
  EXPECT_FALSE(draft.loaded);
  EXPECT_EQ(draft.settings, Settings());
  EXPECT_EQ(draft.keyterms, "");
  // Speech starts with a model chosen, while cleanup and summary start empty, which stands for
  // None.
  EXPECT_EQ(draft.speech, (ModelDraft(elevenlabs, "scribe_v3")));
  EXPECT_EQ(draft.cleanup, ModelDraft());
  EXPECT_EQ(draft.summary, ModelDraft());
}

TEST(SettingsDraftTest, DraftOfSettings) {
  Settings settings;
  settings.transcription.engine = local;
  settings.transcription.localModel = "tiny";
  settings.transcription.keyterms = {"Velmora", "Plaud"};
  settings.processing.summaryModel = ModelChoice{anthropic, "claude"};
  SettingsDraft draft(settings);
  EXPECT_TRUE(draft.loaded);
  EXPECT_EQ(draft.keyterms, "Velmora\nPlaud");
  // With the local engine the text comes from localModel, not from the model field the hosted
  // engines use.
  EXPECT_EQ(draft.speech, (ModelDraft(local, "tiny")));
  EXPECT_EQ(draft.cleanup, ModelDraft());
  EXPECT_EQ(draft.summary, (ModelDraft(anthropic, "claude")));
  EXPECT_FALSE(draft.usesServerOnThisMac()) << "the speech engine does not count";
  // The provider alone decides this; the model text may still be empty.
  draft.cleanup = ModelDraft(local, "");
  EXPECT_TRUE(draft.usesServerOnThisMac());
}

TEST(SettingsDraftTest, SpeechDraftForAChosenEngine) {
  Settings settings;
  settings.transcription.engine = openai;
  settings.transcription.model = "whisper-1";
  settings.transcription.localModel = "tiny";
  SettingsDraft draft(settings);
  // Switching the engine offers a model only if one is saved for it. The local model has its own
  // field, and "whisper-1" belongs to openai, so choosing elevenlabs starts with an empty text
  // instead of another provider's model name.
  EXPECT_EQ(draft.speechDraft(local), (ModelDraft(local, "tiny")));
  EXPECT_EQ(draft.speechDraft(openai), (ModelDraft(openai, "whisper-1")));
  EXPECT_EQ(draft.speechDraft(elevenlabs), (ModelDraft(elevenlabs, "")));
}

TEST(SettingsDraftTest, ModelDraftChoiceIsTrimmed) {
  EXPECT_EQ(ModelDraft(openai, " gpt \n").choice(), (ModelChoice{openai, "gpt"}));
  // A choice needs both a provider and a model that is not blank; with either one missing there is
  // none.
  EXPECT_EQ(ModelDraft(openai, " \n").choice(), std::nullopt);
  EXPECT_EQ(ModelDraft(std::nullopt, "gpt").choice(), std::nullopt);
}

// The draft starts with several gaps, and filling one brings up the next: speech, cleanup,
// summary, the storage fields, then the form of the storage endpoint.
TEST(SettingsDraftTest, IncompleteDraftsInStepOrder) {
  SettingsDraft draft;
  draft.speech.model = " \t";
  draft.cleanup = ModelDraft(openai, "");
  draft.settings.storage.enabled = true;
  EXPECT_EQ(failure(draft), Kind::speechModel);
  draft.speech.model = "scribe_v3";
  EXPECT_EQ(failure(draft), Kind::cleanupModel);
  // Without a provider the model counts as None, so text left in the field is no gap.
  draft.cleanup = ModelDraft(std::nullopt, "leftover text");
  draft.summary = ModelDraft(anthropic, "\n");
  EXPECT_EQ(failure(draft), Kind::summaryModel);
  draft.summary = ModelDraft();
  // Storage is on, but its endpoint and bucket are still empty by default.
  EXPECT_EQ(failure(draft), Kind::storageFields);
  // An endpoint of spaces is empty once trimmed, so it is reported as a missing field and not as a
  // bad address.
  draft.settings.storage = {true, "  ", "auto", "bucket", "velmora/", true};
  EXPECT_EQ(failure(draft), Kind::storageFields);
  draft.settings.storage.endpoint = "http://s3.test";
  EXPECT_EQ(failure(draft), Kind::storageEndpoint);
  // The surrounding whitespace is trimmed before the address is checked.
  draft.settings.storage.endpoint = " https://s3.test \n";
  EXPECT_EQ(failure(draft), std::nullopt);
  // Storage that is off may stay empty; its fields are checked only when it is on.
  draft.settings.storage = {false, "", "", "", "", true};
  EXPECT_EQ(failure(draft), std::nullopt);

  // Speech has no None: a missing provider is a gap here, whereas it is a valid answer for cleanup
  // and summary.
  draft.speech.provider.reset();
  EXPECT_EQ(failure(draft), Kind::speechModel);
}

TEST(SettingsDraftTest, IncompleteTexts) {
  const std::pair<Kind, const char*> cases[] = {
      {Kind::speechModel, "Choose the speech-to-text model"},
      {Kind::cleanupModel, "Choose the cleanup model, or None"},
      {Kind::summaryModel, "Choose the summary model, or None"},
      {Kind::storageFields, "Fill in the storage's endpoint, region and bucket, or turn it off"},
      {Kind::storageEndpoint, "The storage endpoint must be an https address"},
  };
  for (const auto& [kind, text] : cases) EXPECT_EQ(SettingsDraft::Incomplete(kind).description(), text);
}

TEST(SettingsDraftTest, KeytermsAreSplitAtLineBreaksAndTrimmed) {
  SettingsDraft draft;
  draft.keyterms = "  Velmora \r\n\n   \n\tPlaud\u2028Opus\vOgg\fMP3\u0085x y\rend\u2029";
  auto settings = draft.applied(Settings());
  EXPECT_EQ(settings.transcription.keyterms,
            (std::vector<std::string>{"Velmora", "Plaud", "Opus", "Ogg", "MP3", "x y", "end"}));
}

TEST(SettingsDraftTest, SavingKeepsWhatThePaneDoesNotEdit) {
  // These values stand for what is saved now. The draft gets different ones for the same fields,
  // so a value taken from the wrong side shows up below.
  Settings current;
  current.requestDelayMs = 900;
  current.apiBase = "https://plaud.test";
  current.startAtLogin = true;
  current.transcription.speakerNames = {{"spk", "Ann"}};
  current.processing.maxAttempts = 9;

  SettingsDraft draft(Settings{});
  draft.settings.requestDelayMs = 1;
  draft.settings.apiBase = "https://other.test";
  draft.settings.startAtLogin = false;
  draft.settings.transcription.speakerNames = {{"spk", "Bob"}};
  draft.settings.processing.maxAttempts = 1;
  // From here on the fields are ones the pane edits, and the draft's values must win.
  draft.settings.dataDir = "/srv/x";
  draft.settings.intervalMinutes = 60;
  draft.settings.trashRemovedRecordings = true;
  draft.settings.updates.check = false;
  draft.settings.transcription.lowCreditHours = 9;
  draft.settings.processing.enabled = false;
  draft.settings.processing.renameFolders = false;
  draft.settings.processing.localBase = " http://127.0.0.1:1 \n";
  draft.speech = ModelDraft(local, " base ");
  draft.cleanup = ModelDraft(openai, " gpt ");

  auto saved = draft.applied(current);
  EXPECT_EQ(saved.requestDelayMs, 900);
  EXPECT_EQ(saved.apiBase, "https://plaud.test");
  EXPECT_TRUE(saved.startAtLogin);
  EXPECT_EQ(saved.transcription.speakerNames, current.transcription.speakerNames);
  EXPECT_EQ(saved.processing.maxAttempts, 9);

  EXPECT_EQ(saved.dataDir, "/srv/x");
  EXPECT_EQ(saved.intervalMinutes, 60);
  EXPECT_TRUE(saved.trashRemovedRecordings);
  EXPECT_FALSE(saved.updates.check);
  EXPECT_EQ(saved.transcription.lowCreditHours, 9);
  EXPECT_FALSE(saved.processing.enabled);
  EXPECT_FALSE(saved.processing.renameFolders);
  EXPECT_EQ(saved.processing.localBase, "http://127.0.0.1:1");
  EXPECT_EQ(saved.transcription.engine, local);
  EXPECT_EQ(saved.transcription.localModel, "base");
  // Choosing a local model fills localModel only, so the hosted model is still there when the user
  // switches back.
  EXPECT_EQ(saved.transcription.model, "scribe_v3");
  EXPECT_EQ(saved.processing.cleanupModel, (ModelChoice{openai, "gpt"}));
  // The summary draft was left without a provider, so None is saved.
  EXPECT_EQ(saved.processing.summaryModel, std::nullopt);
}

TEST(SettingsDraftTest, UneditedDraftGivesTheSettingsBackTrimmed) {
  Settings settings;
  // The spaces and the blank term are there to be tidied: applying trims every text and drops
  // empty keyterms even when nothing was edited. Settings that are already tidy, like the
  // defaults, come back equal.
  settings.transcription.keyterms = {" Velmora ", "", "Plaud"};
  settings.transcription.model = " scribe_v3 ";
  settings.processing.cleanupModel = ModelChoice{openai, " gpt "};
  settings.storage = {true, " https://s3.test ", " auto ", " bucket ", " velmora/ ", false};

  auto expected = settings;
  expected.transcription.keyterms = {"Velmora", "Plaud"};
  expected.transcription.model = "scribe_v3";
  expected.processing.cleanupModel = ModelChoice{openai, "gpt"};
  expected.storage = {true, "https://s3.test", "auto", "bucket", "velmora/", false};
  EXPECT_EQ(SettingsDraft(settings).applied(settings), expected);
  EXPECT_EQ(SettingsDraft(Settings()).applied(Settings()), Settings());
}

} // namespace
} // namespace velmora
