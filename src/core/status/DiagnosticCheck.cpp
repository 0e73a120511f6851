/*
 * Maps each diagnostic kind to its text and back through two tables that share the order of the
 * enumeration. rawValue uses the kind as an index into the names, and the reverse lookup uses the
 * position of the name found as an index into the kinds. A kind added or moved must therefore
 * change in the enumeration, both tables and the count together.
 */
#include "core/status/DiagnosticCheck.h"

#include <algorithm>

namespace velmora {

using Kind = DiagnosticCheck::Kind;

// With fewer entries than the count, the rest would silently become the zero value,
// Kind::settings; too many do not compile.
const std::array<Kind, diagnosticKindCount> allDiagnosticKinds{
    Kind::settings,        Kind::session,           Kind::plaudReachable, Kind::archiveWritable,
    Kind::archiveLocation, Kind::archiveFolders,    Kind::callbackPort,   Kind::elevenLabsKey,
    Kind::elevenLabsAPI,   Kind::elevenLabsBalance, Kind::transcription,  Kind::speechModel,
    Kind::speechEngine,    Kind::modelKey,          Kind::modelServer,    Kind::cleanupModel,
    Kind::summaryModel,    Kind::speechToTextModel, Kind::storageKey,     Kind::storageReachable,
    Kind::storageWritable, Kind::microphone,        Kind::systemAudio,    Kind::screenRecording,
    Kind::notifications,   Kind::loginItem};

namespace {

// In the order of the enumeration.
constexpr std::array<std::string_view, diagnosticKindCount> names{
    "settings",        "session",      "plaudReachable",    "archiveWritable", "archiveLocation",
    "archiveFolders",  "callbackPort", "elevenLabsKey",     "elevenLabsAPI",   "elevenLabsBalance",
    "transcription",   "speechModel",  "speechEngine",      "modelKey",        "modelServer",
    "cleanupModel",    "summaryModel", "speechToTextModel", "storageKey",      "storageReachable",
    "storageWritable", "microphone",   "systemAudio",       "screenRecording", "notifications",
    "loginItem"};

} // namespace

std::string_view rawValue(Kind kind) { return names[static_cast<std::size_t>(kind)]; }

std::optional<Kind> diagnosticKindFromRawValue(std::string_view text) {
  // "plaudReachable" is found at position 2, and entry 2 of the kinds is Kind::plaudReachable. The
  // match is exact, case included.
  const auto found = std::find(names.begin(), names.end(), text);
  if (found == names.end()) return std::nullopt;
  return allDiagnosticKinds[static_cast<std::size_t>(found - names.begin())];
}

} // namespace velmora
