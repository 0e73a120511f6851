#pragma once

#include "core/archive/DuplicateFolder.h"
#include "core/foundation/Timestamp.h"
#include "core/plaud/TokenSet.h"
#include "core/record/CapturePermissions.h"
#include "core/settings/Config.h"
#include "core/status/DiagnosticCheck.h"
#include "core/status/DiagnosticsProbes.h"
#include "core/status/LoginItemState.h"
#include "core/status/SessionState.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

// The checks of the diagnostics pane: everything the set-up depends on, each
// as lines that say whether it is good and what to fix. They read their
// inputs anew, reach the outside world only through the probes, keep nothing
// between calls and never throw: every failure becomes a line, and texts of
// the underlying errors stay out of the lines.
namespace velmora::Diagnostics {

// Every check in its fixed order, each (probes included) finished before the
// next begins. While a job runs (`speechEngineBusy`) the on-device speech
// model is not loaded. `duplicates` are the folders the archive's scan left
// out for a recording another folder holds.
std::vector<DiagnosticCheck> run(const Config& config, Timestamp now,
                                 std::optional<bool> notificationsAllowed, LoginItemState loginItem,
                                 const CapturePermissions& permissions, const DiagnosticsProbes& probes,
                                 std::uint16_t callbackPort, bool speechEngineBusy,
                                 const std::vector<DuplicateFolder>& duplicates);
// None while no folder holds another's recording; otherwise one line naming
// every such pair of folders.
std::optional<DiagnosticCheck> duplicatesCheck(const std::vector<DuplicateFolder>& duplicates);

// The Plaud login's line.
DiagnosticCheck sessionCheck(const SessionState& state, Timestamp now);
// Whether Plaud accepts the stored access token; probes only a valid session.
DiagnosticCheck plaudCheck(const SessionState& state, const std::optional<TokenSet>& tokens,
                           const DiagnosticsProbes& probes);
// Whether a file can be written into the folder, which is made when missing.
// It writes and removes ".velmora-doctor" there.
bool writable(const std::filesystem::path& folder);
// None while the storage is off; otherwise the key's line and, with a key,
// what the bucket says of it.
std::vector<DiagnosticCheck> storageChecks(const Config& config, const DiagnosticsProbes& probes);
// The microphone, the sound of the computer and the screen, in this order.
std::vector<DiagnosticCheck> permissionChecks(const CapturePermissions& permissions);
DiagnosticCheck loginItemCheck(LoginItemState state, bool wanted);

// The transcription engine's lines: its key and balance, its pause, or the
// on-device model's.
std::vector<DiagnosticCheck> transcriptionChecks(const Config& config, const DiagnosticsProbes& probes,
                                                 bool speechEngineBusy);
// The on-device speech model: its files, and whether it loads unless `busy`.
std::vector<DiagnosticCheck> speechChecks(const Config& config, const DiagnosticsProbes& probes, bool busy);
// The text providers' keys, the local server, and whether each chosen model
// is in its provider's list; each list is asked for once.
std::vector<DiagnosticCheck> modelChecks(const Config& config, const DiagnosticsProbes& probes);

} // namespace velmora::Diagnostics
