/*
 * Runs the diagnostics and gathers their result lines in a fixed order. run reads the login once
 * and uses it for both the session line and the Plaud probe, then goes through archive, port,
 * transcription, models, storage and permissions. Questions to the outside, such as a free port or
 * a reachable storage, go through the probes passed in, while the archive folder is tested
 * directly by writing a file. Failures met on the way become lines with ok false, and some checks
 * add no line when they do not apply.
 */
#include "core/status/Diagnostics.h"

#include "core/bucket/BucketKeyStore.h"
#include "core/plaud/TokenStore.h"
#include "core/record/RecordingText.h"
#include "core/settings/SettingsValidation.h"
#include "core/settings/StateStore.h"
#include "core/status/DuplicateFolderText.h"
#include "core/status/LastRunInfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <system_error>

namespace velmora::Diagnostics {

namespace {

using Kind = DiagnosticCheck::Kind;

// The file is made in the archive folder itself and removed again by writable.
constexpr std::string_view probeFileName = ".velmora-doctor";
// A session closer than this to its refresh expiry is warned about.
constexpr auto expiryWarning = std::chrono::hours(48);

// Validation reports a problem by throwing; whatever the reason, the line shows one general
// sentence.
DiagnosticCheck settingsCheck(const Config& config) {
  try {
    config.settings.validate(config.paths.userHome);
  } catch (...) {
    return {Kind::settings, false, "The settings are invalid"};
  }
  return {Kind::settings, true,
          config.settingsFileFound ? "The settings are valid" : "Default settings (no settings file yet)"};
}

// The tokens stay beside the state because the Plaud probe needs them after the session line is
// made.
struct Login {
  SessionState state;
  std::optional<TokenSet> tokens;
};

// Reads only: an unreadable state file counts as the defaults and stays
// where it is.
Login readLogin(const Config& config, Timestamp now) {
  std::optional<TokenSet> tokens;
  try {
    // A failed load must stay distinct from having no tokens: the one asks for a new login, the
    // other can simply mean that Plaud is not connected.
    tokens = TokenStore(config.paths.tokens()).load();
  } catch (...) {
    return {SessionState::unreadable(), std::nullopt};
  }
  const auto state = StateStore(config.paths.state()).peek();
  std::optional<LastRunInfo> lastRun;
  if (state.lastRun) lastRun = LastRunInfo::of(*state.lastRun);
  // Braced initialisers run from left to right, so the state is worked out from the tokens before
  // they are moved away.
  return {SessionState::of(tokens, now, lastRun), std::move(tokens)};
}

DiagnosticCheck archiveWritableCheck(const Config& config) {
  if (writable(config.paths.archive)) return {Kind::archiveWritable, true, "The archive folder is writable"};
  return {Kind::archiveWritable, false, "The archive folder is not writable"};
}

DiagnosticCheck archiveLocationCheck(const Config& config) {
  if (protectedLocation(config.paths.archive, config.paths.userHome))
    return {Kind::archiveLocation, false,
            "The archive folder is in a protected location; choose another folder in Settings"};
  return {Kind::archiveLocation, true, "The archive folder is outside protected folders"};
}

DiagnosticCheck callbackPortCheck(const DiagnosticsProbes& probes, std::uint16_t port) {
  const auto number = std::to_string(port);
  if (probes.portFree(port)) return {Kind::callbackPort, true, "Port " + number + " is free for login"};
  return {Kind::callbackPort, false, "Port " + number + " is in use; logging in will fail"};
}

// No value means the question is still open. Unlike an open capture permission, this counts as
// something to fix.
DiagnosticCheck notificationsCheck(std::optional<bool> allowed) {
  if (!allowed) return {Kind::notifications, false, "Notifications have not been allowed yet"};
  if (*allowed) return {Kind::notifications, true, "Notifications are allowed"};
  return {Kind::notifications, false, "Notifications are turned off for velmora"};
}

// Writes the two bytes into a file of its own. Whatever holds the name (an
// older probe file, a link) is removed first, never followed or written through.
bool writeProbeFile(const std::filesystem::path& file) {
  ::unlink(file.c_str());
  // O_EXCL makes the open fail if the name is still taken, for instance by a directory that unlink
  // could not remove, and the folder then counts as not writable.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // A short write counts as a failure, as on a full disk.
  const bool written = ::write(fd, "ok", 2) == 2;
  // close stands first so that it runs even after a failed write; the other order would skip it
  // and leak the descriptor. An error from close counts as a failure too.
  return ::close(fd) == 0 && written;
}

// Takes the lines by value so that their strings can be moved rather than copied.
void append(std::vector<DiagnosticCheck>& checks, std::vector<DiagnosticCheck> more) {
  checks.insert(checks.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// These are views, so the texts must outlive the call to permissionCheck, which copies the chosen
// one into the line.
struct PermissionTexts {
  std::string_view notAsked;
  std::string_view allowed;
  std::string_view denied;
};

DiagnosticCheck permissionCheck(Kind kind, std::optional<PermissionState> state,
                                const PermissionTexts& texts) {
  // An unknown state is treated as not asked yet, which is ok: the texts tell the user when the
  // question comes. A denial alone makes the line fail.
  switch (state.value_or(PermissionState::notDetermined)) {
  case PermissionState::notDetermined:
    return {kind, true, std::string(texts.notAsked)};
  case PermissionState::allowed:
    return {kind, true, std::string(texts.allowed)};
  case PermissionState::denied:
    break;
  }
  return {kind, false, std::string(texts.denied)};
}

} // namespace

std::vector<DiagnosticCheck> run(const Config& config, Timestamp now,
                                 std::optional<bool> notificationsAllowed, LoginItemState loginItem,
                                 const CapturePermissions& permissions, const DiagnosticsProbes& probes,
                                 std::uint16_t callbackPort, bool speechEngineBusy,
                                 const std::vector<DuplicateFolder>& duplicates) {
  // The order of the calls below is the order of the lines in the result.
  std::vector<DiagnosticCheck> checks{settingsCheck(config)};
  const auto login = readLogin(config, now);
  checks.push_back(sessionCheck(login.state, now));
  // Without a connection the session line already says so, and a Plaud line would only ask for a
  // login nobody may want.
  if (login.state.kind() != SessionState::Kind::notConnected)
    checks.push_back(plaudCheck(login.state, login.tokens, probes));
  checks.push_back(archiveWritableCheck(config));
  checks.push_back(archiveLocationCheck(config));
  // Present only when there are duplicates, so a list without this line has none to report.
  if (auto line = duplicatesCheck(duplicates)) checks.push_back(std::move(*line));
  checks.push_back(callbackPortCheck(probes, callbackPort));
  append(checks, transcriptionChecks(config, probes, speechEngineBusy));
  append(checks, modelChecks(config, probes));
  append(checks, storageChecks(config, probes));
  append(checks, permissionChecks(permissions));
  checks.push_back(notificationsCheck(notificationsAllowed));
  checks.push_back(loginItemCheck(loginItem, config.settings.startAtLogin));
  return checks;
}

// Joins all pairs into one line, as the kind may occur once in a list: two pairs A and B give "A;
// B; keep the folder you want" and so on.
std::optional<DiagnosticCheck> duplicatesCheck(const std::vector<DuplicateFolder>& duplicates) {
  if (duplicates.empty()) return std::nullopt;
  std::string message;
  for (const auto& duplicate : duplicates)
    message += (message.empty() ? "" : "; ") + DuplicateFolderText::pair(duplicate);
  return DiagnosticCheck{Kind::archiveFolders, false,
                         message + "; keep the folder you want and move the other out of the archive folder"};
}

DiagnosticCheck sessionCheck(const SessionState& state, Timestamp now) {
  switch (state.kind()) {
  case SessionState::Kind::valid:
  case SessionState::Kind::accessExpired:
    // Both states must carry a refresh expiry, as it is read here without a test. With 47 hours
    // left the warning shows, with exactly 48 it does not. It stays ok, because a sync can still
    // refresh the session.
    if (*state.refreshExpiresAt() - now < expiryWarning)
      return {Kind::session, true, "The session expires within 2 days unless a sync refreshes it"};
    return {Kind::session, true, "The Plaud session is valid"};
  case SessionState::Kind::expired:
    return {Kind::session, false, "Plaud session expired; log in again"};
  case SessionState::Kind::notConnected:
    return {Kind::session, true, "Plaud is not connected"};
  case SessionState::Kind::unreadable:
    break;
  }
  return {Kind::session, false, "The Plaud login cannot be read; log in again"};
}

// Asks Plaud only with a valid session and tokens at hand; in the other cases the line says why
// nothing was checked.
DiagnosticCheck plaudCheck(const SessionState& state, const std::optional<TokenSet>& tokens,
                           const DiagnosticsProbes& probes) {
  const DiagnosticCheck logInAgain{Kind::plaudReachable, false, "Not checked: log in again"};
  // Has to come before the general test below, which would otherwise ask for a new login where a
  // sync is enough.
  if (state.kind() == SessionState::Kind::accessExpired)
    return {Kind::plaudReachable, true, "Not checked: the access token expired; the next sync refreshes it"};
  if (state.kind() != SessionState::Kind::valid || !tokens) return logInAgain;
  switch (probes.plaud(*tokens)) {
  case PlaudProbeResult::reachable:
    return {Kind::plaudReachable, true, "Plaud is reachable"};
  case PlaudProbeResult::notAuthenticated:
    // A refusal is an answer from Plaud, so it is told apart from a failure to reach it.
    return {Kind::plaudReachable, false, "Plaud refused the access token; the next sync refreshes it"};
  case PlaudProbeResult::failed:
    break;
  }
  return {Kind::plaudReachable, false, "Plaud could not be reached"};
}

// Tests by doing rather than by reading permission bits. A missing folder is created along the way
// and stays; one that exists already is no error.
bool writable(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return false;
  const auto file = folder / probeFileName;
  if (!writeProbeFile(file)) return false;
  // Removal is part of the test: a folder where files can be made but not deleted does not count
  // as writable.
  return ::unlink(file.c_str()) == 0;
}

// Goes from key to reachability to writing and stops at the first step that fails, so later lines
// appear only when they mean something. With the storage off there are no lines at all.
std::vector<DiagnosticCheck> storageChecks(const Config& config, const DiagnosticsProbes& probes) {
  if (!config.storage().enabled) return {};
  std::optional<S3Credentials> credentials;
  try {
    credentials = BucketKeyStore(config).load();
  } catch (...) {
    // A key file that cannot be read gets its own sentence, apart from the case of no key stored.
    return {{Kind::storageKey, false, "The storage key file cannot be read"}};
  }
  if (!credentials) return {{Kind::storageKey, false, "No storage access key is stored"}};

  const DiagnosticCheck stored{Kind::storageKey, true, "The storage access key is stored"};
  const DiagnosticCheck reachable{Kind::storageReachable, true, "The storage is reachable"};
  const auto result = probes.storage(*credentials);
  if (result == BucketCheck::ok())
    return {stored, reachable, {Kind::storageWritable, true, "The storage is writable"}};
  // A read-only key proves that the storage answers, so reachable passes and just the writing line
  // fails.
  if (result == BucketCheck::readOnly())
    return {stored, reachable, {Kind::storageWritable, false, "The access key cannot write to the storage"}};
  // For any other result nothing is known about writing, so that line is left out and the
  // description of the result is shown.
  return {stored, {Kind::storageReachable, false, "The storage cannot be used: " + result.description()}};
}

std::vector<DiagnosticCheck> permissionChecks(const CapturePermissions& permissions) {
  // The three texts of each entry follow the field order of PermissionTexts: not asked, allowed,
  // denied. Swapping two would still compile and show the wrong sentence.
  return {
      permissionCheck(Kind::microphone, permissions.microphone,
                      {"The microphone has not been asked for yet; the first recording asks",
                       "velmora can record the microphone",
                       RecordingText::refused(CapturePermission::microphone)}),
      permissionCheck(Kind::systemAudio, permissions.systemAudio,
                      {"Recording the sound of the computer is checked when a recording starts",
                       "velmora can record the sound of the computer",
                       RecordingText::refused(CapturePermission::systemAudio)}),
      permissionCheck(Kind::screenRecording, permissions.screen,
                      {"Screen Recording has not been asked for yet; the first recording with a video asks",
                       "velmora can record the screen", RecordingText::refused(CapturePermission::screen)}),
  };
}

// The setting matters for notRegistered alone: off and not registered agree, on and not registered
// is a mismatch to fix.
DiagnosticCheck loginItemCheck(LoginItemState state, bool wanted) {
  switch (state) {
  case LoginItemState::enabled:
    return {Kind::loginItem, true, "velmora starts at login"};
  case LoginItemState::notRegistered:
    if (wanted) return {Kind::loginItem, false, "Start at login is on but not registered"};
    return {Kind::loginItem, true, "Start at login is off"};
  case LoginItemState::requiresApproval:
    return {Kind::loginItem, false, "Start at login needs approval in System Settings, Login Items"};
  case LoginItemState::notFound:
    return {Kind::loginItem, false, "The system cannot find the app for login"};
  case LoginItemState::unknown:
    break;
  }
  // Also catches a value outside the listed states, so the function returns a line in every case.
  return {Kind::loginItem, false, "Login item state unknown"};
}

} // namespace velmora::Diagnostics
