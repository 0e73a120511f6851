// The diagnostics' line record and the checks that stand alone: the Plaud
// session and its reachability, the archive folder, the storage, the
// capture permissions and the login item.
#include "DiagnosticsTestSupport.h"

#include "core/bucket/BucketKeyStore.h"
#include "support/VolumeLimits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <unordered_set>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Kind = DiagnosticCheck::Kind;
using test::at;
using test::ScriptedProbes;

// A fixed time keeps the expiry limits below exact and independent of the clock.
const Timestamp now = at("2025-06-10T12:00:00Z");

TEST(DiagnosticCheckTest, EachKindIsNamedByItsRawValue) {
  std::set<std::string_view> names;
  // Each name has to lead back to its own kind, and the set shows that no two kinds share one. A
  // new kind in the list needs the count below raised.
  for (const auto kind : allDiagnosticKinds) {
    names.insert(rawValue(kind));
    EXPECT_EQ(diagnosticKindFromRawValue(rawValue(kind)), kind);
  }
  EXPECT_EQ(names.size(), 27u);
  EXPECT_EQ(rawValue(Kind::speechToTextModel), "speechToTextModel");
  EXPECT_EQ(rawValue(Kind::elevenLabsAPI), "elevenLabsAPI");
  // Names are matched exactly, without trimming or ignoring case, and part of a name such as
  // "storage" is not enough.
  for (const auto* text : {"", "Settings", "settings ", "modelkey", "storage"})
    EXPECT_EQ(diagnosticKindFromRawValue(text), std::nullopt) << text;
}

TEST(DiagnosticCheckTest, TheIDTellsProviderKeyLinesApart) {
  // Both lines have the same kind, so the provider is what keeps their ids apart.
  const DiagnosticCheck anthropic(Kind::modelKey, true, "Anthropic API key accepted",
                                  ModelProvider::anthropic);
  const DiagnosticCheck openai(Kind::modelKey, true, "OpenAI API key accepted", ModelProvider::openai);
  const DiagnosticCheck settings(Kind::settings, true, "The settings are valid");
  EXPECT_NE(anthropic.id(), openai.id());
  EXPECT_EQ(settings.id(), (DiagnosticCheck::ID{Kind::settings, std::nullopt}));
  EXPECT_EQ(settings.provider, std::nullopt);
  // The settings id is put in twice, so four entries leave three. This needs the hash and the
  // equality of the id to agree.
  const std::unordered_set<DiagnosticCheck::ID> ids{anthropic.id(), openai.id(), settings.id(),
                                                    settings.id()};
  EXPECT_EQ(ids.size(), 3u);
}

TEST(DiagnosticsSessionTest, EachSessionStateHasItsLine) {
  const auto obtained = now - 1h;
  // The second time given to `valid` decides the warning: exactly 48 hours ahead is still fine,
  // one second less is not. An expired access token does not matter by itself, as the row with 72
  // hours left shows. The warning and a missing connection both keep the line ok; an expired or
  // unreadable login does not.
  const struct {
    SessionState state;
    bool ok;
    std::string_view message;
  } cases[] = {
      {SessionState::valid(now + 1h, now + 48h, obtained), true, "The Plaud session is valid"},
      {SessionState::valid(now + 1h, now + 48h - 1s, obtained), true,
       "The session expires within 2 days unless a sync refreshes it"},
      {SessionState::accessExpired(now + 72h, obtained), true, "The Plaud session is valid"},
      {SessionState::accessExpired(now + 1h, obtained), true,
       "The session expires within 2 days unless a sync refreshes it"},
      {SessionState::expired(now - 1h), false, "Plaud session expired; log in again"},
      {SessionState::notConnected(), true, "Plaud is not connected"},
      {SessionState::unreadable(), false, "The Plaud login cannot be read; log in again"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Diagnostics::sessionCheck(c.state, now),
              DiagnosticCheck(Kind::session, c.ok, std::string(c.message)))
        << c.message;
}

TEST(DiagnosticsPlaudTest, OnlyAValidSessionIsProbed) {
  const TokenSet tokens{"access", "refresh", "bearer", now.milliseconds()};
  // The row that reuses this state without tokens shows that a valid session alone is not enough
  // for a probe.
  const auto valid = SessionState::valid(now + 1h, now + 72h, now);
  // An empty `answer` marks the cases that must be settled without asking Plaud. An expired access
  // token is no failure, because the next sync refreshes it, but a token that Plaud refuses is
  // one.
  const struct {
    SessionState state;
    std::optional<TokenSet> tokens;
    std::optional<PlaudProbeResult> answer;
    bool ok;
    std::string_view message;
  } cases[] = {
      {SessionState::expired(now), tokens, std::nullopt, false, "Not checked: log in again"},
      {SessionState::unreadable(), std::nullopt, std::nullopt, false, "Not checked: log in again"},
      {SessionState::accessExpired(now + 72h, now), tokens, std::nullopt, true,
       "Not checked: the access token expired; the next sync refreshes it"},
      {valid, std::nullopt, std::nullopt, false, "Not checked: log in again"},
      {valid, tokens, PlaudProbeResult::reachable, true, "Plaud is reachable"},
      {valid, tokens, PlaudProbeResult::notAuthenticated, false,
       "Plaud refused the access token; the next sync refreshes it"},
      {valid, tokens, PlaudProbeResult::failed, false, "Plaud could not be reached"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ScriptedProbes scripted;
    // The scripted answer is set just where a probe is expected; the other cases leave the default
    // in place.
    if (c.answer) scripted.plaud = *c.answer;
    EXPECT_EQ(Diagnostics::plaudCheck(c.state, c.tokens, scripted.probes()),
              DiagnosticCheck(Kind::plaudReachable, c.ok, std::string(c.message)));
    // The message alone would not reveal a needless request, so the recorded calls are compared
    // too: one "plaud" where an answer is scripted, none elsewhere.
    EXPECT_EQ(scripted.calls(), c.answer ? std::vector<std::string>{"plaud"} : std::vector<std::string>{});
  }
}

class DiagnosticsWritableTest : public ::testing::Test {
protected:
  test::TempDir dir;
};

TEST_F(DiagnosticsWritableTest, AMissingFolderIsMadeAndLeftEmpty) {
  // None of the three levels below the temporary folder exists, so the check has to create the
  // parents as well.
  const auto folder = dir / "home/Velmora/archive";
  EXPECT_TRUE(Diagnostics::writable(folder));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // The folder made for the check stays, but the probe file written into it must be gone.
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(DiagnosticsWritableTest, AnOldProbeFileIsReplacedAndRemoved) {
  // This is the name of the probe file. A leftover from an earlier run must neither make the check
  // fail nor survive it, and the file beside it must keep its content.
  test::writeFile(dir / ".velmora-doctor", "left over from a crash");
  test::writeFile(dir / "kept", "another file");
  EXPECT_TRUE(Diagnostics::writable(dir.path()));
  EXPECT_FALSE(std::filesystem::exists(dir / ".velmora-doctor"));
  EXPECT_EQ(test::readFile(dir / "kept"), "another file");
}

TEST_F(DiagnosticsWritableTest, ALinkInThePlaceOfTheProbeFileIsNeverWrittenThrough) {
  if (!test::volumeHoldsLinks(dir.path())) GTEST_SKIP() << "the volume holds no links";
  test::writeFile(dir / "precious", "keep me");
  // Simply opening the probe path for writing would follow this link and overwrite `precious`. The
  // check has to replace the link itself and still report the folder as writable.
  std::filesystem::create_symlink(dir / "precious", dir / ".velmora-doctor");
  EXPECT_TRUE(Diagnostics::writable(dir.path()));
  EXPECT_EQ(test::readFile(dir / "precious"), "keep me");
  // `symlink_status` looks at the link and not at its target, so even a dangling link left behind
  // would be noticed.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / ".velmora-doctor")));
}

TEST_F(DiagnosticsWritableTest, AFolderThatCannotTakeTheFileIsNotWritable) {
  // Each holds whatever the process's privileges: a file in the folder's
  // place, a folder in the probe file's place.
  test::writeFile(dir / "a-file", "x");
  // A regular file cannot serve as the folder, nor can a folder be made beneath it, so both calls
  // must return false.
  EXPECT_FALSE(Diagnostics::writable(dir / "a-file"));
  EXPECT_FALSE(Diagnostics::writable(dir / "a-file/archive"));
  // Creates a folder under the very name of the probe file. The folder around it could take other
  // files, but the check has to answer false because its own file cannot be put there.
  std::filesystem::create_directories(dir / "blocked/.velmora-doctor");
  EXPECT_FALSE(Diagnostics::writable(dir / "blocked"));
}

class DiagnosticsStorageTest : public ::testing::Test {
protected:
  // Storage starts switched on for every test of this fixture; the test of the switched-off case
  // turns it off again.
  DiagnosticsStorageTest() { home.config.settings.storage.enabled = true; }

  // Reads the configuration, the key file and the scripted answer anew at each call, so a test can
  // change them between two calls.
  std::vector<DiagnosticCheck> checks() { return Diagnostics::storageChecks(home.config, scripted.probes()); }

  test::StatusHome home;
  ScriptedProbes scripted;
};

TEST_F(DiagnosticsStorageTest, StorageOffHasNoLine) {
  home.config.settings.storage.enabled = false;
  // A usable key is stored on purpose, so the missing lines can come from nothing but the switch.
  BucketKeyStore(home.config).save(S3Credentials("AKID", "secret"));
  EXPECT_EQ(checks(), (std::vector<DiagnosticCheck>{}));
  EXPECT_EQ(scripted.calls(), std::vector<std::string>{});
}

TEST_F(DiagnosticsStorageTest, WithoutAUsableKeyOnlyTheKeyLineIsShown) {
  // No key has been saved in this home yet. A missing key and an unreadable key file get different
  // texts, though both fail the same line.
  EXPECT_EQ(checks(),
            (std::vector<DiagnosticCheck>{{Kind::storageKey, false, "No storage access key is stored"}}));
  // A single line is not a complete key file, so this stands for a damaged one.
  home.writeSupportFile("storage.key", "only one line\n");
  EXPECT_EQ(checks(),
            (std::vector<DiagnosticCheck>{{Kind::storageKey, false, "The storage key file cannot be read"}}));
  // Covers both calls above: without a usable key the storage is not contacted at all.
  EXPECT_EQ(scripted.calls(), std::vector<std::string>{});
}

TEST_F(DiagnosticsStorageTest, TheBucketCheckDecidesTheOtherLines) {
  // The key has to be stored first, or the checks would end at the key line and the scripted
  // result would not be used.
  BucketKeyStore(home.config).save(S3Credentials("AKID", "secret"));
  const DiagnosticCheck keyStored{Kind::storageKey, true, "The storage access key is stored"};
  const DiagnosticCheck reachable{Kind::storageReachable, true, "The storage is reachable"};
  // A read-only key still proves that the storage is reachable, so just the writable line fails.
  // When the bucket cannot be used at all, the reachable line gives the reason and no writable
  // line follows, since nothing is known about writing.
  const struct {
    BucketCheck result;
    std::vector<DiagnosticCheck> lines;
  } cases[] = {
      {BucketCheck::ok(), {keyStored, reachable, {Kind::storageWritable, true, "The storage is writable"}}},
      {BucketCheck::readOnly(),
       {keyStored, reachable, {Kind::storageWritable, false, "The access key cannot write to the storage"}}},
      {BucketCheck::noBucket(),
       {keyStored, {Kind::storageReachable, false, "The storage cannot be used: the bucket does not exist"}}},
      {BucketCheck::keyRejected(),
       {keyStored,
        {Kind::storageReachable, false, "The storage cannot be used: the storage rejected the access key"}}},
      {BucketCheck::unreachable("timeout"),
       {keyStored,
        {Kind::storageReachable, false,
         "The storage cannot be used: the storage cannot be reached (timeout)"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result.description());
    // Has to be set before `checks()`, which takes its probes from `scripted` when it is called.
    scripted.storage = c.result;
    EXPECT_EQ(checks(), c.lines);
  }
}

TEST(DiagnosticsPermissionsTest, EachStateOfEachPermissionHasItsLine) {
  using State = PermissionState;
  // The permission for system audio is optional because its state may be unknown, unlike the other
  // two.
  const auto lines = [](State microphone, std::optional<State> systemAudio, State screen) {
    return Diagnostics::permissionChecks(CapturePermissions{microphone, systemAudio, screen});
  };
  // A permission not asked for yet counts as ok, since the first recording will ask. Just a denied
  // one fails its line, and the text then says where to allow it.
  EXPECT_EQ(
      lines(State::notDetermined, std::nullopt, State::notDetermined),
      (std::vector<DiagnosticCheck>{
          {Kind::microphone, true, "The microphone has not been asked for yet; the first recording asks"},
          {Kind::systemAudio, true, "Recording the sound of the computer is checked when a recording starts"},
          {Kind::screenRecording, true,
           "Screen Recording has not been asked for yet; the first recording with a video asks"}}));
  EXPECT_EQ(
      lines(State::allowed, State::allowed, State::allowed),
      (std::vector<DiagnosticCheck>{{Kind::microphone, true, "velmora can record the microphone"},
                                    {Kind::systemAudio, true, "velmora can record the sound of the computer"},
                                    {Kind::screenRecording, true, "velmora can record the screen"}}));
  EXPECT_EQ(
      lines(State::denied, State::denied, State::denied),
      (std::vector<DiagnosticCheck>{
          {Kind::microphone, false,
           "velmora may not use the microphone; allow it in the system settings, Privacy, Microphone"},
          {Kind::systemAudio, false,
           "velmora may not record the sound of the computer; allow it in the system settings, Privacy, "
           "Microphone"},
          {Kind::screenRecording, false,
           "velmora may not record the screen; allow it when the system asks to share the screen"}}));
  // Index 1 is the system audio line. An undetermined state there must read the same as an unknown
  // one.
  EXPECT_EQ(lines(State::allowed, State::notDetermined, State::allowed)[1],
            lines(State::allowed, std::nullopt, State::allowed)[1]);
}

TEST(DiagnosticsLoginItemTest, TheLineFollowsTheStateAndTheWish) {
  // The wish matters when the app is not registered: that is a fault if start at login is wanted
  // and fine if not. An enabled item is ok either way, while a needed approval and an unknown
  // state fail even without the wish.
  const struct {
    LoginItemState state;
    bool wanted;
    bool ok;
    std::string_view message;
  } cases[] = {
      {LoginItemState::enabled, true, true, "velmora starts at login"},
      {LoginItemState::enabled, false, true, "velmora starts at login"},
      {LoginItemState::notRegistered, true, false, "Start at login is on but not registered"},
      {LoginItemState::notRegistered, false, true, "Start at login is off"},
      {LoginItemState::requiresApproval, false, false,
       "Start at login needs approval in System Settings, Login Items"},
      {LoginItemState::notFound, true, false, "The system cannot find the app for login"},
      {LoginItemState::unknown, false, false, "Login item state unknown"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Diagnostics::loginItemCheck(c.state, c.wanted),
              DiagnosticCheck(Kind::loginItem, c.ok, std::string(c.message)))
        << c.message << " wanted " << c.wanted;
}

// Every folder that holds a recording another folder holds is named with
// that folder; an archive without any gives no line.
TEST(DiagnosticCheckTest, FoldersThatHoldOneRecordingAreNamedInOneLine) {
  // An archive without duplicates yields no line, rather than a line that says all is well.
  EXPECT_EQ(Diagnostics::duplicatesCheck({}), std::nullopt);
  // The first path of each entry is the one reported as listed. Both pairs go into a single failed
  // line, joined by semicolons, with the advice once at the end; the ids r1 and r2 do not appear.
  EXPECT_EQ(Diagnostics::duplicatesCheck({{"r1", "/a/x", "/a/x copy"}, {"r2", "/a/y", "/a/y-2"}}),
            DiagnosticCheck(Kind::archiveFolders, false,
                            "\u201C/a/x\u201D and \u201C/a/x copy\u201D hold the same recording; only "
                            "\u201C/a/x\u201D is listed; \u201C/a/y\u201D and \u201C/a/y-2\u201D hold the "
                            "same recording; only \u201C/a/y\u201D is listed; keep the folder you want and "
                            "move the other out of the archive folder"));
}

} // namespace
} // namespace velmora
