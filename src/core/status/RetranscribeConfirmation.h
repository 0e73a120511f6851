#pragma once

#include "core/settings/TranscriptionSettings.h"
#include "core/speech/SpeechModelFiles.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The texts of the dialog before recordings are transcribed again, and why
// that cannot start now.
namespace RetranscribeConfirmation {

inline constexpr std::string_view leftoverNote =
    "Cancel stops after the current upload; the rest are not transcribed. Recordings left by the time limit "
    "or "
    "the balance stay queued and can be removed with \u201cRemove from queue\u201d.";

std::string title(std::int64_t count);
// `summary` is the cost summary the caller composes.
std::string message(std::string_view summary);
// None when transcribing again may start.
std::optional<std::string> unavailableReason(const TranscriptionSettings& settings, bool keyStored,
                                             const std::optional<SpeechModelFiles::State>& speechModel,
                                             bool busy);
// The cost of the on-device engine; `hours` must be finite.
std::string localCost(double hours);

} // namespace RetranscribeConfirmation

} // namespace velmora
