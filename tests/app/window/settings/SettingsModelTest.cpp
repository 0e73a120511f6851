/*
 * Runs the settings model inside a composed application whose OpenAI and local model services are
 * loopback fakes, and checks what its calls leave in settings.json, the model lists, the editing
 * state and the session's message. A test writes its files and stored keys first and then starts
 * the application with settingsModel(), which reads them. Answers come by a callback, a signal or
 * the end of the session's job, so the helpers run the event loop until one has come or ten
 * seconds have passed.
 */
#include "app/window/settings/SettingsModel.h"

#include "ComposedAppFixture.h"

#include "core/models/ModelKeyStore.h"
#include "core/settings/StateStore.h"
#include "support/FakeElevenLabs.h"
#include "support/FakeModelService.h"
#include "support/LoopbackServer.h"

#include <gmock/gmock.h>

#include <QTest>

#include <algorithm>
#include <atomic>

namespace velmora {
namespace {

using test::SlotJob;
using namespace std::string_literals;

// The one bearer key the OpenAI fake accepts; another key is answered with 401 and
// invalid_api_key.
constexpr const char* goodKey = "sk-proj-accepted-0123";
const ModelListKey localText{ModelProvider::local, ModelCapability::text};
const ModelListKey openaiText{ModelProvider::openai, ModelCapability::text};

// A local model server whose first listing waits until the test lets it go.
class HeldModelServer {
public:
  // The handler counts a request before it waits, so served() == 1 means that the first request
  // has arrived, not that it was answered. The first caller gets "old" after letGo(); later
  // callers get "new" at once.
  HeldModelServer()
      : server_([this](httplib::Server& server) {
          server.Get("/v1/models", [this](const httplib::Request&, httplib::Response& response) {
            const bool first = served_++ == 0;
            if (first) release_.get_future().wait();
            response.set_content(first ? R"({"data":[{"id":"old"}]})" : R"({"data":[{"id":"new"}]})",
                                 "application/json");
          });
        }) {}
  // A test that ends early may leave the first handler waiting, and the server could then not
  // finish; letting it go comes before the members are destroyed.
  ~HeldModelServer() { letGo(); }

  std::string base() const { return server_.url(); }
  int served() const { return served_; }
  // The flag makes a second call harmless: a test lets go and the destructor does so again, and
  // set_value() on a satisfied promise throws.
  void letGo() {
    if (released_) return;
    released_ = true;
    release_.set_value();
  }

private:
  std::promise<void> release_;
  bool released_ = false;
  // Atomic because the server's thread counts while the test's thread polls served().
  std::atomic<int> served_ = 0;
  // Declared last, so that it starts after the promise and the counter its handler uses and is
  // destroyed before them.
  test::LoopbackServer server_;
};

struct SettingsModelTest : test::ComposedAppTest {
  test::FakeModelService openai;
  test::FakeModelService local;

  // The local server's address goes into settings.json as local_base, so the file must be written
  // before the application starts. A test that needs other settings writes the file again before
  // it calls settingsModel().
  SettingsModelTest() {
    openai.requireCredential("Authorization", std::string("Bearer ") + goodKey,
                             {401, R"({"error":{"code":"invalid_api_key"}})", {}});
    openai.script("GET", "/v1/models", {{200, R"({"data":[{"id":"gpt-5"}]})", {}}});
    local.script("GET", "/v1/models", {{200, R"({"data":[{"id":"qwen"}]})", {}}});
    writeSettings(R"({"processing":{"local_base":")" + local.base() + R"("}})");
  }

  void writeSettings(const std::string& json) const { test::writeFile(home() / "settings.json", json); }
  // Reads the file again instead of asking the model, so that a change kept only in memory does
  // not pass for a stored one.
  Settings storedSettings() const { return Config::load(folder.path(), environment()).settings; }

  // emplace leaves an entry the test passed itself in place, so a test can put its own OpenAI
  // address before this one.
  test::ComposedApp settingsModel(Environment more = {}) {
    more.emplace("VELMORA_OPENAI_API_BASE", openai.base());
    return startedModel(std::move(more));
  }

  static SettingsModel& settingsOf(const test::ComposedApp& app) { return app.app().settings(); }

  // Runs a settings operation and waits for its answer.
  static std::optional<std::string> answerOf(const std::function<void(SettingsModel::SaveDone)>& call) {
    // The outer optional tells whether an answer came, the inner one holds the error. A success is
    // therefore an outer value with nullopt inside.
    std::optional<std::optional<std::string>> answer;
    call([&](const std::optional<std::string>& error) { answer = error; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
    // A call that never answers must not look like a success, which is nullopt, so the timeout
    // gives a text of its own.
    return answer.value_or("no answer");
  }

  // No value means that the key has no entry: its list was not asked for, or it was dropped. A
  // failed list does have an entry.
  static std::optional<ModelListState> listOf(const SettingsModel& model, const ModelListKey& key) {
    const auto found = model.modelLists().find(key);
    if (found == model.modelLists().end()) return std::nullopt;
    return found->second;
  }

  // A list that fails keeps this waiting for the full ten seconds and then gives false, as only
  // the loaded kind ends the wait.
  static bool loaded(const SettingsModel& model, const ModelListKey& key) {
    return QTest::qWaitFor(
        [&] {
          const auto list = listOf(model, key);
          return list && list->kind == ModelListState::Kind::loaded;
        },
        10000);
  }

  // Waits until no key job is under way: its report followed up, and the
  // end of the job, which comes by another way, seen too.
  static void keyJobEnded(const CoreSession& session) {
    // Call this right after the job was started, before the event loop runs again: the spy sees
    // only reports that come after it was made. An ASSERT in here ends this helper, not the test
    // that called it.
    QSignalSpy spy(&session, &CoreSession::reportFollowedUp);
    ASSERT_TRUE(spy.wait(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session.running(); }, 10000));
  }
};

TEST_F(SettingsModelTest, AnOlderDraftSavedLaterKeepsTheSpeakerNameAndStartAtLogin) {
  auto model = settingsModel();
  auto& form = settingsOf(model);
  // The settings pane put its draft onto the settings it found when it opened.
  const auto whenOpened = model.session().config()->settings;
  // The draft rests on settings without Anna and with start at login off. Were the save below to
  // write them out whole, it would undo the two changes made in between.
  SettingsDraft draft(whenOpened);
  draft.settings.intervalMinutes = 30;

  EXPECT_EQ(answerOf([&](auto done) { model.detail().nameLibrarySpeaker("voice_anna", "Anna", done); }),
            std::nullopt);
  EXPECT_EQ(answerOf([&](auto done) { form.setStartAtLogin(true, done); }), std::nullopt);
  EXPECT_EQ(answerOf([&](auto done) { form.saveSettings(draft.applied(whenOpened), done); }), std::nullopt);

  const auto stored = storedSettings();
  EXPECT_EQ(stored.intervalMinutes, 30);
  EXPECT_EQ(stored.transcription.speakerNames, (std::map<std::string, std::string>{{"voice_anna", "Anna"}}));
  EXPECT_TRUE(stored.startAtLogin);
  // The configuration in memory must follow the file, or the next draft would start from old
  // values.
  EXPECT_EQ(model.session().config()->settings, stored);
}

TEST_F(SettingsModelTest, SavesMadeAtOnceEachKeepTheOthersChange) {
  auto model = settingsModel();
  auto& form = settingsOf(model);
  auto settings = model.session().config()->settings;
  settings.intervalMinutes = 45;
  int answers = 0;
  // Shared by the three calls: each must report no error, and the test goes on once the count is
  // 3.
  const auto count = [&](const std::optional<std::string>& error) {
    EXPECT_EQ(error, std::nullopt);
    ++answers;
  };
  // None waits for the other: each reads the stored settings under one writer.
  form.saveSettings(settings, count);
  model.detail().nameLibrarySpeaker("voice_bob", "Bob", count);
  form.setStartAtLogin(true, count);
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers == 3; }, 10000));

  const auto stored = storedSettings();
  EXPECT_EQ(stored.intervalMinutes, 45);
  EXPECT_EQ(stored.transcription.speakerNames.at("voice_bob"), "Bob");
  EXPECT_TRUE(stored.startAtLogin);
}

TEST_F(SettingsModelTest, ARefusedSaveAnswersWithItsSentenceAndChangesNothing) {
  auto model = settingsModel();
  auto& form = settingsOf(model);
  const auto before = *model.session().config();
  const auto file = test::readFile(home() / "settings.json");
  auto settings = before.settings;
  // Zero is below the smallest interval, 1, so the save must be refused.
  settings.intervalMinutes = 0;

  const auto error = answerOf([&](auto done) { form.saveSettings(settings, done); });
  ASSERT_TRUE(error);
  EXPECT_FALSE(error->empty());
  EXPECT_EQ(*model.session().config(), before);
  // The text of the file is compared, not the settings read from it, so rewriting the same values
  // in another layout would fail too.
  EXPECT_EQ(test::readFile(home() / "settings.json"), file);
}

TEST_F(SettingsModelTest, WithoutACoordinatorSavesAnswerTheConfigurationErrorButTheLoginItemStillChanges) {
  // Text that is no JSON leaves the application without a configuration and so without a
  // coordinator, through which settings are saved.
  writeSettings("{ not json");
  auto model = settingsModel();
  auto& form = settingsOf(model);
  ASSERT_EQ(model.session().coordinator(), nullptr);

  EXPECT_EQ(answerOf([&](auto done) { form.saveSettings(Settings(), done); }), model.session().configError());
  EXPECT_EQ(answerOf([&](auto done) { form.setStartAtLogin(true, done); }), std::nullopt);
  // The login item belongs to the system, not to settings.json, so it can change while the broken
  // file stays as it was.
  EXPECT_EQ(model.session().services().loginItemStatus(), LoginItem::Status::enabled);
  EXPECT_EQ(test::readFile(home() / "settings.json"), "{ not json");

  // Without a coordinator these calls do nothing: no list is entered as loading and no key job
  // begins.
  form.loadModels(localText, false);
  form.saveModelKey(ModelProvider::openai, goodKey);
  EXPECT_TRUE(form.modelLists().empty());
  EXPECT_EQ(form.modelKeyJobProvider(), std::nullopt);
}

TEST_F(SettingsModelTest, ALoginItemTheSystemRefusesLeavesTheSettingsAlone) {
  auto model = settingsModel();
  auto& form = settingsOf(model);
  // The autostart folder cannot be made where a file stands.
  test::writeFile(folder / "config" / "autostart", "");
  // Kept to show that a refusal by the system comes before the file is touched; otherwise it would
  // say on while nothing starts at login.
  const auto file = test::readFile(home() / "settings.json");

  EXPECT_EQ(answerOf([&](auto done) { form.setStartAtLogin(true, done); }),
            "The login item could not be changed");
  EXPECT_EQ(test::readFile(home() / "settings.json"), file);
  EXPECT_FALSE(model.session().config()->settings.startAtLogin);
  EXPECT_EQ(model.session().services().loginItemStatus(), LoginItem::Status::notRegistered);
}

TEST_F(SettingsModelTest, OnlyAChangeOfTheSpeakerNamesRendersTheTranscriptsAgain) {
  auto model = settingsModel();
  auto& form = settingsOf(model);
  std::vector<JobKind> started;
  // The signal also comes when a job ends; running() is empty then, and the check leaves such
  // changes out of the list.
  QObject::connect(&model.session(), &CoreSession::runningChanged, [&] {
    if (model.session().running()) started.push_back(*model.session().running());
  });
  const auto settings = model.session().config()->settings;

  // Saving unchanged settings comes first and must start no job, so the single entry expected at
  // the end belongs to the new speaker name.
  EXPECT_EQ(answerOf([&](auto done) { form.saveSettings(settings, done); }), std::nullopt);
  EXPECT_EQ(answerOf([&](auto done) { model.detail().nameLibrarySpeaker("voice_anna", "Anna", done); }),
            std::nullopt);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !started.empty() && !model.session().running(); }, 10000));
  EXPECT_EQ(started, std::vector<JobKind>{JobKind::renderTranscripts});
}

TEST_F(SettingsModelTest, AListIsLoadedOnceAndAForcedLoadFetchesItAgain) {
  auto model = settingsModel();
  auto& form = settingsOf(model);
  QSignalSpy changed(&form, &SettingsModel::modelListsChanged);
  form.loadModels(localText, false);
  // The loading state is there as soon as the call returns, before the event loop has run.
  EXPECT_EQ(listOf(form, localText), ModelListState::loading());
  ASSERT_TRUE(loaded(form, localText));
  EXPECT_EQ(listOf(form, localText), ModelListState::loaded({{"qwen"}}));

  // An unforced load of a loaded list keeps it and asks nobody: the server still counts one
  // request.
  form.loadModels(localText, false);
  EXPECT_EQ(listOf(form, localText), ModelListState::loaded({{"qwen"}}));
  EXPECT_EQ(local.requests().size(), 1u);

  changed.clear();
  form.loadModels(localText, true);
  EXPECT_EQ(listOf(form, localText), ModelListState::loading());
  EXPECT_EQ(changed.size(), 2); // dropped, then loading
  ASSERT_TRUE(loaded(form, localText));
  EXPECT_EQ(local.requests().size(), 2u);

  // The views get names as text instead of the enumerations, so the entry is looked up by "local",
  // "text" and "loaded".
  const auto shown = form.modelListsForViews();
  EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const ModelListValue& list) {
    return list.provider == "local" && list.capability == "text" && list.state == "loaded";
  }));
}

TEST_F(SettingsModelTest, AnOverTakenLoadNeverStoresItsAnswer) {
  // The overtaken request is let go before the newer list is awaited in one round and after it in
  // the other; "new" must stand in both.
  for (const bool olderAnswersFirst : {false, true}) {
    SCOPED_TRACE(olderAnswersFirst ? "older answer first" : "older answer last");
    HeldModelServer held;
    // Replaces the address the fixture wrote; it must happen before the application starts.
    writeSettings(R"({"processing":{"local_base":")" + held.base() + R"("}})");
    auto model = settingsModel();
    auto& form = settingsOf(model);
    form.loadModels(localText, false);
    // The first request must have reached the server before the forced load sends the second, or
    // the second could be the one that is held and told "old".
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.served() == 1; }, 10000));
    form.loadModels(localText, true);

    if (olderAnswersFirst) {
      held.letGo();
      ASSERT_TRUE(loaded(form, localText));
    } else {
      ASSERT_TRUE(loaded(form, localText));
      held.letGo();
      // The right outcome is that nothing changes, which gives no signal to wait for, so the late
      // answer gets a fixed time to arrive.
      QTest::qWait(200);
    }
    EXPECT_EQ(listOf(form, localText), ModelListState::loaded({{"new"}}));
  }
}

TEST_F(SettingsModelTest, FailedListsShowThePickerTextAndAreTriedAgain) {
  test::FakeModelService stopped;
  const auto address = stopped.base();
  // The temporary service ends with this statement, so nothing listens at its address by the time
  // the lists are loaded.
  auto model = settingsModel({{"VELMORA_LOCAL_API_BASE", test::FakeModelService().base()}});
  auto& form = settingsOf(model);
  form.loadModels(localText, false);
  // The OpenAI fake does run, but no key is stored for it, so this list fails for another reason
  // than the local one.
  form.loadModels(openaiText, false);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto a = listOf(form, localText);
        const auto b = listOf(form, openaiText);
        return a && b && a->kind == ModelListState::Kind::failed && b->kind == ModelListState::Kind::failed;
      },
      10000));
  EXPECT_EQ(listOf(form, localText)->failure, "The server is not running");
  EXPECT_EQ(listOf(form, openaiText)->failure, "Could not load the models");

  // The key goes straight into the store and the model is not told. An unforced load must still
  // fetch, because a failed list is not kept as a loaded one is.
  ModelKeyStore(*model.session().config()).save(APIKey::parse(goodKey), ModelProvider::openai);
  form.loadModels(openaiText, false);
  ASSERT_TRUE(loaded(form, openaiText));
  EXPECT_EQ(listOf(form, openaiText), ModelListState::loaded({{"gpt-5"}}));
}

TEST_F(SettingsModelTest, ANewLocalAddressReloadsTheOpenLocalListsOnly) {
  ModelKeyStore(Config::load(folder.path(), environment()))
      .save(APIKey::parse(goodKey), ModelProvider::openai);
  auto model = settingsModel();
  auto& form = settingsOf(model);
  form.loadModels(localText, false);
  form.loadModels(openaiText, false);
  ASSERT_TRUE(loaded(form, localText));
  ASSERT_TRUE(loaded(form, openaiText));

  test::FakeModelService moved;
  moved.script("GET", "/v1/models", {{200, R"({"data":[{"id":"moved"}]})", {}}});
  auto settings = model.session().config()->settings;
  settings.processing.localBase = moved.base();
  EXPECT_EQ(answerOf([&](auto done) { form.saveSettings(settings, done); }), std::nullopt);

  // The save must have dropped the old list before it answered: otherwise this wait would end at
  // once on the list with "qwen".
  ASSERT_TRUE(loaded(form, localText));
  EXPECT_EQ(listOf(form, localText), ModelListState::loaded({{"moved"}}));
  // The speech list was never opened, so the new address must not bring it in. OpenAI's list stays
  // without a second request.
  EXPECT_FALSE(listOf(form, {ModelProvider::local, ModelCapability::speech}));
  EXPECT_EQ(listOf(form, openaiText), ModelListState::loaded({{"gpt-5"}}));
  EXPECT_EQ(openai.requests().size(), 1u);
}

TEST_F(SettingsModelTest, AnAcceptedKeyEndsEditingAndDropsTheProvidersLists) {
  ModelKeyStore(Config::load(folder.path(), environment()))
      .save(APIKey::parse(goodKey), ModelProvider::openai);
  auto model = settingsModel();
  auto& form = settingsOf(model);
  form.loadModels(openaiText, false);
  ASSERT_TRUE(loaded(form, openaiText));
  form.editKey(ModelProvider::openai);
  // editKey() does two things: it puts the row into editing and asks for the cursor in its field.
  EXPECT_EQ(form.editingModelKeys(), std::set{ModelProvider::openai});
  EXPECT_EQ(form.keyFieldRequest(), ModelProvider::openai);

  // Refused: the row stays in editing and the list stays.
  form.saveModelKey(ModelProvider::openai, "sk-refused-4567");
  // The provider is set before the call returns, so a row can show its check from the first
  // moment.
  EXPECT_EQ(form.modelKeyJobProvider(), ModelProvider::openai);
  keyJobEnded(model.session());
  EXPECT_EQ(form.modelKeyJobProvider(), std::nullopt);
  EXPECT_EQ(model.session().message(), "OpenAI rejected the API key; it was not stored");
  EXPECT_EQ(form.editingModelKeys(), std::set{ModelProvider::openai});
  EXPECT_TRUE(listOf(form, openaiText));

  form.saveModelKey(ModelProvider::openai, goodKey);
  // Starting the next save clears the earlier refusal at once, without waiting for the result.
  EXPECT_EQ(model.session().message(), std::nullopt);
  keyJobEnded(model.session());
  EXPECT_EQ(form.modelKeyJobProvider(), std::nullopt);
  EXPECT_TRUE(form.editingModelKeys().empty());
  // The list was fetched with the former key, so an accepted key drops it and the next load asks
  // again.
  EXPECT_FALSE(listOf(form, openaiText));
}

TEST_F(SettingsModelTest, TheSameKeyAcceptedAgainEndsTheTranscriptionsKeyPause) {
  test::FakeElevenLabs elevenLabs;
  // Loaded here for the store's paths: the key and the pause must be on disk before the
  // application starts and reads them.
  const auto config = Config::load(folder.path(), environment());
  ModelKeyStore(config).save(APIKey::parse(elevenLabs.key()), ModelProvider::elevenlabs);
  StateStore(config.paths.state()).update([](AppState& state) {
    state.transcription.pause(Pause::key, WallClock::system().now());
  });
  auto model = settingsModel({{"VELMORA_ELEVENLABS_API_BASE", elevenLabs.base()}});
  auto& form = settingsOf(model);
  const auto lines = [&] {
    std::vector<std::string> messages;
    for (const auto& check : model.app().diagnostics().checks()) messages.push_back(check.message);
    return messages;
  };
  const auto diagnose = [&] {
    model.app().diagnostics().run();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model.app().diagnostics().running(); }, 10000));
  };
  const auto rejected = [&] {
    return std::any_of(model.session().warnings().begin(), model.session().warnings().end(),
                       [](const Warning& warning) { return warning.kind == WarningKind::keyRejected; });
  };
  // The stored pause alone raises this warning. The service accepts the key, so diagnostics report
  // both an accepted key and a paused transcription.
  ASSERT_TRUE(rejected());
  diagnose();
  EXPECT_THAT(lines(), testing::IsSupersetOf({"ElevenLabs accepts the key", "Transcription is paused"}));

  // The key does not change; that the service accepts it again is what ends the pause.
  form.saveModelKey(ModelProvider::elevenlabs, elevenLabs.key());
  keyJobEnded(model.session());
  EXPECT_EQ(model.session().message(), std::nullopt);
  EXPECT_FALSE(rejected());
  diagnose();
  EXPECT_THAT(lines(), testing::Contains("ElevenLabs accepts the key"));
  EXPECT_THAT(lines(), testing::Not(testing::Contains("Transcription is paused")));
}

TEST_F(SettingsModelTest, ARemovedKeyLeavesEditingOnlyWhenTheProviderIsNoLongerReady) {
  ModelKeyStore(Config::load(folder.path(), environment()))
      .save(APIKey::parse(goodKey), ModelProvider::openai);
  // ElevenLabs has a key from the environment and none in the store, OpenAI only a stored one.
  // Removing the stored keys therefore leaves the first ready and the second not.
  auto model = settingsModel({{"ELEVEN_LABS_API_KEY", "xi-environment-0123"}});
  auto& form = settingsOf(model);
  form.editKey(ModelProvider::openai);
  form.editKey(ModelProvider::elevenlabs);
  form.loadModels(openaiText, false);
  ASSERT_TRUE(loaded(form, openaiText));

  for (const auto provider : {ModelProvider::openai, ModelProvider::elevenlabs}) {
    // The follow-up of the job ends with its refresh.
    form.removeModelKey(provider);
    keyJobEnded(model.session());
  }
  EXPECT_FALSE(listOf(form, openaiText));
  // The key from the environment keeps ElevenLabs ready.
  EXPECT_EQ(form.editingModelKeys(), std::set{ModelProvider::elevenlabs});
}

TEST_F(SettingsModelTest, KeyJobsWaitForTheRunningJob) {
  auto model = settingsModel();
  auto& form = settingsOf(model);
  // The sync job takes the coordinator's slot until job.end(), and the wait below makes sure that
  // the session knows of it.
  SlotJob job(*model.session().coordinator(), JobKind::sync);
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.session().running().has_value(); }, 5000));
  // A key save that starts clears the message, so "earlier" still standing shows that none of the
  // four calls began.
  model.session().setMessage("earlier");
  form.saveModelKey(ModelProvider::openai, goodKey);
  form.removeModelKey(ModelProvider::openai);
  form.saveStorageKey("AKID"s, "secret"s);
  form.removeStorageKey();
  EXPECT_EQ(form.modelKeyJobProvider(), std::nullopt);
  EXPECT_EQ(model.session().message(), "earlier");
  job.end();
  // The calls were dropped, not queued: time passes with the slot free, and still no key check
  // reaches OpenAI.
  QTest::qWait(100);
  EXPECT_TRUE(openai.requests().empty());
}

TEST_F(SettingsModelTest, KeyRequestsAndEditingAreToldEvenWhenUnchanged) {
  auto model = settingsModel();
  auto& form = settingsOf(model);
  QSignalSpy editing(&form, &SettingsModel::editingModelKeysChanged);
  QSignalSpy request(&form, &SettingsModel::keyFieldRequestChanged);
  QSignalSpy storageRequest(&form, &SettingsModel::storageKeyFieldRequestChanged);
  form.editKey(ModelProvider::anthropic);
  form.editKey(ModelProvider::anthropic);
  form.showKey(ModelProvider::anthropic);
  // Two edits of one provider signal twice although the set stays the same. The request signals
  // once, as it is still pending when the later calls repeat it.
  EXPECT_EQ(editing.size(), 2);
  EXPECT_EQ(request.size(), 1);
  EXPECT_EQ(form.editingModelKeyNames(), QStringList{"anthropic"});
  EXPECT_EQ(form.keyFieldRequestName(), "anthropic");

  form.showStorageKey();
  // Showing the key asks for the field without entering editing; editing starts with
  // editStorageKey(), and the pending request is not signalled again.
  EXPECT_FALSE(form.editingStorageKey());
  form.editStorageKey();
  EXPECT_TRUE(form.editingStorageKey());
  EXPECT_EQ(storageRequest.size(), 1);
}

TEST_F(SettingsModelTest, TheDraftMakesTheRoundThroughTheViews) {
  auto model = settingsModel();
  auto& form = settingsOf(model);
  SettingsDraft draft(model.session().config()->settings);
  // No language reaches the views as an empty text, and writing that back must give no language
  // again, not an empty code.
  draft.settings.transcription.language.reset();
  draft.settings.processing.summaryModel = ModelChoice{ModelProvider::openai, "gpt-5"};
  draft.cleanup = SettingsDraft::ModelDraft(ModelProvider::local, "qwen");
  draft.keyterms = "one\ntwo";
  form.setSettingsDraft(draft);

  auto& fields = *form.draftFields();
  EXPECT_EQ(fields.language(), "");
  // Each field written back as the views read it.
  fields.setLanguage(fields.language());
  // The three choices are read before the first is written back, and the member pointer lets one
  // line call three setters.
  for (const auto& [choice, set] : {std::pair(fields.speech(), &SettingsDraftFields::setSpeech),
                                    std::pair(fields.cleanup(), &SettingsDraftFields::setCleanup),
                                    std::pair(fields.summary(), &SettingsDraftFields::setSummary)})
    (fields.*set)(choice.provider, choice.model);
  fields.setKeyterms(fields.keyterms());
  EXPECT_EQ(form.settingsDraft(), draft);

  fields.setIntervalMinutes(20);
  // An empty provider is how the views say None, which the draft keeps as no provider.
  fields.setCleanup("", "");
  EXPECT_EQ(form.settingsDraft().settings.intervalMinutes, 20);
  EXPECT_EQ(form.settingsDraft().cleanup.provider, std::nullopt);
}

TEST_F(SettingsModelTest, ASaveFromTheViewsReadsTheDraftAgainAlsoWhenThePaneIsGone) {
  auto model = settingsModel();
  auto& form = settingsOf(model);
  SettingsDraft draft(model.session().config()->settings);
  draft.keyterms = "one\n\n  two  ";
  form.setSettingsDraft(draft);
  // No callback: the pane that asked was left before the save ended.
  form.saveSettings(QJSValue());
  // With no callback the end is seen in the draft: the terms are stored as a list and read back
  // one to a line, which loses the empty line and the blanks around "two".
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.settingsDraft().keyterms == "one\ntwo"; }, 10000))
      << form.settingsDraft().keyterms;
  EXPECT_EQ(form.settingsDraft(), SettingsDraft(model.session().config()->settings));
}

} // namespace
} // namespace velmora
